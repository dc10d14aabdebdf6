// echo5 run as a user runs it, on each platform it is built for.

#include "child.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

#ifdef ECHO5_BIN
// Stand-ins for PAUSE, first on PATH. The recording one writes a marker to
// the same output: finding it once, right after the line end, shows that it
// ran once and that the echo was complete and flushed when it started.
const std::string marker = "[PAUSE ran]";

struct Stubs {
    std::string root = make_temp_dir();
    std::string recording = root + "/recording";
    std::string failing = root + "/failing";
    std::string missing = root + "/missing";

    Stubs()
    {
        for (const auto &d : {recording, failing, missing})
            std::filesystem::create_directory(d);
        write_script(recording + "/PAUSE", "printf '" + marker + "'");
        write_script(failing + "/PAUSE", "exit 3");
    }
    ~Stubs() { std::filesystem::remove_all(root); }
};

const Stubs &stubs()
{
    static const Stubs s;
    return s;
}
#endif

struct Target {
    std::string name;
    std::vector<std::string> command;
    std::string line_end;
    // What PAUSE writes in the automatic runs, and in an interactive one.
    std::string paused;
    std::string prompt;
    Env env;
    // Reads the console a key at a time, so typing waits until it is ready.
    bool key_mode = false;
};

void PrintTo(const Target &t, std::ostream *os)
{
    *os << t.name;
}

#ifdef ECHO5_BIN
Target linux_target()
{
    return {"Linux", {ECHO5_BIN}, "\n", marker, pause_prompt, {{{"PATH", stubs().recording}}}};
}

#ifdef VALGRIND
// Catches reads of unset memory and writes of unset bytes, which the output
// alone may hide.
Target memcheck_target()
{
    Target t = linux_target();
    t.name = "Memcheck";
#ifdef ECHO5_REAL_BIN
    // valgrind follows no script: it checks the program the script starts.
    t.command = {VALGRIND, "-q", "--tool=memcheck", "--error-exitcode=1", ECHO5_REAL_BIN};
#else
    t.command = {VALGRIND, "-q", "--tool=memcheck", "--error-exitcode=1", ECHO5_BIN};
#endif
    return t;
}
#endif
#endif

#ifdef ECHO5_EXE
// Wine's command interpreter has its own PAUSE, and its C runtime writes
// text mode line ends. Wine's errors are kept, on the row's standard
// error: where a Windows process crashes or cannot start, they say which.
Target windows_target()
{
    return {"Windows",
            {WINE, ECHO5_EXE},
            "\r\n",
            "Press any key to continue... ",
            "Press any key to continue...",
            {{{"WINEPREFIX", WINEPREFIX_DIR}, {"WINEDEBUG", "fixme-all"}}},
            true};
}
#endif

