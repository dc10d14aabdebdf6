// PAUSE: the console's "press any key" wait, for systems whose shell has no
// such command. It is found through PATH when a program runs system("PAUSE").
// Windows' null device, which a program hands it as "pause>nul", is
// nul.cpp's.
//
// Asked about itself, it answers before it touches the terminal. On a
// terminal it is one loop, and only the loop ends the process, through
// leave(): after a wait, where next() decides so from the phase and what
// the wait saw alone, or where prepare() or take_key() find nothing more
// to wait for. Every other function returns. set_action() is the one way
// a signal's action is set. Every signal it handles stays blocked except
// while the loop waits in ppoll(), so a handler only ever runs between two
// whole steps, and only the loop changes the terminal or the phase. Two
// signals are taken elsewhere, by their default actions, with no handler:
// the stop for the terminal from the background, before kill() returns,
// and in leave() the one PAUSE dies of.

#include "nul.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const char prompt[] = "Press any key to continue . . . ";

// Where the loop is. Each phase says what the terminal holds and what is
// due once this job has it.
enum class Phase : std::uint8_t {
    // Has not held the terminal in key mode since it started or last
    // stopped: key mode and the prompt are due, and from the background it
    // stops for the terminal as a read would.
    unheld,
    // Continued with key mode still on: the screen may have the shell's
    // lines on it, so the prompt is due again.
    continued,
    // Continued, but someone else's settings are on the terminal: key mode
    // is due again, then the prompt.
    retaken,
    // Key mode on and the prompt shown: waiting for a key.
    waiting,
    // A key has come: what is left of it (an arrow or F1 sends several
    // bytes) is read and dropped until the input has been quiet for 50 ms.
    draining,
    // Asked to stop and not continued since; key mode is off.
    stopping,
};

// Key mode is set and nobody is known to have changed it since.
bool in_key_mode(Phase p)
{
    return p == Phase::continued || p == Phase::waiting || p == Phase::draining;
}

// The prompt is on the screen since the last stop or continue, and the
// terminal is listened to.
bool shown(Phase p)
{
    return p == Phase::waiting || p == Phase::draining;
}

// Held the terminal since it started or last stopped: losing the
// foreground now means the run this pause belongs to is over.
bool had_terminal(Phase p)
{
    return p != Phase::unheld && p != Phase::stopping;
}

struct State {
    Phase phase = Phase::unheld;
    struct termios found = {};  // as the terminal was
    struct termios ours = {};   // key mode, as the terminal reports it once set
    sigset_t waiting = {};      // the signal mask as found, in force only while waiting
    struct sigaction ttin = {}; // SIGTTIN as found: whether a read would stop for the terminal
    bool to_nul = false;        // stdout is a nul made for PAUSE: nothing is written
};

// Set by the handler, taken by the loop after each wait.
volatile sig_atomic_t caught = 0;

// Output that fails has nowhere to be reported.
void put(const State &st, const char *s)
{
    if (!st.to_nul)
        (void)!write(STDOUT_FILENO, s, std::strlen(s));
}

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
    return in_key_mode(s.phase) && tcgetattr(STDIN_FILENO, &now) == 0 &&
           now.c_iflag == ours.c_iflag && now.c_oflag == ours.c_oflag &&
           now.c_cflag == ours.c_cflag && now.c_lflag == ours.c_lflag &&
           std::memcmp(now.c_cc, ours.c_cc, sizeof now.c_cc) == 0;
}

