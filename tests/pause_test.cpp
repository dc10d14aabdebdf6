// The PAUSE stand-in in a pseudo-terminal, as a user meets it.

#include "child.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

const std::string prompt = "Press any key to continue . . . ";

enum class Stdin { terminal, devnull, closed, pipe };

bool same_settings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Whatever PAUSE left unread on its standard input.
size_t bytes_left(Stdin in, int tty, const termios &settings)
{
    termios peek = settings;
    if (in == Stdin::terminal) {
        // Bytes without a line end only show outside line mode. Echo stays
        // as it was, so the peek never looks like a program in key mode.
        peek.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        peek.c_cc[VMIN] = 0;
        peek.c_cc[VTIME] = 5;
        tcsetattr(tty, TCSANOW, &peek);
    }
    size_t left = 0;
    char buf[64];
    ssize_t n;
    while ((n = read(STDIN_FILENO, buf, sizeof buf)) > 0)
        left += static_cast<size_t>(n);
    tcsetattr(tty, TCSANOW, &settings);
    return left;
}

// The settings a shell puts on when it takes the terminal back: its own,
// told apart from those found by one flag.
termios shell_settings(const termios &before)
{
    termios own = before;
    own.c_lflag ^= ECHOCTL;
    return own;
}

// "terminal restored" when the terminal's settings are now `before`.
std::string terminal_state(int tty, const termios &before)
{
    termios now{};
    tcgetattr(tty, &now);
    if (same_settings(shell_settings(before), now))
        return "terminal as the shell set it";
    return same_settings(before, now) ? "terminal restored" : "terminal changed";
}

// The line a supervisor reports once PAUSE has ended. The settings are
// read before bytes_left(), which puts back `before` itself.
std::string report(int status, Stdin in, int tty, const termios &before)
{
    std::string state = terminal_state(tty, before);
    return describe(status) + ", " + state + ", " + std::to_string(bytes_left(in, tty, before)) +
           " bytes left\n";
}

// How the supervisor sets PAUSE up before it starts.
enum class Setup {
    plain,             // a foreground job, with nothing else going on
    type_ahead,        // a line already waits on the terminal when it starts
    non_blocking,      // the terminal left O_NONBLOCK
    output_closed,     // stdout a pipe whose reader goes away after the prompt
    background,        // its own process group, not the foreground
    background_tostop, // the same, with `stty tostop` on
    output_held,       // the terminal's output stopped, another job's line waiting
};

// What the supervisor does once PAUSE has started, in order, each step
// waiting for something it can see rather than for a time.
enum class Move {
    key_mode,       // waits until PAUSE is in key mode
    key_read,       // then until PAUSE has read the key typed after that
    hold_output,    // stops the output, with another job's line waiting in a write
    release_output, // lets it go
    in_setting,     // waits until PAUSE is held up changing the settings
    take_terminal,  // takes the terminal back, as a shell that has moved on
    next_line,      // the user types the next command line, "ls" and Enter
    shell_settings, // puts the shell's own settings on, as bash does
    restored,       // waits until PAUSE has put echo back on, stopped or ended
    stopped,        // waits until PAUSE stops, and answers it
    grace,          // gives PAUSE a fifth of a second to stop or end
    sigtstp,        // these are sent to PAUSE's process group
    sigterm,
    sigcont,
};

// How the supervisor answers a stop, as a shell would.
enum class Answer {
    fg,   // gives PAUSE the terminal and continues it
    kill, // `kill %1`: SIGTERM, then continues it
    cont, // continues it where it is, having moved on
};

const std::string type_ahead = "abc\r";
const std::string held = "another job's line";

// Signals meant for PAUSE may reach the supervisor too. These are
// handlers, not SIG_IGN, so PAUSE starts with the default actions.
void shrug_signals()
{
    struct sigaction shrug = {};
    shrug.sa_handler = [](int) {};
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGTSTP})
        sigaction(sig, &shrug, nullptr);
    // Whatever the test runner ignores, PAUSE must meet a reader that has
    // gone as a user's shell would give it: with SIGPIPE's default.
    signal(SIGPIPE, SIG_DFL);
    // Handing the terminal from one job to another, as a shell does.
    signal(SIGTTOU, SIG_IGN);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

bool in_key_mode(int tty)
{
    termios t{};
    return tcgetattr(tty, &t) == 0 && !(t.c_lflag & ECHO);
}

void say(int tty, const std::string &s)
{
    if (write(tty, s.data(), s.size()) < 0)
        _exit(2);
}

// Waits until `done` or the time is up, looking every `nap` microseconds.
template <class F> bool until(F done, int ms = 5000, useconds_t nap = 1000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (nap)
            usleep(nap);
    }
    return true;
}

// True once the process has stopped or ended; it is left to be reaped.
bool stopped_or_ended(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) ==
               0 &&
           info.si_pid == pid;
}

std::string proc(pid_t pid, const char *file)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/" + file);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// All the process has read so far, as the kernel counts it.
long bytes_read(pid_t pid)
{
    std::istringstream io(proc(pid, "io"));
    std::string name;
    long count = -1;
    while (io >> name >> count && name != "rchar:") {
    }
    return count;
}

