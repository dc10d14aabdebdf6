// PAUSE as the programs people port from Windows call it: through system(),
// in every spelling they use, with only what `cmake --install` put into a
// fresh prefix on PATH, on a terminal. Windows' command interpreter ignores
// case and takes "nul" for its null device; these rows hold PAUSE to that,
// and to leaving every other file exactly as it was.
#include "child.hpp"

#include <gtest/gtest.h>

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

struct Spelling {
    std::string name;
    std::string command;  // what the program hands system()
    bool prompt_shown;    // as Windows shows it or not
    bool answers = false; // asked about itself: it answers at once, with no key
};

void PrintTo(const Spelling &s, std::ostream *os)
{
    *os << s.name;
}

const Spelling spellings[] = {
    {.name = "Upper", .command = "PAUSE", .prompt_shown = true},
    {.name = "Lower", .command = "pause", .prompt_shown = true},
    {.name = "Capitalised", .command = "Pause", .prompt_shown = true},
    {.name = "ToNul", .command = "pause>nul", .prompt_shown = false},
    {.name = "UpperToUpperNulSpaced", .command = "PAUSE > NUL", .prompt_shown = false},
    {.name = "BothToNul", .command = "pause >nul 2>&1", .prompt_shown = false},
    {.name = "OnlyErrorsToNul", .command = "pause 2>nul", .prompt_shown = true},
    // As newer C libraries hand it to the shell, after "--": the program's
    // shell makes itself the one they start, sh -c -- "pause>nul".
    {.name = "ToNulAfterDoubleDash",
     .command = "exec /bin/sh -c -- \"pause>nul\"",
     .prompt_shown = false},
    // Its answer goes nowhere too, and the nul with it.
    {.name = "HelpToNul", .command = "pause --help >nul", .prompt_shown = false, .answers = true},
};

// A file left where it was, with the bytes it must still hold.
struct Kept {
    std::string name;
    std::string before;   // shell run in the working folder first
    std::string command;  // the program's line: PORTER runs the program
    std::string path;     // the file that must still be there (a pattern may name it)
    std::string holds;    // and what it must hold
    bool is_link = false; // a symbolic link, as it was made
    std::string race;     // how race.cpp races PAUSE's removal (ECHO5_RACE), if it does
    std::string says;     // what the terminal must show besides
    bool root_only = false;
    // Run by a user other than root, who may write to any folder: as
    // root, the file is given to nobody, who then runs the program.
    bool unprivileged = false;
};

void PrintTo(const Kept &k, std::ostream *os)
{
    *os << k.name;
}

