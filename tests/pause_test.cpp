// The PAUSE stand-in in a pseudo-terminal, as a user meets it.

#include "child.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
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
        // Bytes without a line end only show outside line mode.
        peek.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        peek.c_cc[VMIN] = 0;
        peek.c_cc[VTIME] = 2;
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

// Runs inside the pseudo-terminal: starts PAUSE, waits for it, and reports on
// the terminal how it ended, whether the terminal settings are as they were,
// and how much of its input it left.
int run_pause(Stdin in, const std::string &piped)
{
    int tty = dup(STDIN_FILENO);
    termios before{};
    tcgetattr(tty, &before);

    // Keys and signals meant for PAUSE reach this whole process group.
    struct sigaction shrug {};
    shrug.sa_handler = [](int) {};
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
        sigaction(sig, &shrug, nullptr);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);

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
    termios after{};
    tcgetattr(tty, &after);
    std::string report =
        describe(status) +
        (same_settings(before, after) ? ", terminal restored, " : ", terminal changed, ") +
        std::to_string(bytes_left(in, tty, before)) + " bytes left\n";
    return write(tty, report.data(), report.size()) < 0;
}

struct Key {
    const char *name;
    std::vector<std::string> typed; // written one after another, a moment apart
    int signal;                     // sent to the terminal's process group
    const char *outcome;
};

const Key keys[] = {
    {"Letter", {"x"}, 0, "exited 0"},
    {"Enter", {"\r"}, 0, "exited 0"},
    {"ArrowKeyIsOnePress", {"\x1b[A"}, 0, "exited 0"},
    {"FunctionKeyIsOnePress", {"\x1bOP"}, 0, "exited 0"},
    {"ArrowKeyArrivingInPieces", {"\x1b", "[A"}, 0, "exited 0"},
    {"CtrlC", {"\x03"}, 0, "killed by signal 2"},
    {"CtrlBackslash", {"\x1c"}, 0, "killed by signal 3"},
    {"Sigterm", {}, SIGTERM, "killed by signal 15"},
    {"Sighup", {}, SIGHUP, "killed by signal 1"},
};

void PrintTo(const Key &k, std::ostream *os)
{
    *os << k.name;
}

class InTerminal : public ::testing::TestWithParam<Key> {};

TEST_P(InTerminal, OneKeyOrSignalEndsItAndTheTerminalIsRestored)
{
    const Key &k = GetParam();
    Child c = Child::in_pty([] { return run_pause(Stdin::terminal, ""); });
    c.read_until(prompt);
    ASSERT_TRUE(c.wait_for_key_mode()) << c.output();
    for (const auto &bytes : k.typed) {
        c.write(bytes);
        std::this_thread::sleep_for(20ms);
    }
    if (k.signal)
        kill(-c.pid(), k.signal);
    EXPECT_EQ(describe(c.wait()), "exited 0");
    // No echo of the key, the line ended, nothing left for the shell.
    EXPECT_EQ(c.read_all(2s),
              prompt + "\r\n" + k.outcome + ", terminal restored, 0 bytes left\r\n");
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