// Where in the kernel the process sleeps, as "poll_schedule_timeout"; the
// same whether it makes its calls itself, as a 32-bit program, or through
// an emulator.
bool sleeps_in(pid_t pid, const char *where)
{
    return proc(pid, "wchan").find(where) != std::string::npos;
}

// A shell's view of one PAUSE job: the terminal, the settings as they were
// before it started, and what the moves have set up.
struct Supervisor {
    int tty;
    int keyboard;
    termios before;
    pid_t pid = -1;
    pid_t writer = -1;
    long read_before_key = 0;

    void move(Move m);
    void answer_stop(int status, Answer answer) const;
    int wait(Answer answer, int ms) const;
};

void Supervisor::move(Move m)
{
    switch (m) {
    case Move::key_mode:
        // And back in its wait, so the prompt is out.
        if (!until([&] { return in_key_mode(tty) && sleeps_in(pid, "poll"); }))
            _exit(2);
        read_before_key = bytes_read(pid);
        break;
    case Move::key_read:
        if (!until([&] { return bytes_read(pid) > read_before_key; }))
            _exit(3);
        break;
    case Move::hold_output:
        // The line waits in a write that holds the terminal, as a slow or
        // Ctrl-S'd terminal makes another job's output wait; PAUSE's
        // TCSAFLUSH waits behind it.
        tcflow(tty, TCOOFF);
        writer = fork();
        if (writer == 0)
            _exit(write(tty, (held + "\n").data(), held.size() + 1) < 0);
        until([&] { return sleeps_in(writer, "wait"); });
        break;
    case Move::release_output:
        tcflow(tty, TCOON);
        waitpid(writer, nullptr, 0);
        break;
    case Move::in_setting:
        // Waiting for the lock the other job's write holds.
        until([&] { return sleeps_in(pid, "lock"); });
        break;
    case Move::take_terminal:
        tcsetpgrp(tty, getpgrp());
        say(tty, "taken back\n");
        break;
    case Move::shell_settings: {
        termios own = shell_settings(before);
        tcsetattr(tty, TCSANOW, &own);
        break;
    }
    case Move::next_line:
        if (write(keyboard, "ls\r", 3) != 3)
            _exit(2);
        break;
    case Move::restored:
        // Without a pause between looks, to act while PAUSE is still busy
        // with what it saw.
        until([&] { return !in_key_mode(tty) || stopped_or_ended(pid); }, 5000, 0);
        break;
    case Move::stopped: {
        int status = 0;
        if (!until([&] { return waitpid(pid, &status, WNOHANG | WUNTRACED) == pid; }) ||
            !WIFSTOPPED(status))
            _exit(3);
        answer_stop(status, Answer::fg);
        break;
    }
    case Move::grace:
        until([&] { return stopped_or_ended(pid); }, 200);
        break;
    case Move::sigtstp:
        kill(-pid, SIGTSTP);
        break;
    case Move::sigterm:
        kill(-pid, SIGTERM);
        break;
    case Move::sigcont:
        kill(-pid, SIGCONT);
        break;
    }
}

void Supervisor::answer_stop(int status, Answer answer) const
{
    say(tty, "stopped by signal " + std::to_string(WSTOPSIG(status)) + ", " +
                 terminal_state(tty, before) + "\n");
    if (answer == Answer::fg)
        tcsetpgrp(tty, pid);
    if (answer == Answer::kill)
        kill(-pid, SIGTERM);
    kill(-pid, SIGCONT);
}