struct Case {
    const char *name;
    std::string input;
    std::string echoed;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// EveryBlankKind has each of the six blanks between two letters, one alone
// and all in a run, so a reader that skips one kind too few, or only one
// blank at a time, fails it.
const Case cases[] = {
    {"WordThenEnter", "hello\n", "hello"},
    {"EveryBlankKind", "h\ve\fl\rl \t\n\v\f\ro", "hello"},
    {"LeadingBlankLines", "\n\n  \t\n\r\nhello", "hello"},
    {"OnlyFirstFiveOfMore", "hello world\n", "hello"},
    {"DigitsAreCharactersNotANumber", "123456789012\n", "12345"},
    {"PunctuationAsIs", "!\"#$%&", "!\"#$%"},
    {"HighBytesUnchanged", "\xc3\xa9 \xe2\x82\xac\x80", "\xc3\xa9\xe2\x82\xac"},
    {"AllBitsSetFirst", "\377abcd", "\377abcd"},
    {"AllBitsSetLast", "abcd\377", "abcd\377"},
    {"EndsAfterTwo", "ab", "ab   "},
    {"OnlyBlanks", " \t\n\v\f\r\n", "     "},
};

using TableParam = std::pair<Target, Case>;

class Table : public ::testing::TestWithParam<TableParam> {};

TEST_P(Table, EchoesFiveThenPauses)
{
    const auto &[t, c] = GetParam();
    Result r = run(t.command, c.input, t.env);
    EXPECT_EQ(r.out, c.echoed + t.line_end + t.paused);
    EXPECT_EQ(describe(r.status), "exited 0");
}

std::vector<TableParam> table_for(const Target &t)
{
    std::vector<TableParam> v;
    for (const auto &c : cases)
        v.emplace_back(t, c);
    return v;
}

std::string case_name(const ::testing::TestParamInfo<TableParam> &info)
{
    return info.param.second.name;
}

class Streams : public ::testing::TestWithParam<Target> {};

TEST_P(Streams, NoInputStillEchoesFiveAndExitsZero)
{
    const Target &t = GetParam();
    for (Input in : {Input::devnull, Input::closed, Input::pipe}) {
        SCOPED_TRACE(in == Input::devnull  ? "stdin is /dev/null"
                     : in == Input::closed ? "stdin is closed"
                                           : "stdin is a pipe closed before its first byte");
        Child c = Child::spawn(t.command, in, t.env);
        if (in == Input::pipe)
            c.close_input();
        EXPECT_EQ(c.read_all(), "     " + t.line_end + t.paused);
        EXPECT_EQ(describe(c.wait()), "exited 0");
    }
}

TEST_P(Streams, AnswersWithoutWaitingForMoreInput)
{
    const Target &t = GetParam();
    Child c = Child::spawn(t.command, Input::pipe, t.env);
    c.write("hello");
    std::string want = "hello" + t.line_end;
    // The pipe stays open: the answer must come from the five alone.
    EXPECT_EQ(c.read_until(want, bounded(5s)).substr(0, want.size()), want);
    c.close_input();
    EXPECT_EQ(describe(c.wait()), "exited 0");
}

class Interactive : public ::testing::TestWithParam<Target> {};

TEST_P(Interactive, TypedLetterThenKeyPress)
{
    const Target &t = GetParam();
    Env env = t.env;
#ifdef PAUSE_BIN
    // The real PAUSE this time, where a user's shell would find it.
    const std::string bin_dir = std::filesystem::path(PAUSE_BIN).parent_path();
    env.set.emplace_back("PATH", bin_dir + ":" + std::getenv("PATH"));
#endif
    Child c = Child::in_pty(t.command, env);
    if (t.key_mode) {
        ASSERT_TRUE(c.wait_for_key_mode()) << c.output();
    }
    c.write("h e l l o\r");
    std::string seen = strip_csi(c.read_until(t.prompt));
    auto echoed = seen.find("\nhello\r");
    ASSERT_NE(echoed, std::string::npos) << seen;
    auto prompt = seen.find(t.prompt, echoed);
    ASSERT_NE(prompt, std::string::npos) << seen;
    c.write("x");
    EXPECT_EQ(describe(c.wait()), "exited 0");
    // The key is not echoed. What follows the exit is all there once the
    // terminal closes; Wine's server may hold it open, so this reads a
    // fixed second at most rather than a failure's bound.
    EXPECT_EQ(strip_csi(c.read_all(1s)).find('x', prompt), std::string::npos);
}

// Without PAUSE and the Windows build there is no interactive target.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Interactive);

std::string target_name(const ::testing::TestParamInfo<Target> &info)
{
    return info.param.name;
}

#ifdef ECHO5_BIN
INSTANTIATE_TEST_SUITE_P(Linux, Table, ::testing::ValuesIn(table_for(linux_target())), case_name);
INSTANTIATE_TEST_SUITE_P(Linux, Streams, ::testing::Values(linux_target()), target_name);
#ifdef PAUSE_BIN
INSTANTIATE_TEST_SUITE_P(Linux, Interactive, ::testing::Values(linux_target()), target_name);
#endif
#endif
#ifdef VALGRIND
INSTANTIATE_TEST_SUITE_P(Memcheck, Table, ::testing::ValuesIn(table_for(memcheck_target())),
                         case_name);
#endif
#ifdef ECHO5_EXE
INSTANTIATE_TEST_SUITE_P(Windows, Table, ::testing::ValuesIn(table_for(windows_target())),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Windows, Streams, ::testing::Values(windows_target()), target_name);
INSTANTIATE_TEST_SUITE_P(Windows, Interactive, ::testing::Values(windows_target()), target_name);
#endif

#ifdef ECHO5_BIN
// Whatever becomes of PAUSE, the echo itself has succeeded.
TEST(LinuxPause, MissingOrFailingPauseStillExitsZero)
{
    for (const auto &dir : {stubs().missing, stubs().failing}) {
        SCOPED_TRACE(dir);
        Result r = run({ECHO5_BIN}, "hello", {{{"PATH", dir}}});
        EXPECT_EQ(r.out, "hello\n");
        EXPECT_EQ(describe(r.status), "exited 0");
    }
}
#endif

} // namespace

