// Preloaded into PAUSE by the kept rows that race it: someone else who can
// write to the folder acts in the moment between PAUSE moving nul away and
// removing it, every time rather than once in a while, as ECHO5_RACE says:
//   theirs-onto-old-name  their file `theirs` renamed onto the name anyone
//                         could guess PAUSE would move nul to,
//                         .PAUSE-PID.nul, and back again when PAUSE exits,
//                         so that the row finds it where it was;
//   new-nul               a byte written to the file where it was moved
//                         to, so that it is no longer as found, and a new
//                         nul made under its name.
// PAUSE moves nul by the renameat2 system call, through syscall(), which
// is what this takes the place of; the shell and the program preload it
// too, and make no such call.
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char old_name[32];
bool raced = false;

// A move of nul, in any mix of case, out of the current folder. The
// folder is an int, passed on in a register whose upper half means nothing.
bool moves_nul_away(long number, long from_dir, long from)
{
    const char *name = reinterpret_cast<const char *>(from);
    return number == SYS_renameat2 && static_cast<int>(from_dir) == AT_FDCWD && name &&
           strcasecmp(name, "nul") == 0;
}

// Says so on PAUSE's standard error, so that a row can tell it raced. The
// file went to name `to` in folder `to_dir`.
void race(const char *how, int to_dir, const char *to)
{
    raced = true;
    std::fprintf(stderr, "raced: %s\n", how);
    std::snprintf(old_name, sizeof old_name, ".PAUSE-%d.nul", static_cast<int>(getpid()));
    if (std::strcmp(how, "theirs-onto-old-name") == 0) {
        std::rename("theirs", old_name);
    } else if (std::strcmp(how, "new-nul") == 0) {
        int moved = openat(to_dir, to, O_WRONLY | O_APPEND | O_CLOEXEC);
        (void)!write(moved, "x", 1);
        close(moved);
        int fd = open("nul", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        (void)!write(fd, "new", 3);
        close(fd);
    }
}

struct PutBack {
    ~PutBack()
    {
        const char *how = std::getenv("ECHO5_RACE");
        if (raced && how && std::strcmp(how, "theirs-onto-old-name") == 0)
            std::rename(old_name, "theirs");
    }
} put_back;

} // namespace

extern "C" long syscall(long number, ...) noexcept
{
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (long &arg : a)
        arg = va_arg(ap, long);
    va_end(ap);
    using Syscall = long (*)(long, ...);
    static const auto real = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
    long done = real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    const char *how = std::getenv("ECHO5_RACE");
    if (done == 0 && !raced && how && moves_nul_away(number, a[0], a[1]))
        race(how, static_cast<int>(a[2]), reinterpret_cast<const char *>(a[3]));
    return done;
}