const Kept kept[] = {
    {.name = "NotEmpty",
     .before = "printf kept >nul",
     .command = "PORTER 'pause>>nul'",
     .path = "nul",
     .holds = "kept"},
    {.name = "SecondLink",
     .before = ": >nul && ln nul other",
     .command = "PORTER 'pause>nul'",
     .path = "nul",
     .holds = ""},
    {.name = "SymbolicLink",
     .before = "printf target >t && ln -s t nul",
     .command = "PORTER 'pause>nul'",
     .path = "nul",
     .holds = "",
     .is_link = true},
    // The program's own output went to nul before it called PAUSE: stdio
    // still holds it back, and it must reach the file once PAUSE is done.
    {.name = "Inherited",
     .before = "",
     .command = "PORTER pause >nul",
     .path = "nul",
     .holds = "after\n"},
    // The same, with PAUSE handed the file on stderr too: the program holds
    // it on stdout alone.
    {.name = "InheritedOnOutputPassedOnAsErrors",
     .before = "",
     .command = "PORTER 'pause 2>&1' 'results: 42' >nul",
     .path = "nul",
     .holds = "results: 42\nafter\n"},
    // The program's errors go to nul, the shell makes PAUSE's output the
    // same file.
    {.name = "InheritedOnErrors",
     .before = "",
     .command = "PORTER 'pause>nul' 2>nul",
     .path = "nul",
     .holds = "after\n"},
    // Someone who can write the folder renames their file onto the name
    // PAUSE once moved nul to, before PAUSE removes it: theirs is never
    // what goes.
    {.name = "TheirsRenamedOntoTheOldPrivateName",
     .before = "printf theirs >theirs",
     .command = "PORTER 'pause>nul'",
     .path = "theirs",
     .holds = "theirs",
     .race = "theirs-onto-old-name"},
    // The file changes once moved and a new nul takes its name: it cannot
    // go back, so it stays where PAUSE moved it, and PAUSE says where.
    {.name = "ChangedAndReplacedWhileRemoved",
     .before = "",
     .command = "PORTER 'pause>nul'",
     .path = "nul.PAUSE-*/nul",
     .holds = "x",
     .race = "new-nul",
     .says = "PAUSE: nul was not as found and cannot go back; it is nul.PAUSE-"},
    // The shell that system() starts made it for more than PAUSE, and
    // writes to it once PAUSE is done: for a group of commands, or on a
    // descriptor of its own.
    {.name = "MadeForAGroupOfCommands",
     .before = "",
     .command = "PORTER '{ pause; echo after; } >nul'",
     .path = "nul",
     .holds = "after\n"},
    {.name = "KeptOpenByTheShell",
     .before = "",
     .command = "PORTER 'exec 3>nul; pause>nul; echo data >&3'",
     .path = "nul",
     .holds = "data\n"},
    // Another job writes to it once PAUSE is done.
    {.name = "OpenInAnotherJob",
     .before = "",
     .command = "{ (sleep 1; echo important) >nul & until [ -e nul ]; do sleep 0.01; done; "
                "PORTER 'pause>nul'; wait; }",
     .path = "nul",
     .holds = "important\n"},
    // There before the command (as a file tracked by git is, long before):
    // >> leaves it untouched, > empties it, and either way it is kept. A
    // moment before is as near as PAUSE can tell, a fiftieth of a second.
    {.name = "ThereBeforeAppended",
     .before = ": >nul && sleep 0.1",
     .command = "PORTER 'pause>>nul'",
     .path = "nul",
     .holds = ""},
    {.name = "ThereBeforeEmptied",
     .before = "echo old >nul && sleep 0.1",
     .command = "PORTER 'pause>nul'",
     .path = "nul",
     .holds = ""},
    // Made just now, but given a time since, as an unpacked file is: it
    // changed after its birth, so it is not the shell's own.
    {.name = "UnpackedJustBefore",
     .before = ": >nul && touch -d 2020-01-01 nul",
     .command = "PORTER 'pause>>nul'",
     .path = "nul",
     .holds = ""},
    // Its mode tells it at once: the shell only emptied it.
    {.name = "ThereBeforeWithItsOwnMode",
     .before = ": >nul && chmod 640 nul",
     .command = "PORTER 'pause>nul'",
     .path = "nul",
     .holds = ""},
    {.name = "OtherFolder",
     .before = "mkdir sub",
     .command = "PORTER 'pause>sub/nul'",
     .path = "sub/nul",
     .holds = ""},
    {.name = "OtherUsers",
     .before = ": >nul && chown nobody nul && chmod 666 nul",
     .command = "PORTER 'pause>>nul'",
     .path = "nul",
     .holds = "",
     .root_only = true},
    // The shell opens the writable nul that is there; PAUSE cannot remove
    // it from a folder it cannot write to, and waits all the same.
    {.name = "FolderNotWritable",
     .before = "mkdir ro && : >ro/nul && chmod 666 ro/nul && chmod 555 ro && cd ro",
     .command = "PORTER 'pause>nul'",
     .path = "ro/nul",
     .holds = "",
     .unprivileged = true},
};

