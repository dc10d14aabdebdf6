// PAUSE: the console's "press any key" wait, for systems whose shell has no
// such command. It is found through PATH when a program runs system("PAUSE").
// Windows' null device, which such a program hands it as "pause>nul", is
// nul.cpp's: before PAUSE writes anything, a nul on its standard output or
// standard error has become /dev/null.
//
// Asked about itself, it answers and ends. On a terminal it waits in one
// loop, wait_for_key(), which only leave() ends. Every signal it handles
// stays blocked but while the loop waits, in ppoll(), or, for those that
// end it, in the read that asks for the terminal from the background, so a
// handler only ever runs between two whole steps. Three signals are taken
// by their default actions, with no handler: SIGTTIN, which the terminal
// driver sends in that read; the SIGTSTP that stop() raises, in the next
// wait; and in leave(), the one PAUSE dies of.

#include "nul.hpp"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const char prompt[] = "Press any key to continue . . . ";

// Where the wait is.
enum class Wait : std::uint8_t {
    // Since PAUSE started or was last stopped: key mode and the prompt are
    // due once this job has the terminal, and from the background PAUSE
    // asks for it as a read does.
    for_terminal,
    // The prompt is shown: a key ends the wait.
    for_key,
    // A key has come: what is left of it (an arrow or F1 sends several
    // bytes) is read and dropped until the input has been quiet for 50 ms.
    draining,
    // Asked to stop by Ctrl-Z and not continued since; key mode is off.
    stopped,
};

struct State {
    Wait wait = Wait::for_terminal;
    struct termios found = {}; // as the terminal was
    // Key mode, as the terminal reports it once set; all zeros, which no
    // terminal reports, while PAUSE holds no settings of its own.
    struct termios ours = {};
    sigset_t found_mask = {}; // the signal mask as found, in force only while waiting
    bool ttin_fails =
        false; // SIGTTIN ignored or blocked as found: a read from the background fails
};

// Set by the handler, taken by the loop after each wait.
volatile sig_atomic_t caught = 0;

// A terminal that is not this process's controlling one has no foreground
// to lose, so job control does not apply to it.
bool foreground()
{
    pid_t fg = tcgetpgrp(STDIN_FILENO);
    return fg < 0 || fg == getpgrp();
}

// True while nobody has changed the settings since key mode was set.
bool still_ours(const State &s)
{
    struct termios now = {};
    const struct termios &ours = s.ours;
    return tcgetattr(STDIN_FILENO, &now) == 0 && now.c_iflag == ours.c_iflag &&
           now.c_oflag == ours.c_oflag && now.c_cflag == ours.c_cflag &&
           now.c_lflag == ours.c_lflag && std::memcmp(now.c_cc, ours.c_cc, sizeof now.c_cc) == 0;
}

// Puts back the settings as found, whether or not this job still owns the
// terminal, but only if it still holds key mode: settings someone else has
// put on since (a shell that took the terminal back) are theirs to keep.
// SIGTTOU is ignored, so from the background this does not stop PAUSE.
void restore(State &s, int when)
{
    if (still_ours(s))
        (void)tcsetattr(STDIN_FILENO, when, &s.found);
    s.ours = {};
}

// One key at a time, no echo, and no flow control, so Ctrl-S and Ctrl-Q are
// keys too. Signals stay as found, so Ctrl-C still interrupts where it did.
// Flushing on the way in drops type-ahead meant for the program before, so
// only a key pressed now ends the wait.
bool enter_key_mode(State &s)
{
    struct termios keys = s.found;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_iflag &= ~static_cast<tcflag_t>(IXON);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    return tcsetattr(STDIN_FILENO, TCSAFLUSH, &keys) == 0 && tcgetattr(STDIN_FILENO, &s.ours) == 0;
}

void catch_signal(int sig)
{
    caught = sig;
}

