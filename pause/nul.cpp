// Windows' null device, as a file. A program's system("pause>nul") has the
// shell make a file nul and hand it to PAUSE, where Windows would hand it
// the device. So that nothing is written to it, a standard output or
// standard error whose file is a nul is made /dev/null before PAUSE writes
// anything; and the file is removed, as the device leaves none, only where
// PAUSE can tell that it was made for PAUSE alone. Any other stays as it
// is: an empty file left behind costs a user nothing, one removed may
// cost them what another program was about to write to it.
//
// Every function here returns; none sets what a signal does, and only
// remove_nul() writes, through put(). All of it runs before the wait sets
// its handlers, so only a signal's default action can cut it short, which
// at worst leaves the file in PAUSE's own folder beside where it was,
// nul.PAUSE-XXXXXX.

#include "nul.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool same(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A path made of a few numbers and names; false where it would not fit.
template <size_t N, typename... Numbers>
bool format(char (&path)[N], const char *pattern, Numbers... numbers)
{
    int n = std::snprintf(path, N, pattern, numbers...);
    return n >= 0 && static_cast<size_t>(n) < N;
}

// /proc/PID/WHAT's first size - 1 bytes, then a zero: how many were read,
// or -1 where it cannot be read, errno saying why.
ssize_t read_proc(long pid, const char *what, char *buf, size_t size)
{
    char path[64];
    int fd = format(path, "/proc/%ld/%s", pid, what) ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    ssize_t n = fd < 0 ? -1 : read(fd, buf, size - 1);
    int why = errno;
    if (fd >= 0)
        close(fd);
    buf[n > 0 ? n : 0] = '\0';
    errno = why;
    return n;
}

// Looks through the entries of folder `path` until `found` says so: 1
// then, 0 at the end, -1 where the folder cannot be read, errno saying why.
template <typename Found> int find_entry(const char *path, Found found)
{
    DIR *dir = opendir(path);
    int at = dir ? dirfd(dir) : -1;
    int result = at >= 0 ? 0 : -1;
    while (result == 0) {
        errno = 0;
        const dirent *entry = readdir(dir);
        if (!entry) {
            // The end of the list, or an error, which errno alone tells.
            result = errno != 0 ? -1 : 0;
            break;
        }
        if (entry->d_name[0] != '.' && found(at, entry->d_name)) {
            result = 1;
            break;
        }
    }
    int why = errno;
    if (dir)
        closedir(dir);
    errno = why;
    return result;
}

// A name in the current folder, nul in any mix of case, under which the
// file is found; through a symbolic link too where `follow`.
bool spelled_here(const struct stat &file, bool follow, char (&name)[4])
{
    for (int mix = 0; mix < 8; mix++) {
        for (int i = 0; i < 3; i++)
            name[i] = (mix >> i & 1) != 0 ? "NUL"[i] : "nul"[i];
        name[3] = '\0';
        struct stat there = {};
        if (fstatat(AT_FDCWD, name, &there, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
            same(there, file))
            return true;
    }
    return false;
}

// The file on fd is nul by name: its own name, in any folder, or one in the
// current folder that leads to it through a link. Windows' null device
// wherever it is, so nothing is written to it, whether or not it may go.
bool is_nul(int fd, struct stat &file)
{
    char link[32];
    char path[4096];
    char name[4];
    if (fstat(fd, &file) != 0)
        return false;
    ssize_t n = format(link, "/proc/self/fd/%d", fd) ? readlink(link, path, sizeof path - 1) : -1;
    path[n > 0 ? n : 0] = '\0';
    const char *base = std::strrchr(path, '/');
    return (base && strcasecmp(base + 1, "nul") == 0) || spelled_here(file, true, name);
}

// fd becomes /dev/null, or, where that cannot be opened, is closed, so that
// a write to it fails: either way nothing reaches the file.
void make_null(int fd)
{
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, fd) < 0)
        close(fd);
    if (null >= 0)
        close(null);
}