std::string installed()
{
    return INSTALLED_PREFIX "/bin";
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string replace(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// What one run on a terminal showed.
struct Seen {
    std::string out;
    int status;
    bool waited;
};

// Runs `line` on a new terminal in `dir`, after `before`, the program found
// as PORTER with only the installed folder on PATH; presses one key once the
// terminal is set for single keys, unless told not to wait for that. The terminal's settings before
// and after are written to dir/../stty-before and stty-after.
Seen run_on_terminal(const std::string &dir, const std::string &before, const std::string &line,
                     bool press = true)
{
    // The installed programs and the caller are copied beside the row's
    // folder first, where a user other than the build's (nobody, in one
    // row) can reach them wherever the build folder is.
    std::string top = dir + "/..";
    std::string porter = "/usr/bin/env PATH=" + top + "/bin " + top + "/porter";
    std::string script = "cp -a '" + installed() + "' '" + top + "/bin' && cp '" PORTER_BIN "' '" +
                         top + "/porter' && cd '" + dir + "' && " +
                         (before.empty() ? ":" : before) + " && stty -g >'" + dir +
                         "/../stty-before' && " + replace(line, "PORTER", porter) +
                         " && stty -g >'" + dir + "/../stty-after'";
    Child c = Child::in_pty({"/bin/sh", "-c", script});
    Seen seen{};
    seen.waited = press && c.wait_for_key_mode();
    if (seen.waited)
        c.write("x");
    c.read_all();
    seen.status = c.wait();
    seen.out = strip_csi(c.output());
    return seen;
}

class Porting : public ::testing::TestWithParam<Spelling> {};

TEST_P(Porting, WaitsForOneKeyAsWindowsDoes)
{
    const Spelling &s = GetParam();
    std::string top = make_temp_dir();
    std::string dir = top + "/work";
    mkdir(dir.c_str(), 0755);
    Seen seen = run_on_terminal(dir, "", "PORTER '" + s.command + "'", !s.answers);
    EXPECT_EQ(seen.waited, !s.answers)
        << "PAUSE never set the terminal for one key; it showed: " << seen.out;
    EXPECT_EQ(seen.status, 0) << describe(seen.status) << "; it showed: " << seen.out;
    EXPECT_NE(seen.out.find("after"), std::string::npos) << seen.out;
    EXPECT_EQ(seen.out.find(pause_prompt) != std::string::npos, s.prompt_shown) << seen.out;
    EXPECT_EQ(seen.out.find("not found"), std::string::npos) << seen.out;
    EXPECT_EQ(slurp(top + "/stty-before"), slurp(top + "/stty-after"));
    std::string left = run({"/bin/ls", "-A", dir}, "").out;
    EXPECT_EQ(left, "") << "left in the working folder: " << left;
    std::system(("rm -rf '" + top + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Spellings, Porting, ::testing::ValuesIn(spellings),
                         [](const auto &info) { return info.param.name; });

class PortingKeeps : public ::testing::TestWithParam<Kept> {};

TEST_P(PortingKeeps, AnyOtherFileAsItWas)
{
    const Kept &k = GetParam();
    if (k.root_only && geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    std::string before = k.before;
    std::string command = k.command;
    // A sanitized program would refuse a library loaded before its runtime.
    if (!k.race.empty())
        command = "ECHO5_RACE=" + k.race + " LD_PRELOAD='" RACE_SHIM "' " +
                  "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 " + command;
    if (k.unprivileged && geteuid() == 0) {
        before += " && chown nobody nul";
        command = "/usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups " + command;
    }
    std::string top = make_temp_dir();
    chmod(top.c_str(), 0755);
    std::string dir = top + "/work";
    mkdir(dir.c_str(), 0755);
    Seen seen = run_on_terminal(dir, before, command);
    EXPECT_TRUE(seen.waited) << "PAUSE never set the terminal for one key; it showed: " << seen.out;
    EXPECT_EQ(seen.status, 0) << describe(seen.status) << "; it showed: " << seen.out;
    std::string path = dir + "/" + k.path;
    glob_t named = {};
    if (glob(path.c_str(), 0, nullptr, &named) == 0 && named.gl_pathc == 1)
        path = named.gl_pathv[0];
    globfree(&named);
    struct stat st = {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << k.path << " is gone";
    EXPECT_EQ(slurp(path), k.holds);
    EXPECT_EQ(S_ISLNK(st.st_mode), k.is_link) << k.path << " changed its kind";
    EXPECT_NE(seen.out.find(k.says), std::string::npos) << seen.out;
    if (!k.race.empty()) {
        EXPECT_NE(seen.out.find("raced: " + k.race), std::string::npos)
            << "race.cpp never raced PAUSE: " << seen.out;
    }
    EXPECT_EQ(slurp(top + "/stty-before"), slurp(top + "/stty-after"));
    std::system(("chmod -R u+w '" + top + "' && rm -rf '" + top + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Kept, PortingKeeps, ::testing::ValuesIn(kept),
                         [](const auto &info) { return info.param.name; });

} // namespace