#ifdef ECHO5_EXE
namespace {

// The lines of what a tool prints, for a command line.
std::vector<std::string> lines_of(const std::string &command)
{
    std::vector<std::string> lines;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return lines;
    char line[512];
    while (std::fgets(line, sizeof line, p))
        lines.emplace_back(line);
    pclose(p);
    return lines;
}

// The flags of DllCharacteristics that matter here, by name. Read from the
// number, which every objdump prints; only newer ones name the flags too.
std::string dll_flags(const std::string &line)
{
    const unsigned long bits =
        std::stoul(line.substr(line.find_first_of("0123456789abcdef")), nullptr, 16);
    std::string out;
    for (const auto &[bit, name] :
         {std::pair{0x40UL, "DYNAMIC_BASE"}, std::pair{0x100UL, "NX_COMPAT"},
          std::pair{0x8000UL, "TERMINAL_SERVICE_AWARE"}})
        if (bits & bit)
            out += std::string(name) + "\n";
    return out;
}

// What objdump says of the headers of the exe, field by field.
std::string header_report(const std::string &exe)
{
    std::string out;
    for (const auto &l : lines_of(std::string(OBJDUMP) + " -p '" + exe + "'")) {
        for (const char *key : {"file format", "Magic", "Subsystem\t", "DLL Name:"})
            if (auto at = l.find(key); at != std::string::npos)
                out += l.substr(at);
        if (l.rfind("DllCharacteristics", 0) == 0)
            out += dll_flags(l.substr(sizeof "DllCharacteristics" - 1));
    }
    return out;
}

// Only DLLs that every Windows has: no MinGW runtime beside the exe. Address
// randomisation and no-execute data are on, and a terminal server need not
// adapt its environment for it.
TEST(WindowsExe, IsConsoleProgramImportingOnlySystemDlls)
{
#if ECHO5_PE64
    const std::string format = "file format pei-x86-64\nMagic\t\t\t020b\t(PE32+)\n";
#else
    const std::string format = "file format pei-i386\nMagic\t\t\t010b\t(PE32)\n";
#endif
    EXPECT_EQ(header_report(ECHO5_EXE), format + "Subsystem\t\t00000003\t(Windows CUI)\n"
                                                 "DYNAMIC_BASE\n"
                                                 "NX_COMPAT\n"
                                                 "TERMINAL_SERVICE_AWARE\n"
                                                 "DLL Name: KERNEL32.dll\n"
                                                 "DLL Name: msvcrt.dll\n");
}

// The version resource's strings, as windres reads them back from the exe.
std::string version_value(const std::string &field)
{
    const std::string key = "VALUE \"" + field + "\", \"";
    for (const auto &l : lines_of(std::string(WINDRES) + " -i '" + ECHO5_EXE + "' -O rc"))
        if (auto at = l.find(key); at != std::string::npos)
            return l.substr(at + key.size(), l.rfind('"') - at - key.size());
    return "(none)";
}

// What Explorer's Details tab and inventory tools show.
TEST(WindowsExe, CarriesVersionInformation)
{
    const struct {
        const char *field;
        std::string value;
    } fields[] = {
        {"FileDescription", "echo5: read five characters, write them back, then pause"},
        {"FileVersion", ECHO5_VERSION},
        {"ProductName", "echo5"},
        {"ProductVersion", ECHO5_VERSION},
        {"OriginalFilename", "echo5.exe"},
        {"LegalCopyright", "Copyright (c) 2026 The echo5 developers; MIT License"},
    };
    for (const auto &f : fields)
        EXPECT_EQ(version_value(f.field), f.value) << f.field;
}

} // namespace
#endif
