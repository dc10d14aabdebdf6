// PAUSE in a pseudo-terminal, started and looked after as a user's shell
// would: the kinds of rows the tables of pause_test.cpp are made of, what
// the terminal shows, and the supervisor that runs each row inside the
// terminal and reports how PAUSE ended.
#pragma once

#include "child.hpp"

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

inline const std::string &prompt = pause_prompt;

// How the supervisor sets PAUSE up before it starts.
enum class Setup {
    plain,             // a foreground job, with nothing else going on
    type_ahead,        // a line already waits on the terminal when it starts
    non_blocking,      // the terminal left O_NONBLOCK
    output_closed,     // stdout a pipe whose reader goes away after the prompt
    background,        // its own process group, not the foreground
    background_tostop, // the same, with `stty tostop` on
    output_held,       // the terminal's output stopped, another job's line waiting
    sighup_ignored,    // started with SIGHUP ignored, as nohup starts it
    // In the background, its job's first process another that would stop
    // for SIGTTIN, as `prog | cat &` runs; PAUSE started with SIGTTIN
    // ignored, or blocked, as a program that does so hands it on.
    background_ttin_ignored,
    background_ttin_blocked,
    // In the supervisor's own process group, whose parent is outside the
    // session: an orphaned job, which the kernel never stops for Ctrl-Z.
    orphaned,
    // The same, while another job, the process beside it, has the terminal.
    orphaned_background,
};

// What the supervisor does once PAUSE has started, in order, each step
// waiting for something it can see rather than for a time. A wait that is
// not met in time fails the row, naming the move.
struct Move {
    enum Kind {
        await_key,          // waits until PAUSE is in key mode and asleep in its wait
        await_key_read,     // then until PAUSE has read the key typed after that
        hold_output,        // stops the output, with another job's line waiting in a write
        release_output,     // lets it go, and waits until that line is written
        await_setting_held, // waits until PAUSE is held up setting the terminal, behind it
        take_terminal,      // takes the terminal back, as a shell that has moved on
        type_key,           // the user types a key, "x"
        type_next_line,     // the user types the next command line, "ls" and Enter
        put_shell_settings, // puts the shell's own settings on, as bash does
        await_echo_back,    // waits until PAUSE has put echo back on, stopped or ended
        await_stop,         // waits until PAUSE has stopped, and leaves it stopped
        await_stop_answer,  // waits until PAUSE stops, and answers as the row says
        moment,             // gives PAUSE a fifth of a second, to stop or end if it would
        send_signal,        // sends `signal` to PAUSE's process group: Move::send
    };
    // Not explicit, so that a row lists most of its moves by kind alone.
    Move(Kind what) : kind(what) {}
    static Move send(int sig)
    {
        Move m(send_signal);
        m.signal = sig;
        return m;
    }
    // In a failure.
    std::string name() const;

    Kind kind;
    int signal = 0;
};

// How the supervisor answers a stop, as a shell would.
enum class Answer {
    fg,            // gives PAUSE the terminal and continues it
    fg_type_ahead, // the same, with a line typed between the two
    kill,          // `kill %1`: SIGTERM, then continues it
    cont,          // continues it where it is, having moved on
};

// What the user types from outside the terminal.
struct Step {
    // Once this has been shown, PAUSE is in key mode, and it still waits a
    // moment later; empty: right after the step before.
    std::string after;
    std::string types;
};

// A row of PAUSE on its terminal: its job set up, the moves of the
// supervisor and the steps of the user, and all the terminal shows, line
// ends as "\n".
struct OnTerminal {
    std::string name;
    Setup setup = Setup::plain;
    std::vector<Move> moves;    // the supervisor's, once PAUSE has started
    Answer answer = Answer::fg; // the supervisor's to each stop
    std::vector<Step> typed;    // a moment apart
    std::string shown;
};

// PAUSE with a standard input that is not a terminal.
struct NoKeyboard {
    std::string name;
    Input in = Input::devnull;
    std::string piped; // what a pipe holds
    size_t left = 0;   // how much of it PAUSE leaves
};

// What PAUSE answers when asked about itself, told by what it must say
// rather than word for word.
struct Reply {
    const char *what; // in a failure
    bool (*fits)(const std::string &text);
};

// PAUSE given arguments, on a terminal or on a pipe left open and empty.
struct Asked {
    std::string name;
    std::vector<std::string> args; // after PAUSE's name
    Input in = Input::terminal;    // or Input::pipe
    const Reply *reply = nullptr;  // none: it prompts and waits as usual
};

// Names a row in ctest and in a failure.
void PrintTo(const OnTerminal &row, std::ostream *os);
void PrintTo(const NoKeyboard &row, std::ostream *os);
void PrintTo(const Asked &row, std::ostream *os);
struct RowName {
    template <class Info> std::string operator()(const Info &info) const { return info.param.name; }
};