// The wait status once PAUSE has ended, or -1 if it has not within `ms`.
// Each stop on the way is reported and answered.
int Supervisor::wait(Answer answer, int ms) const
{
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t r = waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (r == pid && WIFSTOPPED(status)) {
            answer_stop(status, answer);
        } else if (r == pid) {
            return status;
        }
        usleep(1000);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// PAUSE runs as a job of its own, as a shell would start it: a process
// group of its own, in the foreground unless the row says otherwise. Both
// sides set the group, so neither races the other.
int start_pause(bool fg, int out, const std::vector<std::string> &args = {})
{
    // Put together before the fork, so that the child only execs.
    std::vector<const char *> argv{"PAUSE"};
    for (const auto &arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (fg)
            tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        if (out >= 0)
            dup2(out, STDOUT_FILENO);
        execv(PAUSE_BIN, const_cast<char *const *>(argv.data()));
        _exit(127);
    }
    setpgid(pid, pid);
    if (fg)
        tcsetpgrp(STDIN_FILENO, pid);
    return pid;
}

// Runs inside the pseudo-terminal: starts PAUSE as the row says, with
// `args` on its command line, makes its moves, waits for it, and reports
// on the terminal how it ended, whether the terminal settings are as they
// were, and how much of its input it left.
int supervise(int keyboard, Setup setup, const std::vector<Move> &moves, Answer answer,
              const std::vector<std::string> &args = {})
{
    Supervisor s{dup(STDIN_FILENO), keyboard, {}};
    if (setup == Setup::background_tostop) {
        termios t{};
        tcgetattr(s.tty, &t);
        t.c_lflag |= TOSTOP;
        tcsetattr(s.tty, TCSANOW, &t);
    }
    tcgetattr(s.tty, &s.before);
    shrug_signals();

    int out[2] = {-1, -1};
    if (setup == Setup::output_closed && pipe2(out, O_CLOEXEC) != 0)
        return 2;
    if (setup == Setup::type_ahead) {
        // A whole line, as echo5 would have left behind it.
        int queued = 0;
        while (ioctl(s.tty, FIONREAD, &queued) == 0 && queued == 0)
            usleep(1000);
    }
    if (setup == Setup::non_blocking)
        fcntl(s.tty, F_SETFL, fcntl(s.tty, F_GETFL) | O_NONBLOCK);
    if (setup == Setup::output_held)
        s.move(Move::hold_output);

    s.pid =
        start_pause(setup != Setup::background && setup != Setup::background_tostop, out[1], args);
    if (setup == Setup::output_closed) {
        close(out[1]);
        char shown[sizeof "Press any key to continue . . . " - 1];
        ssize_t n = read(out[0], shown, sizeof shown);
        close(out[0]);
        say(s.tty, std::string(shown, n > 0 ? static_cast<size_t>(n) : 0));
    }
    for (Move m : moves)
        s.move(m);
    int status = s.wait(answer, 5000);
    tcsetpgrp(s.tty, getpgrp());
    if (setup == Setup::non_blocking)
        fcntl(s.tty, F_SETFL, fcntl(s.tty, F_GETFL) & ~O_NONBLOCK);

    say(s.tty, report(status, Stdin::terminal, s.tty, s.before));
    return 0;
}

// Runs inside the pseudo-terminal, for standard inputs that are not the
// terminal: starts PAUSE on it, waits, and reports as supervise() does.
int run_pause(Stdin in, const std::string &piped)
{
    int tty = dup(STDIN_FILENO);
    termios before{};
    tcgetattr(tty, &before);

    switch (in) {
    case Stdin::terminal:
        break;
    case Stdin::devnull:
        dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
        break;
    case Stdin::closed:
        close(STDIN_FILENO);
        break;
    case Stdin::pipe: {
        int p[2];
        if (pipe(p) != 0 || write(p[1], piped.data(), piped.size()) < 0)
            return 2;
        close(p[1]);
        dup2(p[0], STDIN_FILENO);
        close(p[0]);
        break;
    }
    }

    pid_t pid = fork();
    if (pid == 0) {
        execl(PAUSE_BIN, "PAUSE", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    say(tty, report(status, in, tty, before));
    return 0;
}

// One thing the user does: once `after` has been shown and the terminal is
// in key mode, type `bytes`.
struct Step {
    std::string after; // empty: right after the step before
    std::string bytes;
};

struct Key {
    const char *name = "";
    Setup setup = Setup::plain;
    std::vector<Move> moves;    // the supervisor's, once PAUSE has started
    Answer answer = Answer::fg; // the supervisor's to each stop
    std::vector<Step> typed;    // a moment apart
    int signal = 0;             // then sent to the terminal's process group
    std::string shown;          // all that the terminal shows
};

// A row of the table with each field named, as in
// key("Letter").after(prompt).types("x").shown(...); a field it leaves
// out keeps the default above.
class KeyRow {
public:
    explicit KeyRow(const char *name) { key_.name = name; }
    KeyRow &setup(Setup s)
    {
        key_.setup = s;
        return *this;
    }
    KeyRow &moves(std::vector<Move> m)
    {
        key_.moves = std::move(m);
        return *this;
    }
    KeyRow &answer(Answer a)
    {
        key_.answer = a;
        return *this;
    }
    // The next step waits for `text` (and key mode) before it types.
    KeyRow &after(std::string text)
    {
        key_.typed.push_back({std::move(text), ""});
        waiting_ = true;
        return *this;
    }
    // Once after() is met, or else a moment after the step before.
    KeyRow &types(std::string bytes)
    {
        if (!waiting_)
            key_.typed.push_back({"", ""});
        key_.typed.back().bytes = std::move(bytes);
        waiting_ = false;
        return *this;
    }
    KeyRow &signal(int sig)
    {
        key_.signal = sig;
        return *this;
    }
    KeyRow &shown(std::string s)
    {
        key_.shown = std::move(s);
        return *this;
    }
    operator Key() const { return key_; }

private:
    Key key_;
    bool waiting_ = false; // after() has begun a step that types nothing yet
};

KeyRow key(const char *name)
{
    return KeyRow(name);
}

// What the terminal shows when PAUSE prompts and then ends the line itself.
std::string ends(const std::string &outcome)
{
    return prompt + "\r\n" + outcome + ", terminal restored, 0 bytes left\r\n";
}

const std::string ctrl_z = "stopped by signal 20, terminal restored\r\n";

template <class T> T times(int n, const T &once)
{
    T all;
    for (int i = 0; i < n; i++)
        all.insert(all.end(), once.begin(), once.end());
    return all;
}

const Key keys[] = {
    key("Letter").after(prompt).types("x").shown(ends("exited 0")),
    key("Enter").after(prompt).types("\r").shown(ends("exited 0")),
    key("ArrowKeyIsOnePress").after(prompt).types("\x1b[A").shown(ends("exited 0")),
    key("FunctionKeyIsOnePress").after(prompt).types("\x1bOP").shown(ends("exited 0")),
    key("ArrowKeyArrivingInPieces").after(prompt).types("\x1b").types("[A").shown(ends("exited 0")),
    key("CtrlSIsAKeyNotAFreeze").after(prompt).types("\x13").shown(ends("exited 0")),
    key("TypeAheadIsNotTheKey")
        .setup(Setup::type_ahead)
        .after(prompt)
        .types("x")
        .shown("abc\r\n" + ends("exited 0")),
    key("NonBlockingTerminalIsWaitedOn")
        .setup(Setup::non_blocking)
        .after(prompt)
        .types("x")
        .shown(ends("exited 0")),
    key("CtrlC").after(prompt).types("\x03").shown(ends("killed by signal 2")),
    key("CtrlBackslash").after(prompt).types("\x1c").shown(ends("killed by signal 3")),
    key("Sigterm").after(prompt).signal(SIGTERM).shown(ends("killed by signal 15")),
    key("Sighup").after(prompt).signal(SIGHUP).shown(ends("killed by signal 1")),
    key("Sigusr1").after(prompt).signal(SIGUSR1).shown(ends("killed by signal 10")),
    key("RealTimeSignal")
        .after(prompt)
        .signal(SIGRTMIN + 1)
        .shown(ends("killed by signal " + std::to_string(SIGRTMIN + 1))),
    // The terminal is back before the line end that finds no reader.
    key("OutputReaderGoneBeforeTheKey")
        .setup(Setup::output_closed)
        .after(prompt)
        .types("x")
        .shown(prompt + "killed by signal 13, terminal restored, 0 bytes left\r\n"),
    // Stopped with the terminal as found; continued, it asks for a key again.
    key("CtrlZThenContinued")
        .after(prompt)
        .types("\x1a")
        .after("terminal restored\r\n")
        .types("x")
        .shown(prompt + ctrl_z + ends("exited 0")),
    // As dash does: the shell has the terminal again before PAUSE has
    // handled the stop, yet the shell's prompt finds the settings as they were.
    key("CtrlZAfterTheShellTookTheTerminal")
        .moves({Move::key_mode, Move::take_terminal, Move::sigtstp})
        .after("taken back\r\n" + ctrl_z + prompt)
        .types("x")
        .shown(prompt + "taken back\r\n" + ctrl_z + ends("exited 0")),
    // Each time the second arrives while the first is being handled; one
    // `fg` is enough. The moment is short, so it is tried several times.
    key("SecondCtrlZWhileTheFirstIsHandled")
        .moves(times(8, std::vector<Move>{Move::key_mode, Move::sigtstp, Move::restored,
                                          Move::sigtstp, Move::stopped}))
        .after(times(8, prompt + ctrl_z) + prompt)
        .types("x")
        .shown(times(8, prompt + ctrl_z) + ends("exited 0")),
    // Stopped while it waits to set key mode: after `fg` it prompts and
    // waits for a key all the same.
    key("CtrlZWhileKeyModeIsSet")
        .setup(Setup::output_held)
        .moves({Move::in_setting, Move::sigtstp, Move::grace, Move::release_output})
        .after(ctrl_z + prompt)
        .types("x")
        .shown(held + "\r\n" + prompt + ctrl_z + ends("exited 0")),
    // A signal while the terminal is being put back does not undo it.
    key("SigtermWhileTheSettingsArePutBack")
        .moves({Move::key_mode, Move::hold_output, Move::key_read, Move::in_setting, Move::sigterm,
                Move::grace, Move::release_output})
        .after(prompt)
        .types("x")
        .shown(prompt + held + "\r\n\r\nkilled by signal 15, terminal restored, 0 bytes left\r\n"),
    key("CtrlZWhileTheSettingsArePutBack")
        .moves({Move::key_mode, Move::hold_output, Move::key_read, Move::in_setting, Move::sigtstp,
                Move::grace, Move::release_output})
        .after(prompt)
        .types("x")
        .shown(prompt + held + "\r\n\r\nexited 0, terminal restored, 0 bytes left\r\n"),
    // Ctrl-Z right after the key: after `fg` the earlier key no longer
    // counts; it prompts again and waits for a new one.
    key("CtrlZWhileTheKeyIsDrained")
        .moves({Move::key_mode, Move::key_read, Move::sigtstp})
        .after(prompt)
        .types("x")
        .after(ctrl_z + prompt)
        .types("y")
        .shown(prompt + ctrl_z + ends("exited 0")),
    // Stopped for the terminal before it shows anything; `kill %1` ends it
    // without touching the terminal.
    key("BackgroundThenSigterm")
        .setup(Setup::background)
        .answer(Answer::kill)
        .shown("stopped by signal 21, terminal restored\r\n"
               "killed by signal 15, terminal restored, 0 bytes left\r\n"),
    // Nothing is written from the background, so `tostop` does not stop it
    // a second time: one `fg` and it waits for the key.
    key("BackgroundWithTostopNeedsOneFg")
        .setup(Setup::background_tostop)
        .after("stopped by signal 21, terminal restored\r\n" + prompt)
        .types("x")
        .shown("stopped by signal 21, terminal restored\r\n" + ends("exited 0")),
    // Ends at once, puts back the settings it had set, writes nothing more
    // and does not take the key typed next.
    key("EndsWhenItsRunLosesTheTerminal")
        .moves({Move::key_mode, Move::take_terminal, Move::next_line})
        .answer(Answer::cont)
        .shown(prompt + "taken back\r\nexited 0, terminal restored, 3 bytes left\r\n"),
    // The shell that took the terminal has put its own settings on: they
    // are its to keep.
    key("LeavesTheSettingsTheShellPutOn")
        .moves({Move::key_mode, Move::take_terminal, Move::shell_settings})
        .answer(Answer::cont)
        .shown(prompt + "taken back\r\nexited 0, terminal as the shell set it, 0 bytes left\r\n"),
    // A continue does not make it wait again once the terminal is lost.
    key("ContinuedAfterItsRunLostTheTerminal")
        .moves({Move::key_mode, Move::take_terminal, Move::sigcont})
        .answer(Answer::cont)
        .shown(prompt + "taken back\r\nexited 0, terminal restored, 0 bytes left\r\n"),
    // Lost while it drops the rest of the key: no read from the background,
    // no line end on the new owner's screen, the next command line left.
    key("TerminalTakenWhileTheKeyIsDrained")
        .moves({Move::key_mode, Move::key_read, Move::take_terminal, Move::next_line})
        .answer(Answer::cont)
        .after(prompt)
        .types("x")
        .shown(prompt + "taken back\r\nexited 0, terminal restored, 3 bytes left\r\n"),
};

void PrintTo(const Key &k, std::ostream *os)
{
    *os << k.name;
}

// An emulator says so on the terminal when the program it runs dies of a
// signal; that line is the emulator's, not PAUSE's.
std::string without_emulator_notes(const std::string &s)
{
    const std::string note = "qemu: uncaught target signal ";
    std::string out;
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find('\n', at);
        end = end == std::string::npos ? s.size() : end + 1;
        if (s.compare(at, note.size(), note) != 0)
            out += s.substr(at, end - at);
        at = end;
    }
    return out;
}

class InTerminal : public ::testing::TestWithParam<Key> {};

TEST_P(InTerminal, OneKeyOrSignalEndsItAndTheTerminalIsRestored)
{
    const Key &k = GetParam();
#ifdef ECHO5_EMULATED
    // The emulator hands a real-time signal from outside to the program
    // under another number.
    if (k.signal >= SIGRTMIN)
        GTEST_SKIP() << "real-time signals are renumbered under emulation";
#endif
    Child c = Child::in_pty_with_keyboard(
        [&k](int keyboard) { return supervise(keyboard, k.setup, k.moves, k.answer); });
    if (k.setup == Setup::type_ahead)
        c.write(type_ahead);
    for (const auto &step : k.typed) {
        if (!step.after.empty())
            c.read_until(step.after);
        if (!step.after.empty()) {
            ASSERT_TRUE(c.wait_for_key_mode()) << c.output();
            // Still waiting a moment later: nothing before this key ended it.
            std::this_thread::sleep_for(100ms);
            ASSERT_TRUE(c.wait_for_key_mode(1ms)) << "stopped waiting: " << c.output();
        }
        c.write(step.bytes);
        std::this_thread::sleep_for(20ms);
    }
    if (k.signal)
        c.signal_foreground(k.signal);
    EXPECT_EQ(describe(c.wait()), "exited 0");
    // No echo of the key, the line ended, nothing left for the shell.
    EXPECT_EQ(without_emulator_notes(c.read_all(2s)), k.shown);
}

INSTANTIATE_TEST_SUITE_P(Pause, InTerminal, ::testing::ValuesIn(keys),
                         [](const auto &info) { return std::string(info.param.name); });

struct NoKeyboard {
    const char *name = "";
    Stdin in = Stdin::devnull;
    std::string piped; // what a pipe holds
    size_t left = 0;   // how much of it PAUSE leaves
};

// A row of the table with each field named, as KeyRow does for keys[].
class NoKeyboardRow {
public:
    explicit NoKeyboardRow(const char *name) { row_.name = name; }
    NoKeyboardRow &in(Stdin in)
    {
        row_.in = in;
        return *this;
    }
    NoKeyboardRow &piped(std::string bytes)
    {
        row_.piped = std::move(bytes);
        return *this;
    }
    NoKeyboardRow &left(size_t n)
    {
        row_.left = n;
        return *this;
    }
    operator NoKeyboard() const { return row_; }

private:
    NoKeyboard row_;
};

NoKeyboardRow no_keyboard_row(const char *name)
{
    return NoKeyboardRow(name);
}

const NoKeyboard no_keyboard[] = {
    no_keyboard_row("DevNull").in(Stdin::devnull).left(0),
    no_keyboard_row("Closed").in(Stdin::closed).left(0),
    no_keyboard_row("EmptyPipe").in(Stdin::pipe).piped("").left(0),
    no_keyboard_row("PipeGivesUpOneByteOnly").in(Stdin::pipe).piped("xyz").left(2),
};

void PrintTo(const NoKeyboard &n, std::ostream *os)
{
    *os << n.name;
}

class NotATerminal : public ::testing::TestWithParam<NoKeyboard> {};

TEST_P(NotATerminal, ReturnsAtOnceWithoutAKey)
{
    const NoKeyboard &n = GetParam();
    Child c = Child::in_pty([&n] { return run_pause(n.in, n.piped); });
    EXPECT_EQ(describe(c.wait(3s)), "exited 0");
    EXPECT_EQ(c.read_all(2s), prompt + "\r\nexited 0, terminal restored, " +
                                  std::to_string(n.left) + " bytes left\r\n");
}

INSTANTIATE_TEST_SUITE_P(Pause, NotATerminal, ::testing::ValuesIn(no_keyboard),
                         [](const auto &info) { return std::string(info.param.name); });

// What PAUSE answers when asked about itself, told by what it must say
// rather than word for word.
struct Reply {
    const char *what; // in a failure
    bool (*fits)(const std::string &text);
};

bool has(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

// What it is for, that it waits for one key and that system("PAUSE")
// finds it on PATH, in whole lines.
const Reply usage = {"a usage text", [](const std::string &text) {
                         return text.rfind("Usage: PAUSE", 0) == 0 && has(text, "one key") &&
                                has(text, "system(\"PAUSE\")") && has(text, "PATH") &&
                                text.back() == '\n';
                     }};
const Reply version = {"the version", [](const std::string &text) {
                           return std::regex_match(
                               text, std::regex(R"(PAUSE \(echo5\) [0-9]+\.[0-9]+\.[0-9]+\n)"));
                       }};

struct Asked {
    const char *name = "";
    std::vector<std::string> args; // after PAUSE's name
    Stdin in = Stdin::terminal;    // or a pipe, left open and empty
    const Reply *reply = nullptr;  // none: it prompts and waits as usual
};

// A row of the table with each field named, as KeyRow does for keys[].
class AskedRow {
public:
    explicit AskedRow(const char *name) { row_.name = name; }
    AskedRow &args(std::vector<std::string> args)
    {
        row_.args = std::move(args);
        return *this;
    }
    AskedRow &in(Stdin in)
    {
        row_.in = in;
        return *this;
    }
    AskedRow &replies(const Reply &reply)
    {
        row_.reply = &reply;
        return *this;
    }
    AskedRow &waits()
    {
        row_.reply = nullptr;
        return *this;
    }
    operator Asked() const { return row_; }

private:
    Asked row_;
};

AskedRow asked_row(const char *name)
{
    return AskedRow(name);
}

// Asked about itself, it answers and ends at once, terminal or not: it
// neither waits nor reads, and leaves the terminal alone. Any other
// argument is ignored, as the Windows command interpreter's PAUSE ignores
// it. Only the first argument is looked at.
const Asked asked[] = {
    asked_row("HelpOnATerminal").args({"--help"}).in(Stdin::terminal).replies(usage),
    asked_row("HelpFromAPipe").args({"--help"}).in(Stdin::pipe).replies(usage),
    asked_row("SlashQuestionMarkOnATerminal").args({"/?"}).in(Stdin::terminal).replies(usage),
    asked_row("SlashQuestionMarkFromAPipe").args({"/?"}).in(Stdin::pipe).replies(usage),
    asked_row("VersionOnATerminal").args({"--version"}).in(Stdin::terminal).replies(version),
    asked_row("VersionFromAPipe").args({"--version"}).in(Stdin::pipe).replies(version),
    asked_row("OtherArgumentIgnoredOnATerminal").args({"x"}).in(Stdin::terminal).waits(),
    asked_row("OtherArgumentIgnoredFromAPipe").args({"--bogus"}).in(Stdin::pipe).waits(),
    asked_row("OnlyTheFirstArgumentIsLookedAt").args({"x", "--help"}).in(Stdin::terminal).waits(),
};

void PrintTo(const Asked &a, std::ostream *os)
{
    *os << a.name;
}

// On the terminal, after a line of type-ahead: an answer leaves it for the
// shell, where key mode would have flushed it. A PAUSE that waits gets a
// key once it has waited a moment. Returns all that PAUSE wrote, its line
// ends as it wrote them.
std::string written_on_terminal(const Asked &a)
{
    Child c = Child::in_pty_with_keyboard([&a](int keyboard) {
        return supervise(keyboard, Setup::type_ahead, {}, Answer::fg, a.args);
    });
    c.write(type_ahead);
    if (!a.reply) {
        c.read_until(prompt);
        EXPECT_TRUE(c.wait_for_key_mode()) << c.output();
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(c.wait_for_key_mode(1ms)) << "stopped waiting: " << c.output();
        c.write("x");
    }
    EXPECT_EQ(describe(c.wait()), "exited 0");
    const std::string echo = "abc\r\n";
    const std::string report =
        "exited 0, terminal restored, " + std::string(a.reply ? "4" : "0") + " bytes left\r\n";
    std::string out = c.read_all(2s);
    if (out.rfind(echo, 0) != 0 || out.size() < echo.size() + report.size() ||
        out.compare(out.size() - report.size(), report.size(), report) != 0) {
        ADD_FAILURE() << "not " << report << "after the type-ahead's echo:\n" << out;
        return out;
    }
    out = out.substr(echo.size(), out.size() - echo.size() - report.size());
    for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at))
        out.erase(at, 1);
    return out;
}

// On a pipe that stays open and empty, so a PAUSE that waited would be
// seen to; one that waits gets a byte once it has waited a moment.
std::string written_from_pipe(const Asked &a)
{
    std::vector<std::string> argv{PAUSE_BIN};
    argv.insert(argv.end(), a.args.begin(), a.args.end());
    Child c = Child::spawn(argv, Input::pipe);
    if (!a.reply) {
        c.read_until(prompt);
        std::this_thread::sleep_for(100ms);
        // A byte for a PAUSE that has gone would be SIGPIPE to the tests.
        if (stopped_or_ended(c.pid()))
            ADD_FAILURE() << "did not wait: " << c.output();
        else
            c.write("x");
    }
    EXPECT_EQ(describe(c.wait(3s)), "exited 0");
    return c.read_all(2s);
}

class Arguments : public ::testing::TestWithParam<Asked> {};

TEST_P(Arguments, AnsweredAtOnceOrIgnored)
{
    const Asked &a = GetParam();
    std::string written = a.in == Stdin::terminal ? written_on_terminal(a) : written_from_pipe(a);
    if (a.reply)
        EXPECT_TRUE(a.reply->fits(written)) << "not " << a.reply->what << ":\n" << written;
    else
        EXPECT_EQ(written, prompt + "\n");
}

INSTANTIATE_TEST_SUITE_P(Pause, Arguments, ::testing::ValuesIn(asked),
                         [](const auto &info) { return std::string(info.param.name); });

// A script that asks can tell when the answer was lost.
TEST(PauseAnswer, FailsWhenItCannotBeWritten)
{
    for (const char *arg : {"--help", "--version"}) {
        Child c = Child::in_pty([arg]() -> int {
            int full = open("/dev/full", O_WRONLY);
            if (full < 0 || dup2(full, STDOUT_FILENO) < 0)
                return 126;
            execl(PAUSE_BIN, "PAUSE", arg, static_cast<char *>(nullptr));
            return 127;
        });
        EXPECT_EQ(describe(c.wait(3s)), "exited 1") << arg;
    }
}

// The stress test: many short runs, each a random storm of what a user, a
// shell and the system can do to PAUSE, each with the rules every run must
// keep. One run's storm follows from its seed alone.
struct Storm {
    pid_t pid;
    int tty;
    int keyboard;
    termios before;
    std::mt19937 random;
    std::string done;                          // the storm so far, to replay by eye
    std::string broken;                        // the first rule broken, if any
    int status = -1;                           // once PAUSE has ended
    std::set<std::string> endings{"exited 0"}; // those the signals sent allow
    bool non_blocking = false;

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    void rule(bool kept, const std::string &what)
    {
        if (!kept && broken.empty())
            broken = what;
    }
    void signal(int sig)
    {
        if (sig != SIGTSTP && sig != SIGCONT && sig != SIGWINCH && sig != SIGCHLD)
            endings.insert("killed by signal " + std::to_string(sig));
        kill(-pid, sig);
    }
    void fg()
    {
        tcsetpgrp(tty, pid);
        kill(-pid, SIGCONT);
    }
    // Looks at PAUSE for `ms`: a stop for the terminal or by Ctrl-Z must find
    // the settings as they were, and is answered with `fg`.
    void watch(int ms)
    {
        until(
            [&] {
                int st = 0;
                if (status != -1 || waitpid(pid, &st, WNOHANG | WUNTRACED) != pid)
                    return status != -1;
                if (!WIFSTOPPED(st)) {
                    status = st;
                    return true;
                }
                if (WSTOPSIG(st) != SIGSTOP)
                    rule(terminal_state(tty, before) == "terminal restored",
                         "stopped by signal " + std::to_string(WSTOPSIG(st)) +
                             " with the terminal changed");
                fg();
                return false;
            },
            ms);
    }
    void type(const char *bytes)
    {
        if (write(keyboard, bytes, std::strlen(bytes)) < 0)
            _exit(2);
    }
};

struct Gust {
    const char *name;
    void (*act)(Storm &);
};

const Gust gusts[] = {
    {"key", [](Storm &s) { s.type("x"); }},
    {"arrow", [](Storm &s) { s.type("\x1b[A"); }},
    {"arrow-in-pieces",
     [](Storm &s) {
         s.type("\x1b");
         s.watch(5);
         s.type("[A");
     }},
    {"ctrl-z", [](Storm &s) { s.signal(SIGTSTP); }},
    {"ctrl-z-twice",
     [](Storm &s) {
         s.signal(SIGTSTP);
         s.signal(SIGTSTP);
     }},
    {"ctrl-z-after-the-shell-took-it",
     [](Storm &s) {
         tcsetpgrp(s.tty, getpgrp());
         s.signal(SIGTSTP);
     }},
    {"sigstop",
     [](Storm &s) {
         kill(-s.pid, SIGSTOP);
         s.watch(20);
     }},
    {"sigcont", [](Storm &s) { s.signal(SIGCONT); }},
    {"terminal-taken-and-given-back",
     [](Storm &s) {
         tcsetpgrp(s.tty, getpgrp());
         usleep(static_cast<useconds_t>(s.below(30000)));
         tcsetpgrp(s.tty, s.pid);
     }},
    {"sigwinch", [](Storm &s) { s.signal(SIGWINCH); }},
    {"sigchld", [](Storm &s) { s.signal(SIGCHLD); }},
    {"non-blocking-toggled",
     [](Storm &s) {
         s.non_blocking = !s.non_blocking;
         int flags = fcntl(s.tty, F_GETFL);
         fcntl(s.tty, F_SETFL, s.non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
     }},
    {"fatal-signal",
     [](Storm &s) {
         const int fatal[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGQUIT, SIGALRM};
         s.signal(fatal[s.below(6)]);
     }},
#ifndef ECHO5_EMULATED
    // Under emulation a real-time signal from outside arrives renumbered.
    {"real-time-signal", [](Storm &s) { s.signal(SIGRTMIN + 2); }},
#endif
};

// One run: PAUSE started in the foreground or not, a storm of gusts, then
// the terminal given to it and a key typed once it waits for one.
std::string storm_once(int tty, int keyboard, const termios &before, unsigned seed)
{
    Storm s{-1, tty, keyboard, before, std::mt19937(seed), {}, {}};
    bool fg = s.below(5) != 0;
    s.done = fg ? "foreground" : "background";
    s.pid = start_pause(fg, -1);
    for (int n = 1 + s.below(6); n > 0 && s.status == -1; n--) {
        s.watch(s.below(15));
        const Gust &g = gusts[s.below(sizeof gusts / sizeof gusts[0])];
        s.done += std::string(", ") + g.name;
        g.act(s);
    }
    s.watch(30);
    bool typed = false;
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (s.status == -1 && std::chrono::steady_clock::now() < deadline) {
        if (tcgetpgrp(tty) != s.pid)
            s.fg();
        if (!typed && in_key_mode(tty)) {
            s.type("k");
            typed = true;
        }
        s.watch(5);
    }
    if (s.status == -1) {
        s.rule(false, "still running 3 s after the storm");
        kill(-s.pid, SIGKILL);
        waitpid(s.pid, nullptr, 0);
    }
    tcsetpgrp(tty, getpgrp());
    s.rule(s.status == -1 || s.endings.count(describe(s.status)) == 1, describe(s.status));
    s.rule(terminal_state(tty, before) == "terminal restored", "terminal changed at the end");
    s.rule(kill(-s.pid, 0) != 0, "a process of the job is left");
    fcntl(tty, F_SETFL, fcntl(tty, F_GETFL) & ~O_NONBLOCK);
    tcsetattr(tty, TCSAFLUSH, &before);
    return s.broken.empty() ? "" : s.done + ": " + s.broken;
}

// Runs inside the pseudo-terminal: the runs one after another, a line for
// each that broke a rule, then a count.
int storm(int keyboard, unsigned seed, int runs)
{
    int tty = dup(STDIN_FILENO);
    termios before{};
    tcgetattr(tty, &before);
    shrug_signals();
    for (int i = 0; i < runs; i++) {
        std::string broken = storm_once(tty, keyboard, before, seed + static_cast<unsigned>(i));
        if (!broken.empty())
            say(tty, "\nbroken: seed " + std::to_string(seed + static_cast<unsigned>(i)) + ": " +
                         broken + "\n");
    }
    say(tty, "\nstorm over\n");
    return 0;
}

TEST(PauseStress, EveryStormEndsWithTheTerminalAsFound)
{
    // ECHO5_STRESS_SEED replays a failure: the run with that seed comes first.
    const char *given = std::getenv("ECHO5_STRESS_SEED");
    unsigned seed =
        given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
#ifdef ECHO5_EMULATED
    const int runs = 20;
#else
    const int runs = 40;
#endif
    Child c =
        Child::in_pty_with_keyboard([=](int keyboard) { return storm(keyboard, seed, runs); });
    std::string out = strip_csi(c.read_until("storm over", 120s));
    EXPECT_EQ(describe(c.wait()), "exited 0");
    std::string broken;
    for (size_t at = out.find("broken: "); at != std::string::npos;
         at = out.find("broken: ", at + 1))
        broken += out.substr(at, out.find('\n', at) - at) + "\n";
    EXPECT_EQ(broken, "") << "replay with ECHO5_STRESS_SEED=" << seed;
    EXPECT_NE(out.find("storm over"), std::string::npos)
        << "replay with ECHO5_STRESS_SEED=" << seed;
}

} // namespace