// Puts back the settings as found, whether or not this job still owns the
// terminal, but only if it still holds key mode: settings someone else has
// put on since (a shell that took the terminal back) are theirs to keep.
// SIGTTOU is ignored, so from the background this does not stop PAUSE.
void restore(const State &s, int when)
{
    if (still_ours(s))
        (void)tcsetattr(STDIN_FILENO, when, &s.found);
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

void note(int sig)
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

// A signal the caller ignores (nohup, say) stays ignored.
void handle(int sig)
{
    struct sigaction sa = {};
    if (sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler != SIG_IGN)
        set_action(sig, note);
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
void take_signals(State &s)
{
    sigset_t all = fatal_set();
    sigaddset(&all, SIGTSTP);
    sigaddset(&all, SIGCONT);
    sigprocmask(SIG_BLOCK, &all, &s.waiting);
    for (int sig = 1; sig < NSIG; sig++)
        if (sigismember(&all, sig) == 1)
            handle(sig);
    set_action(SIGTTIN, SIG_IGN, &s.ttin);
    set_action(SIGTTOU, SIG_IGN);
}

// Every way out: the terminal back first, since a write can block or fail,
// flushing what is left of a key only when the input is still this job's;
// the line end only on a screen that is still its own and shows the prompt.
// Then it dies of the signal that ended the wait, or of one that came
// meanwhile (SIGPIPE from that very line end), as the default action would.
[[noreturn]] void leave(const State &s, int sig)
{
    bool fg = foreground();
    restore(s, fg ? TCSAFLUSH : TCSANOW);
    if (fg && shown(s.phase))
        put(s, "\n");
    sigset_t dying = fatal_set();
    if (sig) {
        sigemptyset(&dying);
        sigaddset(&dying, sig);
        (void)raise(sig);
    }
    for (int d = 1; d < NSIG; d++) {
        struct sigaction sa = {};
        if (sigismember(&dying, d) == 1 && sigaction(d, nullptr, &sa) == 0 && sa.sa_handler == note)
            set_action(d, SIG_DFL);
    }
    sigprocmask(SIG_UNBLOCK, &dying, nullptr);
    std::exit(0);
}

// Ctrl-Z: the terminal back as found, then a stop as the default action
// would. The stop is taken in the next wait, where SIGTSTP is unblocked (or,
// under an emulator, at once); until it is continued the loop does nothing
// but wait. Another SIGTSTP that comes meanwhile merges with this one, so
// one `fg` resumes it.
void stop(State &s)
{
    restore(s, TCSANOW);
    s.phase = Phase::stopping;
    set_action(SIGTSTP, SIG_DFL);
    (void)raise(SIGTSTP);
}

// Continued, after a stop or not: the screen may have the shell's lines on
// it and the terminal the shell's settings, so both are looked at afresh.
// Whether the foreground was lost meanwhile stays as it was.
void resume(State &s)
{
    handle(SIGTSTP);
    if (!had_terminal(s.phase))
        s.phase = Phase::unheld;
    else
        s.phase = still_ours(s) ? Phase::continued : Phase::retaken;
}

// From the background, a read stops for the terminal only where SIGTTIN
// would be taken: the terminal driver sends it to the reader's process
// group then, and where the reader ignores or blocks it sends nothing and
// the read fails with EIO. Where a read would fail, false: PAUSE ends as
// such a read ends it. The stop comes before kill() returns, with SIGTTIN's
// default action, as found, for that moment; SIGCONT, blocked, is taken
// in the next wait.
bool stop_for_terminal(State &s)
{
    if (s.ttin.sa_handler == SIG_IGN || sigismember(&s.waiting, SIGTTIN) == 1)
        return false;
    set_action(SIGTTIN, SIG_DFL);
    (void)kill(0, SIGTTIN);
    set_action(SIGTTIN, SIG_IGN);
    return true;
}

// What is due before the wait, on the foreground as it is now; false
// where there is nothing to wait for.
bool prepare(State &s, bool fg)
{
    if (s.phase == Phase::stopping)
        return true;
    if (!fg)
        return !had_terminal(s.phase) && stop_for_terminal(s);
    if (!in_key_mode(s.phase) && !enter_key_mode(s))
        return false;
    // Shown once key mode is on, so a key pressed as soon as the prompt
    // appears is not flushed away with the type-ahead.
    if (!shown(s.phase)) {
        put(s, prompt);
        s.phase = Phase::waiting;
    }
    return true;
}

// How a wait ended.
struct Woke {
    int sig;   // the signal taken in it, or 0
    int ready; // what ppoll returned
    int err;   // and errno, where that is below 0
};

enum class Next : std::uint8_t { wait, read, stop, resume, unstop, leave };

// What the loop does after a wait: decided from the phase, the foreground
// as it was before the wait, and what the wait saw, with no system call.
Next next(Phase phase, bool fg, const Woke &w)
{
    if (w.sig == SIGTSTP)
        return Next::stop;
    if (w.sig == SIGCONT)
        return Next::resume;
    if (w.sig)
        return Next::leave;
    // The stop was dropped: an orphaned job is never stopped.
    if (w.ready == 0 && phase == Phase::stopping)
        return Next::unstop;
    // Drained; or in the background and not stopped although asked, so
    // nobody can give it the terminal.
    if ((w.ready == 0 && (phase == Phase::draining || !fg)) || (w.ready < 0 && w.err != EINTR))
        return Next::leave;
    return w.ready > 0 ? Next::read : Next::wait;
}

// Reads what the terminal has; a key moves the loop on to draining. False
// at the end of input or on an error, where there is nothing to wait for.
bool take_key(State &s)
{
    char junk[64];
    ssize_t got = read(STDIN_FILENO, junk, sizeof junk);
    if (got > 0)
        s.phase = Phase::draining;
    // EIO from the background: the terminal was taken between the check
    // and the read; the next pass decides what that means.
    return got > 0 || (got < 0 && (errno == EAGAIN || (errno == EIO && !foreground())));
}

// The wait: a tenth of a second at a time, so that a run which lost the
// terminal (killed from outside, while the shell took the terminal back)
// ends before it can take a key of the next command line.
[[noreturn]] void wait_for_key(State &s)
{
    for (;;) {
        bool fg = foreground();
        if (!prepare(s, fg))
            leave(s, 0);
        struct pollfd p = {shown(s.phase) ? STDIN_FILENO : -1, POLLIN, 0};
        struct timespec t = {0, (s.phase == Phase::draining ? 50 : 100) * 1000000L};
        Woke w = {};
        w.ready = ppoll(&p, 1, &t, &s.waiting);
        w.err = errno;
        w.sig = caught;
        caught = 0;
        switch (next(s.phase, fg, w)) {
        case Next::stop:
            stop(s);
            break;
        case Next::resume:
            resume(s);
            break;
        case Next::unstop:
            s.phase = Phase::unheld;
            break;
        case Next::read:
            if (!take_key(s))
                leave(s, 0);
            break;
        case Next::wait:
            break;
        case Next::leave:
            leave(s, w.sig);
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
    "at most. Any other argument is ignored, as that PAUSE ignores it. The names\n"
    "pause and Pause are this same program, for programs that spell it so.\n"
    "\n"
    "  --help, /?   show this text\n"
    "  --version    show the version\n";

// What PAUSE says when asked about itself, or nullptr. Only the first
// argument is looked at.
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
    State s;
    // Only stdout's nul silences the prompt: with stderr alone on it, the
    // prompt shows, as on Windows.
    s.to_nul = named_nul(STDOUT_FILENO);
    take_nul(STDOUT_FILENO);
    take_nul(STDERR_FILENO);
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &s.found) != 0) {
        put(s, prompt);
        read_one_byte();
        put(s, "\n");
        return 0;
    }
    take_signals(s);
    wait_for_key(s);
}
