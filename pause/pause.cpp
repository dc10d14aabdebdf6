// PAUSE: the console's "press any key" wait, for systems whose shell has no
// such command. It is found through PATH when a program runs system("PAUSE").

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char prompt[] = "Press any key to continue . . . ";
const int tty = STDIN_FILENO;

struct termios saved;
struct termios keys;
volatile sig_atomic_t key_mode = 0;
// Set when the process has been stopped and continued: the terminal may
// have been handed to another job and back meanwhile.
volatile sig_atomic_t continued = 0;

// Output that fails has nowhere to be reported.
void put(const char *s)
{
    if (write(STDOUT_FILENO, s, std::strlen(s)) < 0)
        return;
}

// A terminal that is not this process's controlling one has no foreground
// to lose, so job control does not apply to it.
bool foreground()
{
    pid_t fg = tcgetpgrp(tty);
    return fg < 0 || fg == getpgrp();
}

// Puts back the settings as found, but only on a terminal this process
// group still holds: once another job owns it, these settings would undo
// its own, and from the background the call would only stop this process
// on SIGTTOU. Async-signal-safe, for the handlers.
bool restore(int when)
{
    if (!key_mode)
        return false;
    key_mode = 0;
    return foreground() && tcsetattr(tty, when, &saved) == 0;
}

// Flushing drops whatever is left of a key, so the shell never reads it.
void restore_at_exit()
{
    (void)restore(TCSAFLUSH);
}

// One key at a time, no echo, and no flow control, so Ctrl-S and Ctrl-Q are
// keys too. Signals stay as found, so Ctrl-C still interrupts where it did.
// Flushing on the way in drops type-ahead meant for the program before, so
// only a key pressed now ends the wait.
bool enter_key_mode()
{
    key_mode = 1;
    if (tcsetattr(tty, TCSAFLUSH, &keys) != 0)
        key_mode = 0;
    return key_mode != 0;
}

// Every signal whose default ends the process: the terminal is put back
// before the line end is written, since a write can block or fail.
void on_fatal(int sig)
{
    if (restore(TCSAFLUSH))
        put("\n");
    (void)signal(sig, SIG_DFL);
    (void)raise(sig);
}

void on_continue(int)
{
    continued = 1;
}

void catch_signal(int sig, void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    // No handler interrupts another; none restarts a wait, so the main loop
    // sees each one at once.
    sigfillset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Ctrl-Z: give the terminal back, stop as the default action would, and
// once continued let the main loop decide whether key mode is ours again.
void on_stop(int sig)
{
    int saved_errno = errno;
    (void)restore(TCSANOW);
    (void)signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    (void)raise(sig);
    // Here once continued: cppcheck takes raise() for a call that never
    // returns, which is true only of the fatal signals.
    // cppcheck-suppress unreachableCode
    catch_signal(sig, on_stop);
    continued = 1;
    errno = saved_errno;
}

const int fatal_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE,  SIGUSR1,   SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGSYS, SIGPROF, SIGVTALRM,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// A signal the caller ignores (nohup, say) stays ignored.
void handle(int sig, void (*handler)(int))
{
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
        catch_signal(sig, handler);
}

void handle_signals()
{
    for (int sig : fatal_signals)
        handle(sig, on_fatal);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        handle(sig, on_fatal);
    handle(SIGTSTP, on_stop);
    catch_signal(SIGCONT, on_continue);
}

// A key such as an arrow or F1 sends several bytes at once; the rest of them
// must not be left for the shell to read as its next command line.
void drain_key()
{
    struct pollfd p = {tty, POLLIN, 0};
    char junk[64];
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN) && read(tty, junk, sizeof junk) > 0) {
    }
}

// With SIGTTIN blocked, a read from the background fails with EIO rather
// than stopping the process, which nobody might ever continue: the shell
// that took the terminal back does not know of this process.
ssize_t read_key()
{
    sigset_t ttin;
    sigset_t old;
    sigemptyset(&ttin);
    sigaddset(&ttin, SIGTTIN);
    sigprocmask(SIG_BLOCK, &ttin, &old);
    char key;
    ssize_t got = read(tty, &key, 1);
    int read_errno = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = read_errno;
    return got;
}

enum class End { key, gone, lost };

// Waits for one key. Polling a tenth of a second at a time notices when the
// run this pause belongs to has lost the terminal (killed from outside, say,
// while the shell took the terminal back): it must not take the first key of
// the next command line. A read that would block (an input left
// non-blocking) is waited on like any other.
End wait_for_key()
{
    bool owner = false;
    bool shown = false;
    for (;;) {
        if (continued) {
            continued = 0;
            owner = false;
            // Back in the foreground after a stop, the screen has the
            // shell's lines on it: say again what is being waited for.
            shown = shown && !foreground();
        }
        bool fg = foreground();
        if (!fg && owner)
            return End::lost;
        if (fg && !owner) {
            if (!enter_key_mode())
                return End::gone;
            owner = true;
        }
        // Shown once key mode is on, so a key pressed as soon as the prompt
        // appears is not flushed away with the type-ahead.
        if (!shown)
            put(prompt);
        shown = true;
        if (!fg) {
            // In the background: stop for the terminal, as a read would.
            (void)kill(0, SIGTTIN);
            (void)poll(nullptr, 0, 100);
            continue;
        }
        struct pollfd p = {tty, POLLIN, 0};
        int n = poll(&p, 1, 100);
        if (n < 0 && errno != EINTR)
            return End::gone;
        if (n <= 0)
            continue;
        if (!(p.revents & POLLIN))
            return End::gone;
        ssize_t got = read_key();
        if (got == 1) {
            drain_key();
            return End::key;
        }
        // EIO from the background: the terminal was taken between the
        // check above and the read; the next pass decides what that means.
        if (got < 0 && errno == EIO && !foreground())
            continue;
        if (got == 0 || (errno != EINTR && errno != EAGAIN))
            return End::gone;
    }
}

// Not a terminal: one byte at most. At the end of input or on an error there
// is nothing to wait for, so a pipe or a closed stdin never hangs.
void read_one_byte()
{
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    char byte;
    while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EAGAIN)
        (void)poll(&p, 1, -1);
}

} // namespace

int main()
{
    if (!isatty(tty) || tcgetattr(tty, &saved) != 0) {
        put(prompt);
        read_one_byte();
        put("\n");
        return 0;
    }
    keys = saved;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_iflag &= ~static_cast<tcflag_t>(IXON);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    (void)std::atexit(restore_at_exit);
    handle_signals();

    // Lost: the terminal belongs to another job now; a line end would land
    // in the middle of its output.
    if (wait_for_key() == End::lost)
        return 0;
    (void)restore(TCSAFLUSH);
    put("\n");
    return 0;
}