// The one way PAUSE sets what a signal does; *was gets what it did.
void set_action(int sig, void (*what)(int), struct sigaction *was = nullptr)
{
    struct sigaction sa = {};
    sa.sa_handler = what;
    // One signal per wait: the loop deals with each before the next.
    sigfillset(&sa.sa_mask);
    sigaction(sig, &sa, was);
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

// Blocked before any handler is set, so none can run outside the wait; a
// signal the caller ignores (nohup, say) stays ignored. SIGTTIN and SIGTTOU
// are ignored rather than blocked, which an emulator keeps in its own
// mask: a read from the background then fails rather than stop PAUSE
// behind the loop's back, and the settings can be put back from there.
void take_signals(State &s)
{
    sigset_t all = fatal_set();
    sigaddset(&all, SIGTSTP);
    sigaddset(&all, SIGCONT);
    sigprocmask(SIG_BLOCK, &all, &s.found_mask);
    for (int sig = 1; sig < NSIG; sig++) {
        struct sigaction was = {};
        if (sigismember(&all, sig) == 1 && sigaction(sig, nullptr, &was) == 0 &&
            was.sa_handler != SIG_IGN)
            set_action(sig, catch_signal);
    }
    struct sigaction ttin = {};
    set_action(SIGTTIN, SIG_IGN, &ttin);
    set_action(SIGTTOU, SIG_IGN);
    s.ttin_fails = ttin.sa_handler == SIG_IGN || sigismember(&s.found_mask, SIGTTIN) == 1;
}

// Every way out: the terminal back first, since a write can block or fail,
// flushing what is left of a key only when the input is still this job's;
// the line end only on a screen that is still its own and shows the prompt.
// Then it dies of the signal that ended the wait, or of one that came
// meanwhile (SIGPIPE from that very line end), as the default action would.
[[noreturn]] void leave(State &s, int sig)
{
    bool fg = foreground();
    bool shown = s.wait == Wait::for_key || s.wait == Wait::draining;
    restore(s, fg ? TCSAFLUSH : TCSANOW);
    if (fg && shown)
        (void)put(STDOUT_FILENO, "\n");
    sigset_t dying = fatal_set();
    if (sig) {
        sigemptyset(&dying);
        sigaddset(&dying, sig);
        (void)raise(sig);
    }
    for (int d = 1; d < NSIG; d++) {
        struct sigaction sa = {};
        if (sigismember(&dying, d) == 1 && sigaction(d, nullptr, &sa) == 0 &&
            sa.sa_handler == catch_signal)
            set_action(d, SIG_DFL);
    }
    sigprocmask(SIG_UNBLOCK, &dying, nullptr);
    std::exit(0);
}

// Ctrl-Z: the terminal back as found, then a stop as the default action
// would. The stop is taken in the next wait, where SIGTSTP is unblocked (or,
// under an emulator, at once). Another SIGTSTP that comes meanwhile merges
// with this one, so one `fg` resumes it.
void stop(State &s)
{
    restore(s, TCSANOW);
    s.wait = Wait::stopped;
    set_action(SIGTSTP, SIG_DFL);
    (void)raise(SIGTSTP);
}

// Out of a stop of its own, into `next`: after a continue, the screen may
// have the shell's lines on it, so key mode and the prompt are due again;
// after a stop that was dropped, key mode alone. A continue with no such
// stop before it changes nothing (a SIGSTOP from outside is one PAUSE
// cannot see).
void resume(State &s, Wait next)
{
    if (s.wait != Wait::stopped)
        return;
    s.wait = next;
    set_action(SIGTSTP, catch_signal);
}

// What is due before the wait, on the foreground as it is now; false where
// there is nothing to wait for: from the background, a terminal this wait
// had and lost, or one no read could ask for; key mode refused.
bool get_ready(State &s)
{
    if (s.wait == Wait::stopped)
        return true;
    if (!foreground())
        return s.wait == Wait::for_terminal && !s.ttin_fails;
    if (!still_ours(s) && !enter_key_mode(s))
        return false;
    // Shown once key mode is on, so a key pressed as soon as the prompt
    // appears is not flushed away with the type-ahead.
    if (s.wait == Wait::for_terminal) {
        (void)put(STDOUT_FILENO, prompt);
        s.wait = Wait::for_key;
    }
    return true;
}

// From the background, asks for the terminal by a read of nothing, with
// SIGTTIN's default action, as found, for that moment, so that the
// terminal driver decides as for any read: where the job can be given the
// terminal it sends SIGTTIN to the job, which stops PAUSE until it is
// continued (the read then returns 0, or asks again) or a signal that ends
// it comes; in an orphaned job, which nobody could continue, it sends
// nothing and the read fails with EIO. SIGTSTP and SIGCONT stay blocked,
// for the next wait.
ssize_t ask_for_terminal(const State &s)
{
    sigset_t during = s.found_mask;
    sigset_t outside;
    sigaddset(&during, SIGTSTP);
    sigaddset(&during, SIGCONT);
    char none = 0;
    set_action(SIGTTIN, SIG_DFL);
    sigprocmask(SIG_SETMASK, &during, &outside);
    // One taken as the mask changed ends it as one taken in the read would.
    ssize_t got = caught ? 0 : read(STDIN_FILENO, &none, 0);
    int why = errno;
    sigprocmask(SIG_SETMASK, &outside, nullptr);
    set_action(SIGTTIN, SIG_IGN);
    errno = why;
    return got;
}

// Reads what the terminal has; a key moves the wait on to draining. False
// at the end of input or on an error, where there is nothing to wait for.
bool take_key(State &s)
{
    char junk[64];
    ssize_t got = read(STDIN_FILENO, junk, sizeof junk);
    if (got > 0)
        s.wait = Wait::draining;
    // EIO from the background: the terminal was taken between the check
    // and the read; the next pass decides what that means.
    return got > 0 || (got < 0 && (errno == EAGAIN || (errno == EIO && !foreground())));
}

// After a wait no signal ended, what it saw: false where there is nothing
// more to wait for, after an error, or once the key is drained.
bool goes_on(State &s, ssize_t ready, int err)
{
    if (ready < 0)
        return err == EINTR;
    return ready > 0 ? take_key(s) : s.wait != Wait::draining;
}

// The wait: a tenth of a second at a time, so that a run which lost the
// terminal (killed from outside, while the shell took the terminal back)
// ends before it can take a key of the next command line.
[[noreturn]] void wait_for_key(State &s)
{
    for (;;) {
        if (!get_ready(s))
            leave(s, 0);
        ssize_t ready = 0;
        if (s.wait == Wait::for_terminal) {
            ready = ask_for_terminal(s);
        } else {
            struct pollfd p = {s.wait == Wait::stopped ? -1 : STDIN_FILENO, POLLIN, 0};
            struct timespec t = {0, (s.wait == Wait::draining ? 50 : 100) * 1000000L};
            ready = ppoll(&p, 1, &t, &s.found_mask);
        }
        int err = errno;
        int sig = caught;
        caught = 0;
        if (sig == SIGTSTP)
            stop(s);
        else if (sig == SIGCONT)
            resume(s, Wait::for_terminal);
        else if (sig)
            leave(s, sig);
        // No continue within a tick: the stop was dropped, as in an
        // orphaned job, which is never stopped.
        else if (ready == 0 && s.wait == Wait::stopped)
            resume(s, Wait::for_key);
        else if (!goes_on(s, ready, err))
            leave(s, 0);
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
    "at most. Any other argument is ignored, as that PAUSE ignores it. The names\n"
    "pause and Pause are this same program, for programs that spell it so.\n"
    "\n"
    "  --help, /?   show this text\n"
    "  --version    show the version\n";

// What PAUSE says when asked about itself, or nullptr. Only the first
// argument is looked at.
const char *answer_for(const char *arg)
{
    if (arg && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "/?") == 0))
        return usage;
    if (arg && std::strcmp(arg, "--version") == 0)
        return "PAUSE (echo5) " ECHO5_VERSION "\n";
    return nullptr;
}

} // namespace

// A prompt that cannot be written has nowhere to be reported; an answer
// that cannot be written all the way (to a full disk, say) fails, so that
// a script that asked can tell.
bool put(int fd, const char *text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = write(fd, text, left);
        if (n <= 0)
            return false;
        text += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

int main(int argc, char **argv)
{
    take_nuls();
    if (const char *answer = answer_for(argc > 1 ? argv[1] : nullptr))
        return put(STDOUT_FILENO, answer) ? 0 : 1;
    State s;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &s.found) != 0) {
        (void)put(STDOUT_FILENO, prompt);
        read_one_byte();
        (void)put(STDOUT_FILENO, "\n");
        return 0;
    }
    take_signals(s);
    wait_for_key(s);
}
