// Windows' null device, as a file: a program's system("pause>nul") has the
// shell make (or empty) a file nul and hand it to PAUSE alone. PAUSE then
// writes nothing to it and removes it, as a null device leaves none. Only
// a file nobody else can miss goes; anything else is left as it is.
//
// Every function here returns: none ends the process, and none sets what a
// signal does. All of it runs before the wait sets its handlers, so only a
// signal's default action can cut it short, which at worst leaves the file
// in PAUSE's own folder beside where it was, nul.PAUSE-XXXXXX.

#include "nul.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool same(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Regular (a link is never followed), empty, under this name alone, and
// the user's own.
bool unused(const struct stat &file)
{
    return S_ISREG(file.st_mode) && file.st_size == 0 && file.st_nlink == 1 &&
           file.st_uid == geteuid();
}

// A path made of a few numbers and names; false where it would not fit.
template <size_t N, typename... Numbers>
bool format(char (&path)[N], const char *pattern, Numbers... numbers)
{
    int n = std::snprintf(path, N, pattern, numbers...);
    return n >= 0 && static_cast<size_t>(n) < N;
}

// /proc/PID/WHAT's first size - 1 bytes, the rest of buf zeros; false
// where it cannot be read.
bool read_proc(int pid, const char *what, char *buf, size_t size)
{
    char path[64];
    std::memset(buf, 0, size);
    int fd = format(path, "/proc/%d/%s", pid, what) ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return false;
    ssize_t n = read(fd, buf, size - 1);
    close(fd);
    return n >= 0;
}

// `sh -c COMMAND`, as system() and popen() start it.
bool command_shell(int pid)
{
    char argv[64];
    if (!read_proc(pid, "cmdline", argv, sizeof argv) || std::strlen(argv) + 4 > sizeof argv)
        return false;
    const char *name = std::strrchr(argv, '/');
    name = name ? name + 1 : argv;
    return std::strcmp(name, "sh") == 0 && std::strcmp(argv + std::strlen(argv) + 1, "-c") == 0;
}

// Whose output the file is, if not PAUSE's: the program that ran it. The
// shell that system() starts is passed over, for dash makes a redirection
// in itself before it starts the command, so its descriptors tell nothing;
// bash, like other versions of dash, makes it in the command's own process
// or runs the command in place of itself. 0 where it cannot be told.
int caller()
{
    int pid = static_cast<int>(getppid());
    for (int shells = 0; shells < 8 && command_shell(pid); shells++) {
        char line[512];
        const char *end =
            read_proc(pid, "stat", line, sizeof line) ? std::strrchr(line, ')') : nullptr;
        // ") S PPID ...", after the name in brackets, which may hold anything.
        char *after = nullptr;
        long parent = end && std::strlen(end) > 3 ? std::strtol(end + 3, &after, 10) : 0;
        if (parent <= 0 || after == end + 3)
            return 0;
        pid = static_cast<int>(parent);
    }
    return pid;
}

// Entry `name` of a /proc/PID/fd leads to the file. One closed since the
// list was read leads nowhere; one that cannot be looked at may.
bool leads_to(int fds, const char *name, const struct stat &file)
{
    struct stat there = {};
    if (name[0] == '.')
        return false;
    if (fstatat(fds, name, &there, 0) == 0)
        return same(there, file);
    return errno != ENOENT;
}

// The caller has the file open, on whichever descriptor: the redirection
// was its own, as with `prog >nul` calling system("pause 2>&1"), or
// `prog 2>nul` calling system("pause>nul"), and the file still waits for
// what the caller writes, or holds back in its stdio. Where the caller's
// descriptors cannot all be read, it is taken to have it.
bool held_by_caller(const struct stat &file)
{
    char fds[64];
    int pid = caller();
    DIR *dir = pid > 0 && format(fds, "/proc/%d/fd", pid) ? opendir(fds) : nullptr;
    if (!dir)
        return true;
    int at = dirfd(dir);
    bool held = at < 0;
    while (!held) {
        errno = 0;
        const dirent *entry = readdir(dir);
        if (!entry) {
            // The end of the list, or an error, which errno alone tells.
            held = errno != 0;
            break;
        }
        held = leads_to(at, entry->d_name, file);
    }
    closedir(dir);
    return held;
}

// nul, its letters capitals where the bits of mix (0 to 7) are set.
void spell_nul(int mix, char (&name)[4])
{
    for (int i = 0; i < 3; i++)
        name[i] = (mix >> i & 1) != 0 ? "NUL"[i] : "nul"[i];
    name[3] = '\0';
}

// Its name in the current folder: nul in any mix of case, or "" if none.
struct Nul {
    char name[4];
    struct stat file;
};

Nul find_nul(int fd)
{
    Nul n = {};
    if (fstat(fd, &n.file) != 0 || !unused(n.file))
        return {};
    for (int mix = 0; mix < 8; mix++) {
        spell_nul(mix, n.name);
        struct stat named = {};
        if (lstat(n.name, &named) == 0 && same(named, n.file) && unused(named))
            return held_by_caller(n.file) ? Nul{} : n;
    }
    return {};
}

// By the system call: glibc's wrapper would raise the C library the Debian
// packages ask for to 2.28. Never replaces a file already there.
bool move(int from_dir, const char *from, int to_dir, const char *to)
{
    return syscall(SYS_renameat2, from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0;
}

// What was moved into the folder is still the file found, and unused,
// and is removed there.
bool remove_found(int own, const Nul &n)
{
    struct stat now = {};
    return fstatat(own, "nul", &now, AT_SYMLINK_NOFOLLOW) == 0 && same(now, n.file) &&
           unused(now) && unlinkat(own, "nul", 0) == 0;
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
// says so, but not to a nul. A folder the user cannot write to keeps its
// nul.
void remove_nul(const Nul &n)
{
    char dir[] = "nul.PAUSE-XXXXXX";
    if (!mkdtemp(dir))
        return;
    int own = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (own >= 0 && move(AT_FDCWD, n.name, own, "nul") && !remove_found(own, n) &&
        !move(own, "nul", AT_FDCWD, n.name)) {
        if (!named_nul(STDERR_FILENO))
            dprintf(STDERR_FILENO, "PAUSE: %s was not as found and cannot go back; it is %s/nul\n",
                    n.name, dir);
    } else {
        remove_folder(own, dir);
    }
    if (own >= 0)
        close(own);
}

} // namespace

// The file is nul by name: its own name, or one in the current folder
// that leads to it through a link. Windows' null device wherever it is,
// so nothing is written to it, whether or not it may go.
bool named_nul(int fd)
{
    struct stat file = {};
    if (fstat(fd, &file) != 0)
        return false;
    char link[32];
    char path[4096];
    ssize_t n = format(link, "/proc/self/fd/%d", fd) ? readlink(link, path, sizeof path - 1) : -1;
    path[n > 0 ? n : 0] = '\0';
    const char *base = std::strrchr(path, '/');
    if (base && strcasecmp(base + 1, "nul") == 0)
        return true;
    for (int mix = 0; mix < 8; mix++) {
        char name[4];
        spell_nul(mix, name);
        struct stat named = {};
        if (stat(name, &named) == 0 && same(named, file))
            return true;
    }
    return false;
}

void take_nul(int fd)
{
    Nul n = find_nul(fd);
    if (n.name[0] != '\0')
        remove_nul(n);
}
