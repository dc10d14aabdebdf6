// Runs a program the way a user does: a child process with chosen bytes on
// its standard input, read back through a pipe or a pseudo-terminal.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

enum class Input {
    pipe,     // a pipe the test writes to and closes
    devnull,  // /dev/null
    closed,   // no standard input at all
    terminal, // the terminal it runs in, as it was given
};

// How many times its length on an idle machine each wait below may take
// that only bounds a failure, one a passing test never reaches: a loaded
// machine, an emulator, a sanitizer or Wine starting up may take many times
// longer, and a longer bound costs a passing test nothing. Waits that must
// last (a moment for PAUSE to end too soon in) are never scaled. Set by
// ECHO5_TEST_TIMEOUT_SCALE, a positive number; 10 where it is unset.
double timeout_scale();
// A failure's bound: `natively` times timeout_scale().
std::chrono::milliseconds bounded(std::chrono::milliseconds natively);

// What PAUSE, the project's own or Windows' own, says before it waits.
inline const std::string pause_prompt = "Press any key to continue . . . ";

struct Env {
    std::vector<std::pair<std::string, std::string>> set;
};

// Runs argv, with env set, in place of this process; argv[0] is looked up
// in PATH as given in env, as a shell would.
[[noreturn]] void exec(const std::vector<std::string> &argv, const Env &env = {});
// Starts argv in a new process, which runs `in_child` first; returns its id.
pid_t launch(const std::vector<std::string> &argv, const std::function<void()> &in_child,
             const Env &env = {});

class Child {
public:
    static Child spawn(const std::vector<std::string> &argv, Input in, const Env &env = {});
    // A child on the slave side of a new pseudo-terminal; fn runs in the child
    // and its return value is the exit status.
    static Child in_pty(const std::function<int()> &fn);
    static Child in_pty(const std::vector<std::string> &argv, const Env &env = {});
    // The same, with fn given the master side too, to type on the terminal
    // at the moment it chooses. Its programs do not inherit it.
    static Child in_pty_with_keyboard(const std::function<int(int keyboard)> &fn);

    Child(Child &&other) noexcept;
    Child &operator=(Child &&) = delete;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();

    void write(const std::string &bytes);
    void close_input();
    // Reads until the output holds `want` or the time is up; returns all read.
    const std::string &read_until(const std::string &want,
                                  std::chrono::milliseconds limit = bounded(10s));
    // Reads until end of output or the time is up.
    const std::string &read_all(std::chrono::milliseconds limit = bounded(10s));
    // The wait status, or -1 if the child had to be killed after `limit`.
    int wait(std::chrono::milliseconds limit = bounded(10s));
    pid_t pid() const { return pid_; }
    // For a child in a pseudo-terminal: waits until it has turned echo off,
    // as a program does that reads single keys. Keys typed before then are
    // echoed and read as a line.
    bool wait_for_key_mode(std::chrono::milliseconds limit = bounded(10s)) const;
    const std::string &output() const { return out_; }

private:
    Child(pid_t pid, int in, int out) : pid_(pid), in_(in), out_fd_(out) {}
    bool read_some(std::chrono::steady_clock::time_point deadline);

    pid_t pid_;
    int in_;
    int out_fd_;
    std::string out_;
    bool reaped_ = false;
};

struct Result {
    std::string out;
    int status;
};

// Feeds `input` to the program, closes its standard input and collects all
// it writes and its wait status.
Result run(const std::vector<std::string> &argv, const std::string &input, const Env &env = {});

// A fresh directory under the test's temporary area, removed by the caller.
std::string make_temp_dir();
// Writes an executable shell script.
void write_script(const std::string &path, const std::string &body);
// The output with terminal control sequences (ESC [ ... letter) taken out.
std::string strip_csi(const std::string &s);
// "exited 0", "killed by signal 15", "timed out": reads well in a failure.
std::string describe(int status);