// A command that runs PAUSE alone, as system() calls write it: its name,
// then plain words and redirections ("pause>nul", "PAUSE >nul 2>&1",
// "pause > NUL"). A list, a group, a subshell, a pipe, a variable, a quote
// or a pattern is more than PAUSE, and its redirections are the shell's.
bool pause_alone(const char *command)
{
    const char *name = command + std::strspn(command, " \t");
    const char *rest = name + std::strcspn(name, " \t>");
    for (const char *c = command; *c; c++) {
        bool plain =
            (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        // & only as in 2>&1.
        bool duplicated = *c == '&' && c > command && c[-1] == '>';
        if (!plain && !duplicated && !std::strchr(" \t>./_-+,:=@", *c))
            return false;
        if (*c == '/' && c < rest)
            name = c + 1;
    }
    return rest - name == 5 && strncasecmp(name, "pause", 5) == 0;
}

// The `sh -c` that ran PAUSE, where its command is PAUSE's alone: the
// shell that system() and popen() start, whose redirection is made for
// PAUSE, and which dash makes in itself before it starts PAUSE, so that
// it holds the file too. 0 where PAUSE's parent is none such.
long shell_for_pause()
{
    char argv[512];
    long parent = static_cast<long>(getppid());
    ssize_t n = read_proc(parent, "cmdline", argv, sizeof argv);
    const char *name = std::strrchr(argv, '/');
    name = name ? name + 1 : argv;
    // "sh\0-c\0COMMAND\0", the command read to its end; newer C libraries
    // (Debian 13's glibc 2.41) write "sh\0-c\0--\0COMMAND\0", so that a
    // command that starts with "-" is not taken for an option.
    size_t flag = std::strlen(argv) + 1;
    if (std::strcmp(name, "sh") != 0 || n < 0 || flag + 3 >= static_cast<size_t>(n) ||
        std::strcmp(argv + flag, "-c") != 0)
        return 0;
    const char *command = argv + flag + 3;
    if (std::strcmp(command, "--") == 0)
        command += 3;
    return command + std::strlen(command) < argv + n && pause_alone(command) ? parent : 0;
}

long long nanoseconds(long long seconds, long long nanos)
{
    return seconds * 1000000000LL + nanos;
}

// When process pid started, by the real-time clock, in nanoseconds; false
// where that cannot be told. The kernel gives it in clock ticks since boot.
bool started(long pid, long long &at)
{
    char line[512];
    const char *field =
        read_proc(pid, "stat", line, sizeof line) > 0 ? std::strrchr(line, ')') : nullptr;
    // ") S PPID ...": after the name in brackets, which may hold anything,
    // the start is the 20th field.
    for (int skip = 0; field && skip < 20; skip++)
        field = std::strchr(field + 1, ' ');
    char *end = nullptr;
    unsigned long long ticks = field ? std::strtoull(field, &end, 10) : 0;
    if (ticks == 0 || end == field)
        return false;
    struct timespec now = {};
    struct timespec since_boot = {};
    (void)clock_gettime(CLOCK_REALTIME, &now);
    (void)clock_gettime(CLOCK_BOOTTIME, &since_boot);
    at = nanoseconds(now.tv_sec - since_boot.tv_sec, now.tv_nsec - since_boot.tv_nsec) +
         static_cast<long long>(ticks) * (1000000000LL / sysconf(_SC_CLK_TCK));
    return true;
}

long long nanoseconds(const struct statx_timestamp &t)
{
    return nanoseconds(t.tv_sec, t.tv_nsec);
}

// Made by the redirection of the command that ran PAUSE: born since that
// command's shell started (PAUSE's own process, where no shell is passed
// over), changed in no way since, and with the mode the umask gives a new
// file. One that was there before is older than that (untouched by >>),
// or was changed after its birth (emptied by >), and keeps any other mode
// it had. A file's times come from a clock that may lag by two of its
// ticks, and a process's start is told to a hundredth of a second, so a
// nul made as little before is taken for a new one. Without a birth time
// (a file system that keeps none), nothing can be told.
bool made_for_pause(const struct statx &file, long shell)
{
    mode_t mask = umask(0);
    umask(mask);
    long long began = 0;
    struct timespec tick = {};
    (void)clock_getres(CLOCK_REALTIME_COARSE, &tick);
    long long born = nanoseconds(file.stx_btime);
    return (file.stx_mask & STATX_BTIME) != 0 && (file.stx_mode & 07777) == (0666 & ~mask) &&
           born == nanoseconds(file.stx_mtime) && born == nanoseconds(file.stx_ctime) &&
           started(shell ? shell : static_cast<long>(getpid()), began) &&
           born >= began - 2 * nanoseconds(tick.tv_sec, tick.tv_nsec);
}

// Entry `name` of a /proc/PID/fd leads to the file: 1, or 0. One closed
// since the list was read leads nowhere; -1 for one that cannot be looked
// at, which may.
int leads_to(int fds, const char *name, const struct stat &file)
{
    struct stat there = {};
    if (fstatat(fds, name, &there, 0) == 0)
        return same(there, file) ? 1 : 0;
    return errno == ENOENT ? 0 : -1;
}

// The ids of a /proc/PID/status line ("Uid:", "Groups:") into ids: how
// many, or -1 where the line cannot be read whole.
template <size_t N> int ids_on(const char *status, const char *line, unsigned long (&ids)[N])
{
    const char *at = std::strstr(status, line);
    if (!at || !std::strchr(at, '\n'))
        return -1;
    int n = 0;
    char *end = const_cast<char *>(at + std::strlen(line));
    for (char *from = end; *end != '\n'; from = end) {
        unsigned long id = std::strtoul(from, &end, 10);
        if (end == from)
            break;
        if (n == static_cast<int>(N))
            return -1;
        ids[n++] = id;
    }
    return n;
}

// The line names id, or cannot be read whole.
bool names(const char *status, const char *line, unsigned long id)
{
    unsigned long ids[64];
    int n = ids_on(status, line, ids);
    return n < 0 || std::find(ids, ids + n, id) != ids + n;
}

// Process pid, whose descriptors cannot be read, could open the file for
// writing: it runs as its owner under any of its ids, or the mode lets its
// group, or anyone, write. Those of the superuser could write any file,
// yet no other user can read their descriptors: counting them would keep
// every nul of every other user, so they are passed over.
bool could_open(long pid, const struct stat &file)
{
    char status[4096];
    unsigned long uids[4] = {};
    if (read_proc(pid, "status", status, sizeof status) < 0)
        return errno != ENOENT;
    if (ids_on(status, "\nUid:", uids) != 4)
        return true;
    return uids[1] != 0 &&
           (std::find(uids, uids + 4, file.st_uid) != uids + 4 || (file.st_mode & S_IWOTH) != 0 ||
            ((file.st_mode & S_IWGRP) != 0 &&
             (names(status, "\nGid:", file.st_gid) || names(status, "\nGroups:", file.st_gid))));
}

// A process other than PAUSE and the shell passed over may write to the
// file: it has it open, or its descriptors cannot all be read and it could
// open it. Every process PAUSE can see is looked at, not only those above
// it: a job in the background may have it open too.
bool written_elsewhere(const struct stat &file, long shell)
{
    auto may_write = [&](int, const char *entry) {
        char *end = nullptr;
        long pid = std::strtol(entry, &end, 10);
        char fds[32];
        if (*end != '\0' || pid <= 0 || pid == getpid() || pid == shell ||
            !format(fds, "/proc/%ld/fd", pid))
            return false;
        bool unread = false;
        int open = find_entry(fds, [&](int at, const char *fd) {
            int leads = leads_to(at, fd, file);
            unread = unread || leads < 0;
            return leads > 0;
        });
        unread = unread || (open < 0 && errno != ENOENT);
        return open == 1 || (unread && could_open(pid, file));
    };
    return find_entry("/proc", may_write) != 0;
}

// Regular (a link is never followed), empty, under this name alone, and
// the user's own.
bool unused(const struct stat &file)
{
    return S_ISREG(file.st_mode) && file.st_size == 0 && file.st_nlink == 1 &&
           file.st_uid == geteuid();
}

// The file may go: it is unused, found under its name in the current
// folder, made for PAUSE alone, and nobody else may write to it. The
// birth time is asked of the system call: glibc's statx() would raise the
// C library the Debian packages ask for to 2.28.
bool removable(const struct stat &file, char (&name)[4])
{
    struct statx born = {};
    long shell = shell_for_pause();
    return unused(file) && spelled_here(file, false, name) &&
           syscall(SYS_statx, AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                   &born) == 0 &&
           born.stx_ino == file.st_ino && made_for_pause(born, shell) &&
           !written_elsewhere(file, shell);
}

// By the system call, as statx. Never replaces a file already there.
bool move(int from_dir, const char *from, int to_dir, const char *to)
{
    return syscall(SYS_renameat2, from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0;
}

// What was moved into the folder is still the file found, and unused,
// and is removed there.
bool remove_found(int own, const struct stat &file)
{
    struct stat now = {};
    return fstatat(own, "nul", &now, AT_SYMLINK_NOFOLLOW) == 0 && same(now, file) && unused(now) &&
           unlinkat(own, "nul", 0) == 0;
}

// The folder goes only while it is still the one PAUSE made; rmdir()
// takes nothing but an empty one.
void remove_folder(int own, const char *dir)
{
    struct stat made = {};
    struct stat named = {};
    if (own < 0 || (fstat(own, &made) == 0 && lstat(dir, &named) == 0 && same(made, named)))
        (void)rmdir(dir);
}

// Moved into a folder of PAUSE's own, which nobody else can write to, and
// looked at and removed there, through that folder rather than by name: a
// file put in its place under any name of the folder it was in is never
// touched. One that is not as found goes back; where it cannot (another
// nul has taken the name meanwhile), it stays in PAUSE's folder and PAUSE
// says so. A folder the user cannot write to keeps its nul.
void remove_nul(const char *name, const struct stat &file)
{
    char dir[] = "nul.PAUSE-XXXXXX";
    if (!mkdtemp(dir))
        return;
    int own = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (own >= 0 && move(AT_FDCWD, name, own, "nul") && !remove_found(own, file) &&
        !move(own, "nul", AT_FDCWD, name)) {
        char said[96];
        if (format(said, "PAUSE: %s was not as found and cannot go back; it is %s/nul\n", name,
                   dir))
            (void)put(STDERR_FILENO, said);
    } else {
        remove_folder(own, dir);
    }
    if (own >= 0)
        close(own);
}

void take_nul(const struct stat &file)
{
    char name[4];
    if (removable(file, name))
        remove_nul(name, file);
}

} // namespace

void take_nuls()
{
    struct stat out = {};
    struct stat err = {};
    bool out_nul = is_nul(STDOUT_FILENO, out);
    bool err_nul = is_nul(STDERR_FILENO, err);
    if (out_nul)
        make_null(STDOUT_FILENO);
    if (err_nul)
        make_null(STDERR_FILENO);
    if (out_nul)
        take_nul(out);
    if (err_nul && !(out_nul && same(out, err)))
        take_nul(err);
}
