// PAUSE: the console's "press any key" wait, for systems whose shell has no
// such command. It is found through PATH when a program runs system("PAUSE").
//
// Asked about itself, it answers before it touches the terminal. On a
// terminal it is one loop. Every signal it handles stays blocked except
// while the loop waits in ppoll(), so a signal is only ever taken between
// two whole steps, and only the loop changes the terminal or decides what
// comes next.

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const char prompt[] = "Press any key to continue . . . ";
const int tty = STDIN_FILENO;

struct termios found; // as the terminal was
struct termios keys;  // key mode, as asked for
struct termios ours;  // key mode, as the terminal reports it once set
bool keys_on = false; // key mode was set and has not been put back since
// Held the foreground in key mode since it started or last stopped: losing
// it now means the run this pause belongs to is over.
bool had_terminal = false;
bool shown = false;    // the prompt is on the screen since the last stop
bool stopping = false; // asked to stop and not continued since
sigset_t waiting;      // the signal mask as found, in force only while waiting
struct sigaction ttin; // SIGTTIN as found, to stop for the terminal with
volatile sig_atomic_t caught = 0;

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

// True while nobody has changed the settings since key mode was set.
bool still_ours()
{
    struct termios now = {};
    return keys_on && tcgetattr(tty, &now) == 0 && now.c_iflag == ours.c_iflag &&
           now.c_oflag == ours.c_oflag && now.c_cflag == ours.c_cflag &&
           now.c_lflag == ours.c_lflag && std::memcmp(now.c_cc, ours.c_cc, sizeof now.c_cc) == 0;
}

// Puts back the settings as found, whether or not this job still owns the
// terminal, but only if it still holds key mode: settings someone else has
// put on since (a shell that took the terminal back) are theirs to keep.
// SIGTTOU is ignored, so from the background this does not stop PAUSE.
void restore(int when)
{
    if (still_ours())
        (void)tcsetattr(tty, when, &found);
    keys_on = false;
}

// One key at a time, no echo, and no flow control, so Ctrl-S and Ctrl-Q are
// keys too. Signals stay as found, so Ctrl-C still interrupts where it did.
// Flushing on the way in drops type-ahead meant for the program before, so
// only a key pressed now ends the wait.
bool enter_key_mode()
{
    if (tcsetattr(tty, TCSAFLUSH, &keys) != 0 || tcgetattr(tty, &ours) != 0)
        return false;
    keys_on = had_terminal = true;
    return true;
}

void note(int sig)
{
    caught = sig;
}

// A signal the caller ignores (nohup, say) stays ignored.
void handle(int sig)
{
    struct sigaction sa = {};
    if (sigaction(sig, nullptr, &sa) != 0 || sa.sa_handler == SIG_IGN)
        return;
    sa.sa_handler = note;
    sa.sa_flags = 0;
    // One signal per wait: the loop deals with each before the next.
    sigfillset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Every signal whose default action ends the process.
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

sigset_t fatal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : fatal_signals)
        sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        sigaddset(&set, sig);
    return set;
}

// Blocked before any handler is set, so none can run outside the wait.
// SIGTTIN and SIGTTOU are ignored rather than blocked, which an emulator
// keeps in its own mask: a read from the background then fails rather than
// stop PAUSE behind the loop's back, and the settings can be put back from
// there.
void take_signals()
{
    sigset_t all = fatal_set();
    sigaddset(&all, SIGTSTP);
    sigaddset(&all, SIGCONT);
    sigprocmask(SIG_BLOCK, &all, &waiting);
    for (int sig = 1; sig < NSIG; sig++)
        if (sigismember(&all, sig) == 1)
            handle(sig);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTTIN, &ignore, &ttin);
    (void)signal(SIGTTOU, SIG_IGN);
}

// Every way out: the terminal back first, since a write can block or fail,
// flushing what is left of a key only when the input is still this job's;
// the line end only on a screen that is still its own. Then it dies of the
// signal that ended the wait, or of one that came meanwhile (SIGPIPE from
// that very line end), as the default action would.
[[noreturn]] void leave(int sig)
{
    bool fg = foreground();
    restore(fg ? TCSAFLUSH : TCSANOW);
    if (fg && shown)
        put("\n");
    sigset_t dying = fatal_set();
    if (sig) {
        sigemptyset(&dying);
        sigaddset(&dying, sig);
        (void)raise(sig);
    }
    for (int s = 1; s < NSIG; s++) {
        struct sigaction sa = {};
        if (sigismember(&dying, s) == 1 && sigaction(s, nullptr, &sa) == 0 && sa.sa_handler == note)
            (void)signal(s, SIG_DFL);
    }
    sigprocmask(SIG_UNBLOCK, &dying, nullptr);
    std::exit(0);
}