// What the terminal shows: the supervisor's line once PAUSE has ended,
// with the terminal's state in it; a stop it answered; and PAUSE
// prompting, then ending the line itself.
inline const std::string terminal_restored = "terminal restored";
inline const std::string terminal_shell_set = "terminal as the shell set it";
inline const std::string taken_back = "taken back\n";
std::string reported(const std::string &outcome, const std::string &state = terminal_restored,
                     size_t left = 0);
std::string stopped_by(int sig, const std::string &state = terminal_restored);
std::string ends(const std::string &outcome);
std::string killed_by(int sig);
inline const std::string ctrl_z = stopped_by(SIGTSTP);
inline const std::string type_ahead_keys = "abc\r"; // "abc" and Enter, as typed
inline const std::string type_ahead_echo = "abc\n"; // as the terminal shows it
inline const std::string held = "another job's line";

// Each runs a row in a pseudo-terminal of its own (for an Asked row on a
// pipe, on a pipe) and returns what was shown, line ends as "\n"; a step
// that could not be taken fails the test, by the step's name. Of an Asked
// row, only what PAUSE itself wrote.
std::string shown_in_terminal(const OnTerminal &row, const std::vector<std::string> &args = {});
std::string shown_without_keyboard(const NoKeyboard &n);
std::string answered(const Asked &a);

// A shell's view of one PAUSE job, inside the terminal: the terminal, the
// settings as they were before it started, and what the moves have set up.
struct Supervisor {
    int tty = -1;
    int keyboard = -1;
    termios before{};
    pid_t pid = -1;
    pid_t job = -1;    // its process group
    pid_t beside = -1; // the job's other process, where the setup has one
    int status = -1;   // once PAUSE has ended
    Answer answer = Answer::fg;
    pid_t writer = -1;
    long read_before_key = 0;
    std::string step = "the setup"; // what it is doing, for a failure
    std::set<int> sent;             // every signal sent to the job

    // Starts PAUSE as a job of its own, as the row sets it up.
    void start(Setup setup, const std::vector<std::string> &args = {}, int out = -1);
    void move(const Move &m);
    // The one way a step fails: the job is killed, and a line on the
    // terminal names the step and says what went wrong; then the
    // supervisor exits 1.
    [[noreturn]] void fail(const std::string &what);
    // Until `done`, looking every `nap` microseconds, or fails the step
    // as `what` not seen within `ms`.
    void await(const std::string &what, std::chrono::milliseconds ms,
               const std::function<bool()> &done, useconds_t nap = 1000);
    // The one look at PAUSE: until `done`, until it has ended, or `ms`
    // have passed. Each stop seen on the way goes to `stopped`, or is
    // answered as the row says. False if the time ran out.
    bool watch(std::chrono::milliseconds ms, const std::function<bool()> &done,
               const std::function<void(int status)> &stopped = {});
    // Waits until it has ended; kills the job after `ms`, as "timed out".
    void wait(std::chrono::milliseconds ms);
    void answer_stop(int status);
    bool ended() const { return status != -1; }
    // In key mode and asleep: in its wait for a key.
    bool waits_for_key() const;
    // The one way a signal is sent: to PAUSE's process group.
    void signal(int sig);
    // A shell taking the terminal for itself, and giving it to the job.
    void take_terminal() const;
    void give_terminal() const;
    // Says whether the job's other process was stopped, then ends it.
    void end_beside();
    // A shell's `fg`: the terminal to the job, and the whole job continued.
    void fg();
    void type(const std::string &bytes);
    std::string state() const;
};

// The stress test: one run, a storm of gusts at a PAUSE started in the
// foreground or not, then PAUSE ended as a shell ends a job. One run's
// storm follows from its seed alone.
struct Storm : Supervisor {
    std::mt19937 random;
    std::string done;   // the storm so far, to replay by eye
    std::string broken; // the first rule broken, if any
    bool non_blocking = false;

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    void rule(bool kept, const std::string &what);
    // Those the signals sent allow: exited 0, or killed by one of them.
    bool may_end(const std::string &outcome) const;
    // Looks at PAUSE for `ms`: a stop for the terminal or by Ctrl-Z must
    // find the settings as they were, and is answered with `fg`.
    bool watch(std::chrono::milliseconds ms, const std::function<bool()> &done = {});
    // Ends the run as a shell ends a job, within `limit`.
    void finish(std::chrono::milliseconds limit);
};
template <class T> T times(int n, const T &once)
{
    T all;
    for (int i = 0; i < n; i++)
        all.insert(all.end(), once.begin(), once.end());
    return all;
}

struct Gust {
    const char *name;
    void (*act)(Storm &);
};

// `runs` storms of `gusts`, run n with the seed seed + n; a line for each
// that broke a rule, with its seed and its storm.
std::string storms(unsigned seed, int runs, const std::vector<Gust> &gusts);
