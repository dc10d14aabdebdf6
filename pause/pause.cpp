// PAUSE: the console's "press any key" wait, for systems whose shell has no
// such command. It is found through PATH when a program runs system("PAUSE").

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

const char prompt[] = "Press any key to continue . . . ";

struct termios saved;
volatile sig_atomic_t raw_on = 0;

// Output that fails has nowhere to be reported.
void put(const char *s)
{
    if (write(STDOUT_FILENO, s, std::strlen(s)) < 0)
        return;
}

// Only async-signal-safe calls here: it runs from the signal handlers too.
// Flushing drops whatever is left of a key, so the shell never reads it.
void restore()
{
    if (raw_on) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        raw_on = 0;
    }
}

void on_signal(int sig)
{
    restore();
    put("\n");
    (void)signal(sig, SIG_DFL);
    (void)raise(sig);
}

// One key at a time, no echo. Signals stay on so that Ctrl-C still
// interrupts, and the handlers put the terminal back before it takes effect.
bool enable_raw()
{
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        return false;
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    (void)std::atexit(restore);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        // A signal the caller ignores (nohup, say) stays ignored.
        if (old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    raw_on = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        raw_on = 0;
    return raw_on != 0;
}

// A key such as an arrow or F1 sends several bytes at once; the rest of them
// must not be left for the shell to read as its next command line.
void drain_key()
{
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    char junk[64];
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN) &&
           read(STDIN_FILENO, junk, sizeof junk) > 0) {
    }
}

} // namespace

int main()
{
    put(prompt);
    bool keys = isatty(STDIN_FILENO) && enable_raw();

    // One byte at most. At the end of input or on an error there is nothing
    // to wait for, so a pipe or a closed stdin never hangs.
    char key;
    if (read(STDIN_FILENO, &key, 1) == 1 && keys)
        drain_key();
    put("\n");
    return 0;
}
