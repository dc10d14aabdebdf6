#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

[[noreturn]] void fail(const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

double timeout_scale()
{
    static const double scale = [] {
        const char *given = std::getenv("ECHO5_TEST_TIMEOUT_SCALE");
        if (!given || !*given)
            return 10.0;
        char *end = nullptr;
        double n = std::strtod(given, &end);
        // A typo must not pass for a scale: 0 would fail every row at once.
        if (*end || !(n > 0))
            throw std::invalid_argument(std::string("ECHO5_TEST_TIMEOUT_SCALE is \"") + given +
                                        "\", not a positive number");
        return n;
    }();
    return scale;
}

std::chrono::milliseconds bounded(std::chrono::milliseconds natively)
{
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
        static_cast<double>(natively.count()) * timeout_scale()));
}

void exec(const std::vector<std::string> &argv, const Env &env)
{
    for (const auto &[name, value] : env.set)
        setenv(name.c_str(), value.c_str(), 1);
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror(args[0]);
    _exit(127);
}

pid_t launch(const std::vector<std::string> &argv, const std::function<void()> &in_child,
             const Env &env)
{
    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        in_child();
        exec(argv, env);
    }
    return pid;
}

Child Child::spawn(const std::vector<std::string> &argv, Input in, const Env &env)
{
    int to[2] = {-1, -1};
    int from[2];
    if ((in == Input::pipe && pipe2(to, O_CLOEXEC) != 0) || pipe2(from, O_CLOEXEC) != 0)
        fail("pipe");
    pid_t pid = launch(
        argv,
        [&] {
            switch (in) {
            case Input::pipe:
                dup2(to[0], STDIN_FILENO);
                break;
            case Input::devnull: {
                int fd = open("/dev/null", O_RDONLY);
                dup2(fd, STDIN_FILENO);
                break;
            }
            case Input::closed:
                close(STDIN_FILENO);
                break;
            case Input::terminal:
                break;
            }
            dup2(from[1], STDOUT_FILENO);
        },
        env);
    if (in == Input::pipe)
        close(to[0]);
    close(from[1]);
    return Child(pid, to[1], from[0]);
}

Child Child::in_pty(const std::function<int()> &fn)
{
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        fail("forkpty");
    if (pid == 0)
        _exit(fn());
    fcntl(master, F_SETFD, FD_CLOEXEC);
    return Child(pid, master, master);
}

Child Child::in_pty(const std::vector<std::string> &argv, const Env &env)
{
    return in_pty([&]() -> int { exec(argv, env); });
}

Child Child::in_pty_with_keyboard(const std::function<int(int)> &fn)
{
    int master;
    int slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        fail("openpty");
    fcntl(master, F_SETFD, FD_CLOEXEC);
    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        if (login_tty(slave) != 0)
            _exit(126);
        _exit(fn(master));
    }
    close(slave);
    return Child(pid, master, master);
}

Child::Child(Child &&other) noexcept
    : pid_(other.pid_), in_(other.in_), out_fd_(other.out_fd_), out_(std::move(other.out_)),
      reaped_(other.reaped_)
{
    other.pid_ = -1;
    other.in_ = other.out_fd_ = -1;
    other.reaped_ = true;
}

Child::~Child()
{
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0 && in_ != out_fd_)
        close(in_);
    if (out_fd_ >= 0)
        close(out_fd_);
}

void Child::write(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            fail("write to child");
        if (n > 0)
            done += static_cast<size_t>(n);
    }
}

void Child::close_input()
{
    if (in_ >= 0 && in_ != out_fd_)
        close(in_);
    in_ = -1;
}

bool Child::read_some(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_fd_ < 0)
        return false;
    struct pollfd p = {out_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return false;
    char buf[4096];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    // A pseudo-terminal whose other side has closed reads as EIO.
    if (n <= 0)
        return false;
    out_.append(buf, static_cast<size_t>(n));
    return true;
}

const std::string &Child::read_until(const std::string &want, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (out_.find(want) == std::string::npos && read_some(deadline)) {
    }
    return out_;
}

const std::string &Child::read_all(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (read_some(deadline)) {
    }
    return out_;
}

bool Child::wait_for_key_mode(std::chrono::milliseconds limit) const
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    termios t{};
    // On Linux the master side reports the terminal's settings. Looked at
    // once at least, however short the limit: a loaded machine may spend
    // all of a millisecond's limit before the first look.
    for (;;) {
        if (tcgetattr(out_fd_, &t) == 0 && !(t.c_lflag & ECHO))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
}

int Child::wait(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_)
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    reaped_ = true;
    return status;
}

Result run(const std::vector<std::string> &argv, const std::string &input, const Env &env)
{
    Child c = Child::spawn(argv, Input::pipe, env);
    c.write(input);
    c.close_input();
    c.read_all();
    return {c.output(), c.wait()};
}

std::string make_temp_dir()
{
    // The test command's own folder where it names one, which it deletes
    // even when it had to kill the test; TMPDIR otherwise.
    const char *base = std::getenv("ECHO5_SCRATCH");
    if (!base || !*base)
        base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/echo5-test-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        fail("mkdtemp");
    return tmpl;
}

void write_script(const std::string &path, const std::string &body)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        fail(path.c_str());
    std::fputs(("#!/bin/sh\n" + body + "\n").c_str(), f);
    std::fclose(f);
    chmod(path.c_str(), 0755);
}

std::string strip_csi(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            i += 2;
            while (i < s.size() && !(s[i] >= '@' && s[i] <= '~'))
                i++;
            continue;
        }
        out += s[i];
    }
    return out;
}

std::string describe(int status)
{
    if (status == -1)
        return "timed out";
    if (WIFEXITED(status))
        return "exited " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}
