#include "supervisor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace {

bool same_settings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The settings a shell puts on when it takes the terminal back: its own,
// told apart from those found by one flag.
termios shells_own_settings(const termios &before)
{
    termios own = before;
    own.c_lflag ^= ECHOCTL;
    return own;
}

std::string terminal_state(int tty, const termios &before)
{
    termios now{};
    tcgetattr(tty, &now);
    if (same_settings(shells_own_settings(before), now))
        return terminal_shell_set;
    return same_settings(before, now) ? terminal_restored : "terminal changed";
}

// Whatever PAUSE left unread on its standard input.
size_t bytes_left(Input in, int tty, const termios &settings)
{
    termios peek = settings;
    if (in == Input::terminal) {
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

// The line the supervisor writes once PAUSE has ended. The settings are
// read before bytes_left(), which puts back `before` itself.
std::string report(int status, Input in, int tty, const termios &before)
{
    std::string state = terminal_state(tty, before);
    return reported(describe(status), state, bytes_left(in, tty, before));
}

// Set when SIGTTIN reaches the supervisor: in an orphaned job, PAUSE's
// group is its own.
volatile sig_atomic_t ttin_seen = 0;

// Signals meant for PAUSE may reach the supervisor too. These are
// handlers, not SIG_IGN, so PAUSE starts with the default actions.
void shrug_signals()
{
    struct sigaction shrug = {};
    shrug.sa_handler = [](int) {};
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGTSTP})
        sigaction(sig, &shrug, nullptr);
    struct sigaction note_ttin = {};
    note_ttin.sa_handler = [](int) { ttin_seen = 1; };
    sigaction(SIGTTIN, &note_ttin, nullptr);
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

// A whole line waits to be read.
bool line_waiting(int tty)
{
    int queued = 0;
    return ioctl(tty, FIONREAD, &queued) == 0 && queued > 0;
}

// A line that cannot be written has nowhere to be reported; the shown
// text the row compares then lacks it.
void say(int tty, const std::string &s)
{
    if (write(tty, s.data(), s.size()) < 0)
        return;
}

// How the supervisor's line naming a failed step begins, for the test's
// side of the terminal to find.
const std::string step_failed = "supervisor failed at ";

std::string within(std::chrono::milliseconds ms)
{
    return " within " + std::to_string(ms.count()) + " ms";
}

// Waits until `done` or the time is up, looking every `nap` microseconds.
template <class F> bool until(F done, std::chrono::milliseconds limit, useconds_t nap = 1000)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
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

// A file of /proc about the process; empty once it has gone. A stream
// would throw when the process ends while it reads (ESRCH), and a throw
// would end the supervisor inside the test's own code.
std::string proc(pid_t pid, const char *file)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/" + file;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    if (fd >= 0)
        close(fd);
    return text;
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

// A process of the group that has not ended. One that has ended but is
// not reaped yet does not count: a sanitizer's tracer at exit is PAUSE's
// own child, and once PAUSE is gone it waits for the system's first
// process, which may take its time.
bool runs_in_group(pid_t group)
{
    DIR *all = opendir("/proc");
    bool found = false;
    while (all && !found) {
        const dirent *entry = readdir(all);
        if (!entry)
            break;
        char *end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        // After the name in parentheses, which may hold anything.
        std::string stat = proc(static_cast<pid_t>(pid), "stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        char state = 'X';
        pid_t parent = 0;
        pid_t pgrp = 0;
        found = fields >> state >> parent >> pgrp && pgrp == group && state != 'Z' && state != 'X';
    }
    if (all)
        closedir(all);
    return found;
}

// The process's state, as /proc/PID/stat gives it (proc(5)): 'S' asleep
// in a wait a signal can end, 'T' stopped, 'Z' ended; '?' once it has gone.
// An emulator's is that of the thread that runs the program.
char process_state(pid_t pid)
{
    std::string stat = proc(pid, "stat");
    size_t name_end = stat.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
}

// Asleep in ioctl(0, TCSETSF, ...): setting its terminal's mode with a
// flush, as tcsetattr(TCSAFLUSH) does. While a process is blocked in a
// call, /proc/PID/syscall (proc(5)) gives the call's number and arguments;
// the number depends on the system call table, 32-bit or not, but the
// arguments do not, and an emulator makes the same call to the kernel
// itself. `seen` is what the file said, for a failure.
bool setting_the_terminal(pid_t pid, std::string &seen)
{
    seen = proc(pid, "syscall");
    std::istringstream fields(seen);
    std::string number;
    unsigned long fd = 1;
    unsigned long request = 0;
    return fields >> number >> std::hex >> fd >> request && number != "running" && number != "-1" &&
           fd == 0 && request == TCSETSF;
}

std::string replaced(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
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

// Runs inside the pseudo-terminal: starts PAUSE as the row says, with
// `args` on its command line, makes its moves, waits for it, and reports
// on the terminal how it ended, whether the terminal settings are as they
// were, and how much of its input it left.
int supervise(int keyboard, const OnTerminal &row, const std::vector<std::string> &args)
{
    Supervisor s;
    s.tty = dup(STDIN_FILENO);
    s.keyboard = keyboard;
    s.answer = row.answer;
    if (row.setup == Setup::background_tostop) {
        termios t{};
        tcgetattr(s.tty, &t);
        t.c_lflag |= TOSTOP;
        tcsetattr(s.tty, TCSANOW, &t);
    }
    tcgetattr(s.tty, &s.before);
    shrug_signals();

    int out[2] = {-1, -1};
    if (row.setup == Setup::output_closed && pipe2(out, O_CLOEXEC) != 0)
        s.fail("no pipe for PAUSE's output");
    // A whole line, as echo5 would have left behind it.
    if (row.setup == Setup::type_ahead)
        s.await("a line of type-ahead waiting", bounded(5s), [&] { return line_waiting(s.tty); });
    if (row.setup == Setup::non_blocking)
        fcntl(s.tty, F_SETFL, fcntl(s.tty, F_GETFL) | O_NONBLOCK);
    if (row.setup == Setup::output_held) {
        s.step = "the setup, hold_output";
        s.move(Move::hold_output);
    }

    s.start(row.setup, args, out[1]);
    if (row.setup == Setup::output_closed) {
        close(out[1]);
        std::string shown(prompt.size(), '\0');
        pollfd ready = {out[0], POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(bounded(5s).count())) != 1)
            s.fail("nothing on PAUSE's output" + within(bounded(5s)));
        ssize_t n = read(out[0], shown.data(), shown.size());
        close(out[0]);
        shown.resize(n > 0 ? static_cast<size_t>(n) : 0);
        say(s.tty, shown);
    }
    for (size_t i = 0; i < row.moves.size(); i++) {
        s.step = "move " + std::to_string(i + 1) + " of " + std::to_string(row.moves.size()) +
                 ", " + row.moves[i].name();
        s.move(row.moves[i]);
    }
    s.step = "the wait for PAUSE to end";
    s.wait(bounded(5s));
    s.take_terminal();
    s.end_beside();
    if (ttin_seen)
        say(s.tty, "SIGTTIN reached the supervisor's group\n");
    if (row.setup == Setup::non_blocking)
        fcntl(s.tty, F_SETFL, fcntl(s.tty, F_GETFL) & ~O_NONBLOCK);
    say(s.tty, report(s.status, Input::terminal, s.tty, s.before));
    return 0;
}

// Runs inside the pseudo-terminal, for standard inputs that are not the
// terminal: PAUSE's is the supervisor's own, so what is left can be read.
int supervise_without_keyboard(const NoKeyboard &n)
{
    Supervisor s;
    s.tty = dup(STDIN_FILENO);
    tcgetattr(s.tty, &s.before);
    shrug_signals();
    switch (n.in) {
    case Input::terminal:
        break;
    case Input::devnull:
        dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
        break;
    case Input::closed:
        close(STDIN_FILENO);
        break;
    case Input::pipe: {
        int p[2];
        if (pipe(p) != 0 || write(p[1], n.piped.data(), n.piped.size()) < 0)
            s.fail("no pipe holding PAUSE's input");
        close(p[1]);
        dup2(p[0], STDIN_FILENO);
        close(p[0]);
        break;
    }
    }
    s.start(Setup::plain);
    s.step = "the wait for PAUSE to end";
    s.wait(bounded(5s));
    s.take_terminal();
    say(s.tty, report(s.status, n.in, s.tty, s.before));
    return 0;
}

// The one way a step that could not be taken fails the test, whichever
// side of the terminal took it: by the step's name, with what went wrong
// and all the terminal showed.
void failed(const std::string &step, const std::string &what, const std::string &shown)
{
    ADD_FAILURE() << step << ": " << what << "\nshown:\n" << shown;
}

// Passes on each step the supervisor reported failed on the terminal;
// false if there was none.
bool passed_on(const std::string &shown)
{
    bool any = false;
    for (size_t at = shown.find(step_failed); at != std::string::npos;
         at = shown.find(step_failed, at + 1)) {
        size_t from = at + step_failed.size();
        std::string line = shown.substr(from, shown.find('\n', from) - from);
        size_t colon = line.find(": ");
        failed(line.substr(0, colon), colon == std::string::npos ? "" : line.substr(colon + 2),
               shown);
        any = true;
    }
    return any;
}

// The text typed on the terminal, with its line ends as it shows them.
std::string as_shown(const std::string &lines)
{
    return replaced(lines, "\n", "\r\n");
}

// Once `after` is shown, PAUSE waits for a key, and still does a moment
// later: nothing before this key ended the wait.
bool still_waits(Child &c, const std::string &step, const std::string &after)
{
    // A step the supervisor failed is passed on once it has ended.
    const std::string want = as_shown(after);
    const auto deadline = std::chrono::steady_clock::now() + bounded(10s);
    const std::string &out = c.output();
    while (out.find(want) == std::string::npos && out.find(step_failed) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        c.read_until(want, 50ms);
    if (out.find(step_failed) != std::string::npos)
        return false;
    if (out.find(want) == std::string::npos) {
        failed(step, "not shown" + within(bounded(10s)) + ":\n" + after, out);
        return false;
    }
    if (!c.wait_for_key_mode(bounded(10s))) {
        failed(step, "no key awaited after:\n" + after, c.output());
        return false;
    }
    std::this_thread::sleep_for(100ms);
    if (!c.wait_for_key_mode(1ms)) {
        failed(step, "stopped waiting", c.output());
        return false;
    }
    return true;
}

// On a pipe that stays open and empty, so a PAUSE that waited would be
// seen to; one that waits gets a byte once it has waited a moment.
std::string answered_from_pipe(const Asked &a)
{
    std::vector<std::string> argv{PAUSE_BIN};
    argv.insert(argv.end(), a.args.begin(), a.args.end());
    Child c = Child::spawn(argv, Input::pipe);
    if (!a.reply && c.read_until(prompt, bounded(10s)).find(prompt) == std::string::npos) {
        failed("the prompt", "not shown" + within(bounded(10s)), c.output());
    } else if (!a.reply) {
        std::this_thread::sleep_for(100ms);
        // A byte for a PAUSE that has gone would be SIGPIPE to the tests.
        if (stopped_or_ended(c.pid()))
            failed("the byte after the prompt", "PAUSE did not wait for it", c.output());
        else
            c.write("x");
    }
    EXPECT_EQ(describe(c.wait(bounded(3s))), "exited 0");
    return c.read_all(bounded(2s));
}

// On the terminal, after a line of type-ahead: an answer leaves it for the
// shell, where key mode would have flushed it. A PAUSE that waits gets a
// key once it has waited a moment. Returns all that PAUSE wrote.
std::string answered_on_terminal(const Asked &a)
{
    OnTerminal row{.name = a.name, .setup = Setup::type_ahead};
    if (!a.reply)
        row.typed = {{.after = prompt, .types = "x"}};
    std::string out = shown_in_terminal(row, a.args);
    const std::string &echo = type_ahead_echo;
    // The type-ahead's 4 bytes, "abc" and its line end.
    const std::string report = reported("exited 0", terminal_restored, a.reply ? 4 : 0);
    if (out.rfind(echo, 0) != 0 || out.size() < echo.size() + report.size() ||
        out.compare(out.size() - report.size(), report.size(), report) != 0) {
        failed("the answer", "not " + report + "after the type-ahead's echo", out);
        return out;
    }
    return out.substr(echo.size(), out.size() - echo.size() - report.size());
}

} // namespace

void PrintTo(const OnTerminal &row, std::ostream *os)
{
    *os << row.name;
}
void PrintTo(const NoKeyboard &row, std::ostream *os)
{
    *os << row.name;
}
void PrintTo(const Asked &row, std::ostream *os)
{
    *os << row.name;
}

std::string Move::name() const
{
    switch (kind) {
    case await_key:
        return "await_key";
    case await_key_read:
        return "await_key_read";
    case hold_output:
        return "hold_output";
    case release_output:
        return "release_output";
    case await_setting_held:
        return "await_setting_held";
    case take_terminal:
        return "take_terminal";
    case type_key:
        return "type_key";
    case type_next_line:
        return "type_next_line";
    case put_shell_settings:
        return "put_shell_settings";
    case await_echo_back:
        return "await_echo_back";
    case await_stop:
        return "await_stop";
    case await_stop_answer:
        return "await_stop_answer";
    case moment:
        return "moment";
    case send_signal:
        return "send signal " + std::to_string(signal);
    }
    return "move " + std::to_string(kind);
}

std::string reported(const std::string &outcome, const std::string &state, size_t left)
{
    return outcome + ", " + state + ", " + std::to_string(left) + " bytes left\n";
}

std::string stopped_by(int sig, const std::string &state)
{
    return "stopped by signal " + std::to_string(sig) + ", " + state + "\n";
}

std::string ends(const std::string &outcome)
{
    return prompt + "\n" + reported(outcome);
}

std::string killed_by(int sig)
{
    return "killed by signal " + std::to_string(sig);
}

std::string shown_in_terminal(const OnTerminal &row, const std::vector<std::string> &args)
{
    Child c =
        Child::in_pty_with_keyboard([&](int keyboard) { return supervise(keyboard, row, args); });
    if (row.setup == Setup::type_ahead)
        c.write(type_ahead_keys);
    for (size_t i = 0; i < row.typed.size(); i++) {
        const Step &step = row.typed[i];
        const std::string name =
            "typed step " + std::to_string(i + 1) + " of " + std::to_string(row.typed.size());
        if (!step.after.empty() && !still_waits(c, name, step.after))
            break;
        c.write(step.types);
        std::this_thread::sleep_for(20ms);
    }
    std::string ended = describe(c.wait(bounded(10s)));
    std::string shown = replaced(without_emulator_notes(c.read_all(bounded(2s))), "\r\n", "\n");
    if (!passed_on(shown) && ended != "exited 0")
        failed("the supervisor", ended, shown);
    return shown;
}

std::string shown_without_keyboard(const NoKeyboard &n)
{
    Child c = Child::in_pty([&n] { return supervise_without_keyboard(n); });
    std::string ended = describe(c.wait(bounded(5s)));
    std::string shown = replaced(c.read_all(bounded(2s)), "\r\n", "\n");
    if (!passed_on(shown) && ended != "exited 0")
        failed("the supervisor", ended, shown);
    return shown;
}

std::string answered(const Asked &a)
{
    return a.in == Input::terminal ? answered_on_terminal(a) : answered_from_pipe(a);
}

void Supervisor::start(Setup setup, const std::vector<std::string> &args, int out)
{
    // A shell starts a job in a process group of its own, in the
    // foreground unless told otherwise; both sides set the group, so
    // neither races the other. The process beside PAUSE leads the job.
    bool ttin_ignored = setup == Setup::background_ttin_ignored;
    bool ttin_blocked = setup == Setup::background_ttin_blocked;
    bool own_group = setup != Setup::orphaned && setup != Setup::orphaned_background;
    bool fg = setup != Setup::background && setup != Setup::background_tostop && !ttin_ignored &&
              !ttin_blocked;
    if (ttin_ignored || ttin_blocked) {
        beside = fork();
        if (beside == 0) {
            setpgid(0, 0);
            std::signal(SIGTTIN, SIG_DFL);
            for (;;)
                pause();
        }
        setpgid(beside, beside);
    }
    if (setup == Setup::orphaned_background) {
        beside = fork();
        if (beside == 0) {
            setpgid(0, 0);
            for (;;)
                pause();
        }
        setpgid(beside, beside);
        tcsetpgrp(tty, beside);
    }
    const pid_t group = beside > 0 ? beside : 0;
    std::vector<std::string> argv{PAUSE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const int terminal = tty;
    pid = launch(argv, [&] {
        if (own_group)
            setpgid(0, group);
        if (own_group && fg)
            tcsetpgrp(terminal, getpid());
        std::signal(SIGTTOU, SIG_DFL);
        if (setup == Setup::sighup_ignored)
            std::signal(SIGHUP, SIG_IGN);
        if (ttin_ignored)
            std::signal(SIGTTIN, SIG_IGN);
        sigset_t ttin;
        sigemptyset(&ttin);
        sigaddset(&ttin, SIGTTIN);
        if (ttin_blocked)
            sigprocmask(SIG_BLOCK, &ttin, nullptr);
        if (out >= 0)
            dup2(out, STDOUT_FILENO);
    });
    job = own_group ? (group ? group : pid) : getpgrp();
    // 0, as in the child, makes PAUSE's group its own.
    if (own_group)
        setpgid(pid, group);
    if (own_group && fg)
        give_terminal();
}

void Supervisor::move(const Move &m)
{
    switch (m.kind) {
    case Move::await_key:
        await("PAUSE in key mode and asleep", bounded(5s), [&] { return waits_for_key(); });
        read_before_key = bytes_read(pid);
        break;
    case Move::await_key_read:
        await("PAUSE reading the key", bounded(5s),
              [&] { return bytes_read(pid) > read_before_key; });
        break;
    case Move::hold_output:
        // The line waits in a write that holds the terminal, as a slow or
        // Ctrl-S'd terminal makes another job's output wait; PAUSE's
        // TCSAFLUSH waits behind it. The writer does nothing else, so once
        // it is asleep it is in that write.
        tcflow(tty, TCOOFF);
        writer = fork();
        if (writer == 0)
            _exit(write(tty, (held + "\n").data(), held.size() + 1) < 0);
        await("another job's line asleep in its write", bounded(5s),
              [&] { return process_state(writer) == 'S'; });
        break;
    case Move::release_output:
        tcflow(tty, TCOON);
        await("another job's line written", bounded(5s),
              [&] { return waitpid(writer, nullptr, WNOHANG) == writer; });
        break;
    case Move::await_setting_held: {
        std::string seen;
        if (!until([&] { return setting_the_terminal(pid, seen); }, bounded(5s)))
            fail("PAUSE asleep setting the terminal not seen" + within(bounded(5s)) +
                 "; /proc/PID/syscall said: " + (seen.empty() ? "nothing" : seen));
        break;
    }
    case Move::take_terminal:
        take_terminal();
        say(tty, taken_back);
        break;
    case Move::type_key:
        type("x");
        break;
    case Move::type_next_line:
        type("ls\r");
        break;
    case Move::put_shell_settings: {
        termios own = shells_own_settings(before);
        tcsetattr(tty, TCSANOW, &own);
        break;
    }
    case Move::await_echo_back:
        // Without a pause between looks, to act while PAUSE is still busy
        // with what it saw.
        await(
            "echo back on, or PAUSE stopped or ended", bounded(5s),
            [&] { return !in_key_mode(tty) || stopped_or_ended(pid); }, 0);
        break;
    case Move::await_stop:
    case Move::await_stop_answer: {
        bool seen = false;
        watch(
            bounded(5s), [&] { return seen; },
            [&](int st) {
                seen = true;
                if (m.kind == Move::await_stop_answer)
                    answer_stop(st);
            });
        if (!seen)
            fail("PAUSE stopping not seen" + within(bounded(5s)) + ", " + describe(status));
        break;
    }
    case Move::moment:
        // Its time running out is the usual case: it gives a PAUSE that
        // would stop or end too soon the time to be seen to. A wait that
        // passes by lasting, so never scaled: a longer one would only slow
        // every passing row.
        (void)until([&] { return stopped_or_ended(pid); }, 200ms);
        break;
    case Move::send_signal:
        signal(m.signal);
        break;
    }
}

[[noreturn]] void Supervisor::fail(const std::string &what)
{
    // Output held would hold this line too.
    tcflow(tty, TCOON);
    if (pid > 0 && !ended()) {
        signal(SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    take_terminal();
    say(tty, "\n" + step_failed + step + ": " + what + "\n");
    _exit(1);
}

void Supervisor::await(const std::string &what, std::chrono::milliseconds ms,
                       const std::function<bool()> &done, useconds_t nap)
{
    if (!until(done, ms, nap))
        fail(what + " not seen" + within(ms) + "; PAUSE's state " + process_state(pid) + ", echo " +
             (in_key_mode(tty) ? "off" : "on"));
}

void Supervisor::answer_stop(int st)
{
    say(tty, stopped_by(WSTOPSIG(st), state()));
    switch (answer) {
    case Answer::fg:
        fg();
        break;
    case Answer::fg_type_ahead:
        // A line the user typed after `fg`, in the moment before PAUSE
        // runs again: in its queue, not merely on its way there.
        give_terminal();
        type(type_ahead_keys);
        await("the line typed after fg waiting", bounded(5s), [&] { return line_waiting(tty); });
        signal(SIGCONT);
        break;
    case Answer::kill:
        signal(SIGTERM);
        signal(SIGCONT);
        break;
    case Answer::cont:
        signal(SIGCONT);
        break;
    }
}

bool Supervisor::watch(std::chrono::milliseconds ms, const std::function<bool()> &done,
                       const std::function<void(int)> &stopped)
{
    return until(
        [&] {
            int st = 0;
            if (!ended() && waitpid(pid, &st, WNOHANG | WUNTRACED) == pid) {
                if (!WIFSTOPPED(st))
                    status = st;
                else if (stopped)
                    stopped(st);
                else
                    answer_stop(st);
            }
            return ended() || (done && done());
        },
        ms);
}

void Supervisor::wait(std::chrono::milliseconds ms)
{
    if (watch(ms, {}))
        return;
    signal(SIGKILL);
    waitpid(pid, nullptr, 0);
}

// PAUSE sets key mode before it prompts and waits, and sleeps in nothing
// else once it is in key mode, but for a write that the terminal holds up,
// which none of the moves that look for this does.
bool Supervisor::waits_for_key() const
{
    return in_key_mode(tty) && process_state(pid) == 'S';
}

void Supervisor::signal(int sig)
{
    sent.insert(sig);
    // An orphaned job shares the supervisor's group, which must not get it.
    kill(job == getpgrp() ? pid : -job, sig);
}

void Supervisor::end_beside()
{
    int st = 0;
    if (beside <= 0)
        return;
    if (waitpid(beside, &st, WNOHANG | WUNTRACED) == beside && WIFSTOPPED(st))
        say(tty, "beside it, " + stopped_by(WSTOPSIG(st)));
    kill(beside, SIGKILL);
    waitpid(beside, nullptr, 0);
}

void Supervisor::take_terminal() const
{
    tcsetpgrp(tty, getpgrp());
}

void Supervisor::give_terminal() const
{
    tcsetpgrp(tty, job);
}

void Supervisor::fg()
{
    give_terminal();
    signal(SIGCONT);
}

void Supervisor::type(const std::string &bytes)
{
    if (write(keyboard, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        fail("could not type " + std::to_string(bytes.size()) + " bytes");
}

std::string Supervisor::state() const
{
    return terminal_state(tty, before);
}

void Storm::rule(bool kept, const std::string &what)
{
    if (!kept && broken.empty())
        broken = what;
}

bool Storm::may_end(const std::string &outcome) const
{
    if (outcome == "exited 0")
        return true;
    for (int sig : sent)
        if (sig != SIGTSTP && sig != SIGSTOP && sig != SIGCONT && sig != SIGWINCH &&
            sig != SIGCHLD && outcome == killed_by(sig))
            return true;
    return false;
}

bool Storm::watch(std::chrono::milliseconds ms, const std::function<bool()> &done)
{
    return Supervisor::watch(ms, done, [&](int st) {
        if (WSTOPSIG(st) != SIGSTOP)
            rule(state() == terminal_restored, "stopped by signal " + std::to_string(WSTOPSIG(st)) +
                                                   " with the terminal changed");
        fg();
    });
}

// As a shell ends a job, until PAUSE has ended: `fg`, which continues the
// whole job whatever stopped it, then a key once PAUSE is back in its wait.
// A stop need not be seen to hold PAUSE: at exit a sanitizer's leak check
// traces it from a process of the same job, and a SIGSTOP to the job then
// leaves PAUSE in a stop only that tracer is told of, until the tracer is
// continued. A continue makes PAUSE wait for a new key, so each round
// types one.
void Storm::finish(std::chrono::milliseconds limit)
{
    // A round is short and not scaled: a PAUSE held in a stop waits out the
    // round until the next `fg`, so a longer one would only slow a passing
    // run; `limit` bounds them all.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
        fg();
        if (watch(1s, [&] { return waits_for_key(); }) && !ended()) {
            type("k");
            watch(1s);
        }
    }
}

namespace {

// One run: PAUSE started in the foreground or not, a storm of gusts, then
// ended as a shell ends a job.
std::string storm_once(int tty, int keyboard, const termios &before, unsigned seed,
                       const std::vector<Gust> &gusts)
{
    Storm s;
    s.tty = tty;
    s.keyboard = keyboard;
    s.before = before;
    s.random.seed(seed);
    bool fg = s.below(5) != 0;
    s.done = fg ? "foreground" : "background";
    s.step = "the run with seed " + std::to_string(seed);
    s.start(fg ? Setup::plain : Setup::background);
    for (int n = 1 + s.below(6); n > 0 && !s.ended(); n--) {
        s.watch(std::chrono::milliseconds(s.below(15)));
        const Gust &g = gusts[static_cast<size_t>(s.below(static_cast<int>(gusts.size())))];
        s.done += std::string(", ") + g.name;
        s.step = "the run with seed " + std::to_string(seed) + ", " + s.done;
        g.act(s);
    }
    s.watch(30ms);
    const auto limit = bounded(3s);
    s.finish(limit);
    if (!s.ended()) {
        s.rule(false,
               "still running " + std::to_string(limit.count() / 1000) + " s after the storm");
        s.signal(SIGKILL);
        waitpid(s.pid, nullptr, 0);
    }
    s.take_terminal();
    s.rule(!s.ended() || s.may_end(describe(s.status)), describe(s.status));
    s.rule(s.state() == terminal_restored, "terminal changed at the end");
    s.rule(until([&] { return !runs_in_group(s.pid); }, bounded(1s)),
           "a process of the job is left");
    fcntl(tty, F_SETFL, fcntl(tty, F_GETFL) & ~O_NONBLOCK);
    tcsetattr(tty, TCSAFLUSH, &before);
    return s.broken.empty() ? "" : s.done + ": " + s.broken;
}

// Runs inside the pseudo-terminal: the runs one after another, a line for
// each that broke a rule, then the end.
int storm(int keyboard, unsigned seed, int runs, const std::vector<Gust> &gusts)
{
    int tty = dup(STDIN_FILENO);
    termios before{};
    tcgetattr(tty, &before);
    shrug_signals();
    for (int i = 0; i < runs; i++) {
        unsigned run = seed + static_cast<unsigned>(i);
        std::string broken = storm_once(tty, keyboard, before, run, gusts);
        if (!broken.empty())
            say(tty, "\nbroken: seed " + std::to_string(run) + ": " + broken + "\n");
    }
    say(tty, "\nstorm over\n");
    return 0;
}

} // namespace

std::string storms(unsigned seed, int runs, const std::vector<Gust> &gusts)
{
    Child c = Child::in_pty_with_keyboard(
        [&](int keyboard) { return storm(keyboard, seed, runs, gusts); });
    std::string out = replaced(strip_csi(c.read_until("storm over", bounded(120s))), "\r\n", "\n");
    std::string ended = describe(c.wait());
    if (!passed_on(out) && (ended != "exited 0" || out.find("storm over") == std::string::npos))
        failed("the storms", "did not end: " + ended,
               out.substr(out.size() > 2000 ? out.size() - 2000 : 0));
    std::string broken;
    for (size_t at = out.find("broken: "); at != std::string::npos;
         at = out.find("broken: ", at + 1))
        broken += out.substr(at, out.find('\n', at) - at) + "\n";
    return broken;
}
