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
#include <csignal>
#include <cstring>
#include <initializer_list>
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

// "terminal restored" when the terminal's settings are now `before`.
std::string terminal_state(int tty, const termios &before)
{
    termios now{};
    tcgetattr(tty, &now);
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

// How the supervisor sets PAUSE up before it starts, and drives it after.
enum class Setup {
    plain,            // a foreground job, with nothing else going on
    type_ahead,       // a line already waits on the terminal when it starts
    non_blocking,     // the terminal left O_NONBLOCK
    output_closed,    // stdout a pipe whose reader goes away after the prompt
    background,       // its own process group, not the foreground; then SIGTERM
    loses_foreground, // its own foreground group, until the terminal is taken back
};

const std::string type_ahead = "abc\r";

// Signals meant for PAUSE may reach the supervisor too. These are
// handlers, not SIG_IGN, so PAUSE starts with the default actions.
void shrug_signals()
{
    struct sigaction shrug {};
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
    for (int i = 0; i < 2500; i++) {
        if (tcgetattr(tty, &t) == 0 && !(t.c_lflag & ECHO))
            return true;
        usleep(2000);
    }
    return false;
}

void say(int tty, const std::string &s)
{
    if (write(tty, s.data(), s.size()) < 0)
        _exit(2);
}

// The wait status once PAUSE has ended, or -1 if it has not within `ms`.
// Each stop on the way is reported and answered as a shell would: continued
// in the foreground, or, for a job in the background, `kill %1`.
int wait_pause(pid_t pid, Setup setup, int tty, const termios &before, int ms)
{
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t r = waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (r == pid && WIFSTOPPED(status)) {
            say(tty, "stopped by signal " + std::to_string(WSTOPSIG(status)) + ", " +
                         terminal_state(tty, before) + "\n");
            if (setup == Setup::background)
                kill(-pid, SIGTERM);
            kill(-pid, SIGCONT);
        } else if (r == pid) {
            return status;
        }
        usleep(1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// PAUSE runs as a job of its own, as a shell would start it: a process
// group of its own, in the foreground unless the row says otherwise. Both
// sides set the group, so neither races the other.
int start_pause(Setup setup, int out)
{
    bool fg = setup != Setup::background;
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (fg)
            tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        if (out >= 0)
            dup2(out, STDOUT_FILENO);
        execl(PAUSE_BIN, "PAUSE", static_cast<char *>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    if (fg)
        tcsetpgrp(STDIN_FILENO, pid);
    return pid;
}

// Runs inside the pseudo-terminal: starts PAUSE as the row says, waits for
// it, and reports on the terminal how it ended, whether the terminal
// settings are as they were, and how much of its input it left.
int supervise(Setup setup)
{
    int tty = dup(STDIN_FILENO);
    termios before{};
    tcgetattr(tty, &before);
    shrug_signals();

    int out[2] = {-1, -1};
    if (setup == Setup::output_closed && pipe2(out, O_CLOEXEC) != 0)
        return 2;
    if (setup == Setup::type_ahead) {
        // A whole line, as echo5 would have left behind it.
        int queued = 0;
        while (ioctl(tty, FIONREAD, &queued) == 0 && queued == 0)
            usleep(1000);
    }
    if (setup == Setup::non_blocking)
        fcntl(tty, F_SETFL, fcntl(tty, F_GETFL) | O_NONBLOCK);

    pid_t pid = start_pause(setup, out[1]);
    if (setup == Setup::output_closed) {
        close(out[1]);
        char shown[sizeof "Press any key to continue . . . " - 1];
        ssize_t n = read(out[0], shown, sizeof shown);
        close(out[0]);
        say(tty, std::string(shown, n > 0 ? static_cast<size_t>(n) : 0));
    }
    int status;
    if (setup == Setup::loses_foreground) {
        if (!in_key_mode(tty))
            return 2;
        // As a shell does when the job it ran has ended.
        tcsetpgrp(tty, getpgrp());
        say(tty, "taken back\n");
        status = wait_pause(pid, setup, tty, before, 500);
    } else {
        status = wait_pause(pid, setup, tty, before, 5000);
    }
    tcsetpgrp(tty, getpgrp());
    if (setup == Setup::non_blocking)
        fcntl(tty, F_SETFL, fcntl(tty, F_GETFL) & ~O_NONBLOCK);

    say(tty, report(status, Stdin::terminal, tty, before));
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
    const char *after; // nullptr: right after the step before
    std::string bytes;
    bool check_waiting = true;
};

struct Key {
    const char *name;
    Setup setup;
    std::vector<Step> typed; // a moment apart
    int signal;              // then sent to the terminal's process group
    std::string shown;       // all that the terminal shows after the prompt
};

// What the terminal shows after the prompt when PAUSE ends the line itself.
std::string ends(const std::string &outcome)
{
    return prompt + "\r\n" + outcome + ", terminal restored, 0 bytes left\r\n";
}

const Key keys[] = {
    {"Letter", Setup::plain, {{prompt.c_str(), "x"}}, 0, ends("exited 0")},
    {"Enter", Setup::plain, {{prompt.c_str(), "\r"}}, 0, ends("exited 0")},
    {"ArrowKeyIsOnePress", Setup::plain, {{prompt.c_str(), "\x1b[A"}}, 0, ends("exited 0")},
    {"FunctionKeyIsOnePress", Setup::plain, {{prompt.c_str(), "\x1bOP"}}, 0, ends("exited 0")},
    {"ArrowKeyArrivingInPieces",
     Setup::plain,
     {{prompt.c_str(), "\x1b"}, {nullptr, "[A"}},
     0,
     ends("exited 0")},
    {"CtrlSIsAKeyNotAFreeze", Setup::plain, {{prompt.c_str(), "\x13"}}, 0, ends("exited 0")},
    {"TypeAheadIsNotTheKey", Setup::type_ahead, {{prompt.c_str(), "x"}}, 0, ends("exited 0")},
    {"NonBlockingTerminalIsWaitedOn",
     Setup::non_blocking,
     {{prompt.c_str(), "x"}},
     0,
     ends("exited 0")},
    {"CtrlC", Setup::plain, {{prompt.c_str(), "\x03"}}, 0, ends("killed by signal 2")},
    {"CtrlBackslash", Setup::plain, {{prompt.c_str(), "\x1c"}}, 0, ends("killed by signal 3")},
    {"Sigterm", Setup::plain, {{prompt.c_str(), ""}}, SIGTERM, ends("killed by signal 15")},
    {"Sighup", Setup::plain, {{prompt.c_str(), ""}}, SIGHUP, ends("killed by signal 1")},
    {"Sigusr1", Setup::plain, {{prompt.c_str(), ""}}, SIGUSR1, ends("killed by signal 10")},
    // The terminal is back before the line end that finds no reader.
    {"OutputReaderGoneBeforeTheKey",
     Setup::output_closed,
     {{prompt.c_str(), "x"}},
     0,
     prompt + "killed by signal 13, terminal restored, 0 bytes left\r\n"},
    // Stopped with the terminal as found; continued, it asks for a key again.
    {"CtrlZThenContinued",
     Setup::plain,
     {{prompt.c_str(), "\x1a"}, {"terminal restored\r\n", "x"}},
     0,
     prompt + "stopped by signal 20, terminal restored\r\n" + ends("exited 0")},
    // Stopped for the terminal before it shows anything; `kill %1` ends it
    // without touching the terminal.
    {"BackgroundThenSigterm",
     Setup::background,
     {},
     0,
     "stopped by signal 21, terminal restored\r\n"
     "killed by signal 15, terminal restored, 0 bytes left\r\n"},
    // Ends at once, puts back the settings it had set, writes nothing more
    // and does not take the key typed next.
    {"EndsWhenItsRunLosesTheTerminal",
     Setup::loses_foreground,
     {{"taken back\r\n", "x", false}},
     0,
     prompt + "taken back\r\nexited 0, terminal restored, 1 bytes left\r\n"},
};

void PrintTo(const Key &k, std::ostream *os)
{
    *os << k.name;
}

class InTerminal : public ::testing::TestWithParam<Key> {};

TEST_P(InTerminal, OneKeyOrSignalEndsItAndTheTerminalIsRestored)
{
    const Key &k = GetParam();
    Child c = Child::in_pty([&k] { return supervise(k.setup); });
    if (k.setup == Setup::type_ahead)
        c.write(type_ahead);
    for (const auto &step : k.typed) {
        if (step.after)
            c.read_until(step.after);
        if (step.after && step.check_waiting) {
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
    std::string echoed = k.setup == Setup::type_ahead ? "abc\r\n" : "";
    EXPECT_EQ(c.read_all(2s), echoed + k.shown);
}

INSTANTIATE_TEST_SUITE_P(Pause, InTerminal, ::testing::ValuesIn(keys),
                         [](const auto &info) { return std::string(info.param.name); });

struct NoKeyboard {
    const char *name;
    Stdin in;
    std::string piped;
    size_t left;
};

const NoKeyboard no_keyboard[] = {
    {"DevNull", Stdin::devnull, "", 0},
    {"Closed", Stdin::closed, "", 0},
    {"EmptyPipe", Stdin::pipe, "", 0},
    {"PipeGivesUpOneByteOnly", Stdin::pipe, "xyz", 2},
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

} // namespace
