// PAUSE, the project's stand-in for the Windows command interpreter's, as
// a user meets it: a row per case, named for what it shows. The kinds of
// rows, and the supervisor that plays the user's shell, are in
// supervisor.hpp. Each shown text is all the terminal shows, the
// supervisor's own lines with it: "stopped by signal 20, terminal
// restored" when it answers a stop, and last how PAUSE ended, whether the
// settings are as found and how much input was left for the shell.

#include "supervisor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

// On a terminal: one key ends the wait, unechoed, or a signal does as it
// would, and either way the terminal is left as it was found.
const OnTerminal on_terminal[] = {
    {.name = "Letter", .typed = {{.after = prompt, .types = "x"}}, .shown = ends("exited 0")},
    {.name = "Enter", .typed = {{.after = prompt, .types = "\r"}}, .shown = ends("exited 0")},
    {.name = "ArrowKeyIsOnePress",
     .typed = {{.after = prompt, .types = "\x1b[A"}},
     .shown = ends("exited 0")},
    {.name = "FunctionKeyIsOnePress",
     .typed = {{.after = prompt, .types = "\x1bOP"}},
     .shown = ends("exited 0")},
    {.name = "ArrowKeyArrivingInPieces",
     .typed = {{.after = prompt, .types = "\x1b"}, {.types = "[A"}},
     .shown = ends("exited 0")},
    {.name = "CtrlSIsAKeyNotAFreeze",
     .typed = {{.after = prompt, .types = "\x13"}},
     .shown = ends("exited 0")},
    {.name = "TypeAheadIsNotTheKey",
     .setup = Setup::type_ahead,
     .typed = {{.after = prompt, .types = "x"}},
     .shown = type_ahead_echo + ends("exited 0")},
    {.name = "NonBlockingTerminalIsWaitedOn",
     .setup = Setup::non_blocking,
     .typed = {{.after = prompt, .types = "x"}},
     .shown = ends("exited 0")},
    {.name = "CtrlC",
     .typed = {{.after = prompt, .types = "\x03"}},
     .shown = ends(killed_by(SIGINT))},
    {.name = "CtrlBackslash",
     .typed = {{.after = prompt, .types = "\x1c"}},
     .shown = ends(killed_by(SIGQUIT))},
    {.name = "Sigterm",
     .moves = {Move::await_key, Move::send(SIGTERM)},
     .shown = ends(killed_by(SIGTERM))},
    {.name = "Sighup",
     .moves = {Move::await_key, Move::send(SIGHUP)},
     .shown = ends(killed_by(SIGHUP))},
    {.name = "Sigusr1",
     .moves = {Move::await_key, Move::send(SIGUSR1)},
     .shown = ends(killed_by(SIGUSR1))},
    {.name = "Sigusr2",
     .moves = {Move::await_key, Move::send(SIGUSR2)},
     .shown = ends(killed_by(SIGUSR2))},
    {.name = "RealTimeSignal",
     .moves = {Move::await_key, Move::send(SIGRTMIN + 1)},
     .shown = ends(killed_by(SIGRTMIN + 1))},
    // Under nohup, a hangup leaves it waiting for its key.
    {.name = "IgnoredSighupStaysIgnored",
     .setup = Setup::sighup_ignored,
     .moves = {Move::await_key, Move::send(SIGHUP), Move::moment, Move::await_key, Move::type_key},
     .shown = ends("exited 0")},
    // Two signals that come while it is stopped are both taken, one per
    // pass of its loop: the continue, then the one that ends it. A stop
    // by SIGSTOP is one PAUSE cannot see, so the continue shows nothing.
    {.name = "SignalPendingBesideAContinueIsTaken",
     .moves = {Move::await_key, Move::send(SIGSTOP), Move::await_stop, Move::send(SIGXCPU),
               Move::send(SIGCONT)},
     .shown = ends(killed_by(SIGXCPU))},
    // A continue with no stop before it: nothing shown again.
    {.name = "ContinueWhileWaitingShowsNothingAgain",
     .moves = {Move::await_key, Move::send(SIGCONT), Move::moment, Move::await_key, Move::type_key},
     .shown = ends("exited 0")},
    // The terminal is back before the line end that finds no reader.
    {.name = "OutputReaderGoneBeforeTheKey",
     .setup = Setup::output_closed,
     .typed = {{.after = prompt, .types = "x"}},
     .shown = prompt + reported(killed_by(SIGPIPE))},
    // Stopped with the terminal as found; continued, it asks for a key again.
    {.name = "CtrlZThenContinued",
     .typed = {{.after = prompt, .types = "\x1a"}, {.after = ctrl_z + prompt, .types = "x"}},
     .shown = prompt + ctrl_z + ends("exited 0")},
    // Nobody could continue an orphaned job, so it is not stopped: key
    // mode again, without a second prompt, and a key still ends the wait.
    {.name = "CtrlZInAnOrphanedJobIsDropped",
     .setup = Setup::orphaned,
     .moves = {Move::await_key, Move::await_echo_back, Move::await_key, Move::type_key},
     .typed = {{.after = prompt, .types = "\x1a"}},
     .shown = ends("exited 0")},
    // A line typed at once after `fg`, before the new prompt, is dropped
    // as type-ahead: it does not end the wait.
    {.name = "KeysTypedBeforeThePromptAfterFgDoNotCount",
     .answer = Answer::fg_type_ahead,
     .typed = {{.after = prompt, .types = "\x1a"},
               {.after = ctrl_z + type_ahead_echo + prompt, .types = "x"}},
     .shown = prompt + ctrl_z + type_ahead_echo + ends("exited 0")},
    // As dash does: the shell has the terminal again before PAUSE has
    // handled the stop, yet the shell's prompt finds the settings as they were.
    {.name = "CtrlZAfterTheShellTookTheTerminal",
     .moves = {Move::await_key, Move::take_terminal, Move::send(SIGTSTP)},
     .typed = {{.after = taken_back + ctrl_z + prompt, .types = "x"}},
     .shown = prompt + taken_back + ctrl_z + ends("exited 0")},
    // Each time the second arrives while the first is being handled; one
    // `fg` is enough. The moment is short, so it is tried several times.
    {.name = "SecondCtrlZWhileTheFirstIsHandled",
     .moves =
         times(8, std::vector<Move>{Move::await_key, Move::send(SIGTSTP), Move::await_echo_back,
                                    Move::send(SIGTSTP), Move::await_stop_answer}),
     .typed = {{.after = times(8, prompt + ctrl_z) + prompt, .types = "x"}},
     .shown = times(8, prompt + ctrl_z) + ends("exited 0")},
    // Stopped while it waits to set key mode: after `fg` it prompts and
    // waits for a key all the same.
    {.name = "CtrlZWhileKeyModeIsSet",
     .setup = Setup::output_held,
     .moves = {Move::await_setting_held, Move::send(SIGTSTP), Move::moment, Move::release_output},
     .typed = {{.after = ctrl_z + prompt, .types = "x"}},
     .shown = held + "\n" + prompt + ctrl_z + ends("exited 0")},
    // A signal while the terminal is being put back does not undo it.
    {.name = "SigtermWhileTheSettingsArePutBack",
     .moves = {Move::await_key, Move::hold_output, Move::await_key_read, Move::await_setting_held,
               Move::send(SIGTERM), Move::moment, Move::release_output},
     .typed = {{.after = prompt, .types = "x"}},
     .shown = prompt + held + "\n\n" + reported(killed_by(SIGTERM))},
    {.name = "CtrlZWhileTheSettingsArePutBack",
     .moves = {Move::await_key, Move::hold_output, Move::await_key_read, Move::await_setting_held,
               Move::send(SIGTSTP), Move::moment, Move::release_output},
     .typed = {{.after = prompt, .types = "x"}},
     .shown = prompt + held + "\n\n" + reported("exited 0")},
    // Ctrl-Z right after the key: after `fg` the earlier key no longer
    // counts; it prompts again and waits for a new one.
    {.name = "CtrlZWhileTheKeyIsDrained",
     .moves = {Move::await_key, Move::await_key_read, Move::send(SIGTSTP)},
     .typed = {{.after = prompt, .types = "x"}, {.after = ctrl_z + prompt, .types = "y"}},
     .shown = prompt + ctrl_z + ends("exited 0")},
    // Stopped for the terminal before it shows anything; `kill %1` ends it
    // without touching the terminal.
    {.name = "BackgroundThenSigterm",
     .setup = Setup::background,
     .answer = Answer::kill,
     .shown = stopped_by(SIGTTIN) + reported(killed_by(SIGTERM))},
    // Where SIGTTIN is ignored or blocked, a read from the background
    // stops nobody and fails: so PAUSE stops nobody of its job, and ends.
    {.name = "BackgroundWithSigttinIgnoredStopsNoneOfItsJob",
     .setup = Setup::background_ttin_ignored,
     .shown = reported("exited 0")},
    {.name = "BackgroundWithSigttinBlockedStopsNoneOfItsJob",
     .setup = Setup::background_ttin_blocked,
     .shown = reported("exited 0")},
    // In an orphaned job, away from the terminal, a read fails and the
    // terminal driver signals nobody: so PAUSE signals nobody, and ends.
    {.name = "BackgroundInAnOrphanedJobSignalsNobody",
     .setup = Setup::orphaned_background,
     .shown = reported("exited 0")},
    // Nothing is written from the background, so `tostop` does not stop it
    // a second time: one `fg` and it waits for the key.
    {.name = "BackgroundWithTostopNeedsOneFg",
     .setup = Setup::background_tostop,
     .typed = {{.after = stopped_by(SIGTTIN) + prompt, .types = "x"}},
     .shown = stopped_by(SIGTTIN) + ends("exited 0")},
    // Ends at once, puts back the settings it had set, writes nothing more
    // and does not take the key typed next.
    {.name = "EndsWhenItsRunLosesTheTerminal",
     .moves = {Move::await_key, Move::take_terminal, Move::type_next_line},
     .answer = Answer::cont,
     .shown = prompt + taken_back + reported("exited 0", terminal_restored, 3)},
    // The shell that took the terminal has put its own settings on: they
    // are its to keep.
    {.name = "LeavesTheSettingsTheShellPutOn",
     .moves = {Move::await_key, Move::take_terminal, Move::put_shell_settings},
     .answer = Answer::cont,
     .shown = prompt + taken_back + reported("exited 0", terminal_shell_set)},
    // A continue does not make it wait again once the terminal is lost.
    {.name = "ContinuedAfterItsRunLostTheTerminal",
     .moves = {Move::await_key, Move::take_terminal, Move::send(SIGCONT)},
     .answer = Answer::cont,
     .shown = prompt + taken_back + reported("exited 0")},
    // Lost while it drops the rest of the key: no read from the background,
    // no line end on the new owner's screen, the next command line left.
    {.name = "TerminalTakenWhileTheKeyIsDrained",
     .moves = {Move::await_key, Move::await_key_read, Move::take_terminal, Move::type_next_line},
     .answer = Answer::cont,
     .typed = {{.after = prompt, .types = "x"}},
     .shown = prompt + taken_back + reported("exited 0", terminal_restored, 3)},
};