// Ctrl-Z: the terminal back as found, then a stop as the default action
// would. The stop is taken in the next wait, where SIGTSTP is unblocked (or,
// under an emulator, at once); until it is continued the loop does nothing
// but wait. Another SIGTSTP that comes meanwhile merges with this one, so
// one `fg` resumes it.
void stop()
{
    restore(TCSANOW);
    had_terminal = shown = false;
    stopping = true;
    (void)signal(SIGTSTP, SIG_DFL);
    (void)raise(SIGTSTP);
}

// Continued, after a stop or not: the screen may have the shell's lines on
// it and the terminal the shell's settings, so both are looked at afresh.
// Whether the foreground was lost meanwhile stays as it was.
void resume()
{
    handle(SIGTSTP);
    stopping = shown = false;
    keys_on = still_ours();
}

// What the loop does before it waits, decided on the foreground as it is now.
void prepare(bool fg)
{
    if (!fg && had_terminal)
        leave(0);
    if (fg && !keys_on && !enter_key_mode())
        leave(0);
    // Shown once key mode is on, so a key pressed as soon as the prompt
    // appears is not flushed away with the type-ahead.
    if (fg && !shown)
        put(prompt);
    shown = shown || fg;
    // In the background: stop for the terminal, as a read would, unless the
    // caller ignores SIGTTIN and so would never continue it.
    if (!fg) {
        struct sigaction ignore = {};
        sigaction(SIGTTIN, &ttin, &ignore);
        (void)kill(0, SIGTTIN);
        sigaction(SIGTTIN, &ignore, nullptr);
    }
}

// The wait: a tenth of a second at a time, so that a run which lost the
// terminal (killed from outside, while the shell took the terminal back)
// ends before it can take a key of the next command line. Once a key has
// come, what is left of it (an arrow or F1 sends several bytes) is read and
// dropped until the input has been quiet for 50 ms, under the same rules.
[[noreturn]] void wait_for_key()
{
    bool draining = false;
    for (;;) {
        bool fg = foreground();
        if (!stopping)
            prepare(fg);
        struct pollfd p = {fg && !stopping ? tty : -1, POLLIN, 0};
        struct timespec t = {0, (draining ? 50 : 100) * 1000000L};
        int n = ppoll(&p, 1, &t, &waiting);
        int sig = caught;
        caught = 0;
        if (sig == SIGTSTP || sig == SIGCONT) {
            sig == SIGTSTP ? stop() : resume();
            draining = false;
        } else if (sig) {
            leave(sig);
        } else if (n == 0 && stopping) {
            // The stop was dropped: an orphaned job is never stopped.
            stopping = false;
        } else if ((n == 0 && (draining || !fg)) || (n < 0 && errno != EINTR)) {
            // Drained; or in the background and not stopped although asked,
            // so nobody can give it the terminal.
            leave(0);
        } else if (n > 0) {
            char junk[64];
            ssize_t got = read(tty, junk, sizeof junk);
            // EIO from the background: the terminal was taken between the
            // check and the read; the next pass decides what that means.
            if (got == 0 || (got < 0 && errno != EAGAIN && (errno != EIO || foreground())))
                leave(0);
            draining = draining || got > 0;
        }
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

const char usage[] =
    "Usage: PAUSE [--help | /? | --version]\n"
    "Waits for one key, as the Windows command interpreter's PAUSE does, so that\n"
    "a program's system(\"PAUSE\") works here too: the shell finds this PAUSE on\n"
    "PATH. It prints \"Press any key to continue . . . \" and waits: on a terminal\n"
    "for a single key, without Enter or echo; from a pipe or a file for one byte\n"
    "at most. Any other argument is ignored, as that PAUSE ignores it.\n"
    "\n"
    "  --help, /?   show this text\n"
    "  --version    show the version\n";

// What PAUSE says when asked about itself, or nullptr. Only the first
// argument is looked at, and anything else is ignored, as the Windows
// command interpreter's PAUSE ignores it.
const char *answer_to(const char *arg)
{
    if (arg && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "/?") == 0))
        return usage;
    if (arg && std::strcmp(arg, "--version") == 0)
        return "PAUSE (echo5) " ECHO5_VERSION "\n";
    return nullptr;
}

// Unlike the prompt, an answer that cannot be written all the way (to a
// full disk, say) fails, so a script that asked can tell.
int answer(const char *s)
{
    size_t left = std::strlen(s);
    while (left > 0) {
        ssize_t n = write(STDOUT_FILENO, s, left);
        if (n <= 0)
            return 1;
        s += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *text = answer_to(argc > 1 ? argv[1] : nullptr))
        return answer(text);
    if (!isatty(tty) || tcgetattr(tty, &found) != 0) {
        put(prompt);
        read_one_byte();
        put("\n");
        return 0;
    }
    keys = found;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_iflag &= ~static_cast<tcflag_t>(IXON);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    take_signals();
    wait_for_key();
}