// Not a terminal: it reads one byte at most, and at the end of input or on
// an error it does not wait at all.
const NoKeyboard no_keyboard[] = {
    {.name = "DevNull", .in = Input::devnull, .left = 0},
    {.name = "Closed", .in = Input::closed, .left = 0},
    {.name = "EmptyPipe", .in = Input::pipe, .piped = "", .left = 0},
    {.name = "PipeGivesUpOneByteOnly", .in = Input::pipe, .piped = "xyz", .left = 2},
};

bool has(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

// What it is for, that it waits for one key and that system("PAUSE")
// finds it on PATH, in whole lines.
const Reply usage = {.what = "a usage text", .fits = [](const std::string &text) {
                         return text.rfind("Usage: PAUSE", 0) == 0 && has(text, "one key") &&
                                has(text, "system(\"PAUSE\")") && has(text, "PATH") &&
                                text.back() == '\n';
                     }};
// This project's version, the one its packages carry.
const Reply version = {.what = "the version", .fits = [](const std::string &text) {
                           return text == "PAUSE (echo5) " ECHO5_VERSION "\n";
                       }};

// Asked about itself, it answers and ends at once, terminal or not: it
// neither waits nor reads, and leaves the terminal alone. Any other
// argument is ignored, as the Windows command interpreter's PAUSE ignores
// it. Only the first argument is looked at.
const Asked asked[] = {
    {.name = "HelpOnATerminal", .args = {"--help"}, .in = Input::terminal, .reply = &usage},
    {.name = "HelpFromAPipe", .args = {"--help"}, .in = Input::pipe, .reply = &usage},
    {.name = "SlashQuestionMarkOnATerminal",
     .args = {"/?"},
     .in = Input::terminal,
     .reply = &usage},
    {.name = "SlashQuestionMarkFromAPipe", .args = {"/?"}, .in = Input::pipe, .reply = &usage},
    {.name = "VersionOnATerminal", .args = {"--version"}, .in = Input::terminal, .reply = &version},
    {.name = "VersionFromAPipe", .args = {"--version"}, .in = Input::pipe, .reply = &version},
    {.name = "OtherArgumentIgnoredOnATerminal", .args = {"x"}, .in = Input::terminal},
    {.name = "OtherArgumentIgnoredFromAPipe", .args = {"--bogus"}, .in = Input::pipe},
    {.name = "OnlyTheFirstArgumentIsLookedAt", .args = {"x", "--help"}, .in = Input::terminal},
};

// The stress test's storm is made of these, picked at random, a few
// milliseconds apart.
const std::vector<Gust> gusts = {
    {.name = "key", .act = [](Storm &s) { s.type("x"); }},
    {.name = "arrow", .act = [](Storm &s) { s.type("\x1b[A"); }},
    {.name = "arrow-in-pieces",
     .act =
         [](Storm &s) {
             s.type("\x1b");
             s.watch(5ms);
             s.type("[A");
         }},
    {.name = "ctrl-z", .act = [](Storm &s) { s.signal(SIGTSTP); }},
    {.name = "ctrl-z-twice",
     .act =
         [](Storm &s) {
             s.signal(SIGTSTP);
             s.signal(SIGTSTP);
         }},
    {.name = "ctrl-z-after-the-shell-took-it",
     .act =
         [](Storm &s) {
             s.take_terminal();
             s.signal(SIGTSTP);
         }},
    {.name = "sigstop",
     .act =
         [](Storm &s) {
             s.signal(SIGSTOP);
             s.watch(20ms);
         }},
    {.name = "sigcont", .act = [](Storm &s) { s.signal(SIGCONT); }},
    {.name = "terminal-taken-and-given-back",
     .act =
         [](Storm &s) {
             s.take_terminal();
             usleep(static_cast<useconds_t>(s.below(30000)));
             s.give_terminal();
         }},
    {.name = "sigwinch", .act = [](Storm &s) { s.signal(SIGWINCH); }},
    {.name = "sigchld", .act = [](Storm &s) { s.signal(SIGCHLD); }},
    {.name = "non-blocking-toggled",
     .act =
         [](Storm &s) {
             s.non_blocking = !s.non_blocking;
             int flags = fcntl(s.tty, F_GETFL);
             fcntl(s.tty, F_SETFL, s.non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
         }},
    {.name = "fatal-signal",
     .act =
         [](Storm &s) {
             const int fatal[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGQUIT, SIGALRM};
             s.signal(fatal[s.below(6)]);
         }},
#ifndef ECHO5_EMULATED
    // Under emulation a real-time signal from outside arrives renumbered.
    {"real-time-signal", [](Storm &s) { s.signal(SIGRTMIN + 2); }},
#endif
};

class InTerminal : public ::testing::TestWithParam<OnTerminal> {};

TEST_P(InTerminal, OneKeyOrSignalEndsItAndTheTerminalIsRestored)
{
    const OnTerminal &row = GetParam();
#ifdef ECHO5_EMULATED
    // The emulator hands a real-time signal from outside to the program
    // under another number.
    for (const Move &m : row.moves)
        if (m.kind == Move::send_signal && m.signal >= SIGRTMIN)
            GTEST_SKIP() << "real-time signals are renumbered under emulation";
#endif
    EXPECT_EQ(shown_in_terminal(row), row.shown);
}

INSTANTIATE_TEST_SUITE_P(Pause, InTerminal, ::testing::ValuesIn(on_terminal), RowName());

class NotATerminal : public ::testing::TestWithParam<NoKeyboard> {};

TEST_P(NotATerminal, ReturnsAtOnceWithoutAKey)
{
    const NoKeyboard &n = GetParam();
    EXPECT_EQ(shown_without_keyboard(n),
              prompt + "\n" + reported("exited 0", terminal_restored, n.left));
}

INSTANTIATE_TEST_SUITE_P(Pause, NotATerminal, ::testing::ValuesIn(no_keyboard), RowName());

class Arguments : public ::testing::TestWithParam<Asked> {};

TEST_P(Arguments, AnsweredAtOnceOrIgnored)
{
    const Asked &a = GetParam();
    std::string written = answered(a);
    if (a.reply)
        EXPECT_TRUE(a.reply->fits(written)) << "not " << a.reply->what << ":\n" << written;
    else
        EXPECT_EQ(written, prompt + "\n");
}

INSTANTIATE_TEST_SUITE_P(Pause, Arguments, ::testing::ValuesIn(asked), RowName());

// A script that asks can tell when the answer was lost.
TEST(PauseAnswer, FailsWhenItCannotBeWritten)
{
    for (const char *arg : {"--help", "--version"}) {
        Child c = Child::in_pty([arg]() -> int {
            int full = open("/dev/full", O_WRONLY);
            if (full < 0 || dup2(full, STDOUT_FILENO) < 0)
                return 126;
            exec({PAUSE_BIN, arg});
        });
        EXPECT_EQ(describe(c.wait(bounded(3s))), "exited 1") << arg;
    }
}

// Many short runs, each a random storm of what a user, a shell and the
// system can do to PAUSE; after each the terminal is as it was, PAUSE has
// ended as the signals sent allow, and nothing of its job is left.
TEST(PauseStress, EveryStormEndsWithTheTerminalAsFound)
{
    // ECHO5_STRESS_SEED replays a failure: the run with that seed comes first.
    const char *given = std::getenv("ECHO5_STRESS_SEED");
    unsigned seed =
        given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
#ifdef __SANITIZE_ADDRESS__
    // A sanitized PAUSE checks for leaks as it exits, from a tracer that
    // stops it by ptrace; a storm's SIGSTOP and the continues after it,
    // sent to the whole job at that moment, can leave it spinning there
    // for good. The leak check is every other row's; this one's is the
    // terminal and the job.
    const char *was = std::getenv("ASAN_OPTIONS");
    std::string options = std::string(was && *was ? std::string(was) + ":" : "") + "detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
#ifdef ECHO5_EMULATED
    const int runs = 20;
#else
    const int runs = 40;
#endif
    EXPECT_EQ(storms(seed, runs, gusts), "") << "replay with ECHO5_STRESS_SEED=" << seed;
}

} // namespace
