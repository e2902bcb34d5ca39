/*
 * Checks the process helpers by running real children: the PATH search of FindProgram over a
 * directory tree built for each test, the statuses from TChildProcess, how RunCaptured merges
 * output, feeds inputs, checks descriptors and sets up signals, how StartDetached reaps in the
 * background, and how OpenWithDesktop chooses between an opener on PATH and a named fallback. Each
 * test swaps PATH with a TScopedEnv guard, so lookups see only temporary directories and the
 * change ends with the guard's scope. The children are shell scripts written into TTempDir
 * directories, so each expected status and output follows from the script's own text.
 */
#include "platform/process.h"

#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace NVelmora::NTest {
namespace {

// A tree of PATH directories: a/ and b/ both hold "tool", dir/ holds a directory named
// "tool", link/ a symbolic link to a/tool, empty/ nothing.
class FindProgramTree : public ::testing::Test {
protected:
  // Makes the directories before any file is written into them. "dir" comes before "dir/tool" in
  // the list because mkdir does not create missing parents. A failed ASSERT here skips the test
  // body.
  void SetUp() override {
    for (const char* Sub : {"a", "b", "dir", "dir/tool", "link", "empty"}) {
      // Root.Path() is joined to each name without adding a slash.
      ASSERT_EQ(::mkdir((Root.Path() + Sub).c_str(), 0755), 0);
    }
    WriteScript(Root.Path() + "a/tool", "exit 0");
    WriteScript(Root.Path() + "b/tool", "exit 0");
    // link/tool points at a/tool by absolute path. The "link" case expects the path of the link
    // itself back, not the path of its target.
    ASSERT_EQ(::symlink((Root.Path() + "a/tool").c_str(), (Root.Path() + "link/tool").c_str()), 0);
  }

  std::string Dir(const char* Sub) const { return Root.Path() + Sub; }

  TTempDir Root;
};

struct TSearchCase {
  std::vector<const char*> Entries;  // PATH entries; "" is an empty entry
  const char* Expected;              // directory of the hit, nullptr for none
};

class FindProgramSearch : public FindProgramTree, public ::testing::WithParamInterface<TSearchCase> {};

TEST_P(FindProgramSearch, TakesTheFirstFileInPathOrder) {
  std::string Path;
  for (std::size_t I = 0; I < GetParam().Entries.size(); ++I) {
    const std::string Entry = GetParam().Entries[I];
    // Entries are joined with ':', and an empty entry adds nothing between two colons. For
    // example, {"", "", "b"} gives "::" followed by Dir("b").
    Path += (I > 0 ? ":" : "") + (Entry.empty() ? "" : Dir(Entry.c_str()));
  }
  TScopedEnv Guard("PATH", Path);
  // A null Expected means no match, which FindProgram is expected to report as an empty string.
  const std::string Expected = GetParam().Expected ? Dir(GetParam().Expected) + "/tool" : "";
  EXPECT_EQ(FindProgram("tool"), Expected) << "PATH=" << Path;
}

// {"dir", "b"} shows that a directory named tool is passed over. {"empty", "dir"} finds nothing at
// all. {""} and {} give a PATH that is empty apart from colons, and neither may match. The order
// of entries, not the order of directories on disk, decides between a/ and b/.
INSTANTIATE_TEST_SUITE_P(Platform, FindProgramSearch, ::testing::Values(
    TSearchCase{{"a", "b"}, "a"},
    TSearchCase{{"b", "a"}, "b"},
    TSearchCase{{"", "", "b"}, "b"},
    TSearchCase{{"dir", "b"}, "b"},
    TSearchCase{{"empty", "dir"}, nullptr},
    TSearchCase{{"link"}, "link"},
    TSearchCase{{""}, nullptr},
    TSearchCase{{}, nullptr}));

TEST_F(FindProgramTree, EmptyEntriesDoNotSearchTheWorkingDirectory) {
  // Moves into a/, which holds a runnable tool. An empty PATH entry that meant "the working
  // directory" would therefore give a hit here.
  char Old[4096];
  ASSERT_NE(::getcwd(Old, sizeof Old), nullptr);
  ASSERT_EQ(::chdir(Dir("a").c_str()), 0);
  std::string Found;
  {
    // Both ends of this PATH are empty entries: ":" before it and ":" after it.
    TScopedEnv Guard("PATH", ":" + Dir("empty") + ":");
    Found = FindProgram("tool");
  }
  // Returns to the old directory before checking the result, so the working directory of the
  // process is unchanged after the test.
  ASSERT_EQ(::chdir(Old), 0);
  EXPECT_EQ(Found, "");
}

// An entry that ends in '/' must still give exactly one slash between the directory and "tool".
TEST_F(FindProgramTree, ATrailingSlashInAnEntryGivesOneSlash) {
  TScopedEnv Guard("PATH", Dir("b") + "/");
  EXPECT_EQ(FindProgram("tool"), Dir("b") + "/tool");
}

struct TChildCase {
  const char* Name;
  std::string Script;  // written as the program when not empty
  // The permission bits of the script when Script is set. Otherwise a directory with this mode is
  // made at the program's path. 0 with an empty Script leaves nothing there.
  mode_t Mode;
  int Expected;
};

class ChildProcessStatus : public ::testing::TestWithParam<TChildCase> {};

// Every way of failing to start must give 127. A child killed by a signal gives 128 plus the
// signal number, so Signal expects 128 + SIGTERM. The second Wait must return the status already
// collected.
TEST_P(ChildProcessStatus, WaitGivesTheExitCodeOr127WhenTheProgramCannotRun) {
  TTempDir Root;
  const std::string Program = Root.Path() + "program";
  if (!GetParam().Script.empty()) {
    WriteFile(Program, GetParam().Script);
    ASSERT_EQ(::chmod(Program.c_str(), GetParam().Mode), 0);
  } else if (GetParam().Mode != 0) {
    ASSERT_EQ(::mkdir(Program.c_str(), GetParam().Mode), 0);
  }
  // ArgumentsArrive exits 0 only if the script sees "$1 $2 $#" as "one two 2": both arguments, in
  // order, and no others.
  TChildProcess Child(Program, {"one", "two"});
  EXPECT_EQ(Child.Wait(), GetParam().Expected);
  EXPECT_EQ(Child.Wait(), GetParam().Expected) << "a second Wait gives the same status";
}

// NotExecutable has mode 0644, NoInterpreter names an interpreter that does not exist, Missing has
// no file, and Directory finds a directory where the program should be. All four expect 127. The
// last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Platform, ChildProcessStatus, ::testing::Values(
    TChildCase{"ExitCode", "#!/bin/sh\nexit 3\n", 0755, 3},
    TChildCase{"ArgumentsArrive", "#!/bin/sh\n[ \"$1 $2 $#\" = 'one two 2' ]\n", 0755, 0},
    TChildCase{"Signal", "#!/bin/sh\nkill -TERM $$\n", 0755, 128 + SIGTERM},
    TChildCase{"NotExecutable", "#!/bin/sh\nexit 0\n", 0644, 127},
    TChildCase{"NoInterpreter", "#!/nonexistent/interpreter\n", 0755, 127},
    TChildCase{"Missing", "", 0, 127},
    TChildCase{"Directory", "", 0755, 127}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(RunCaptured, MergesOutputAndErrorInTheOrderWritten) {
  // The expected text puts the stderr line between the two stdout lines. Both streams must
  // therefore reach Output in the order the child wrote them.
  const TCapturedRun Run = RunCaptured("/bin/sh", {"-c", "echo out; echo err >&2; echo again; exit 4"});
  EXPECT_EQ(Run.Output, "out\nerr\nagain\n");
  EXPECT_EQ(Run.ExitStatus, 4);
}

TEST(RunCaptured, DrainsOutputLargerThanThePipeWhileTheChildRuns) {
  // 3000000 zero bytes plus "done\n" make 3000005 bytes, far more than a pipe buffers. The run can
  // only finish if output is read while the child is still writing.
  const TCapturedRun Run = RunCaptured("/bin/sh", {"-c", "head -c 3000000 /dev/zero; echo done >&2"});
  EXPECT_EQ(Run.Output.size(), 3000005u);
  EXPECT_EQ(Run.Output.substr(3000000), "done\n");
  EXPECT_EQ(Run.ExitStatus, 0);
}

// Both ways at once, each larger than a pipe holds: written and drained together, neither
// side ever waits for the other.
TEST(RunCaptured, FeedsAndDrainsMoreThanAPipeHoldsAtTheSameTime) {
  std::string Input(3000000, 'i');
  Input += "end";
  // Input goes to descriptor 0 and "five" to descriptor 5. The script copies stdin to stdout and
  // then descriptor 5 to stderr, so the merged output is Input followed by "five".
  const TCapturedRun Run = RunCaptured("/bin/sh", {"-c", "cat; cat <&5 >&2"}, {{0, Input}, {5, "five"}});
  EXPECT_EQ(Run.ExitStatus, 0);
  // EXPECT_TRUE keeps a failure message down to the size, instead of printing three megabytes.
  EXPECT_TRUE(Run.Output == Input + "five") << Run.Output.size() << " bytes";
}

// SIGPIPE keeps its default in this test binary: a write to the pipe of a child that has
// stopped reading must end in an error code, not in the death of the caller.
TEST(RunCaptured, AChildThatStopsReadingEndsTheRunWithItsOwnStatus) {
  const std::string Input(4000000, 'i');
  // Three ways to stop reading: exit without reading, read ten bytes and then exit, or close stdin
  // and keep running for a while. Each exits 4.
  for (const char* Script : {"exit 4", "head -c 10; exit 4", "exec 0<&-; sleep 0.2; exit 4"}) {
    const TCapturedRun Run = RunCaptured("/bin/sh", {"-c", Script}, {{0, Input}});
    EXPECT_EQ(Run.ExitStatus, 4) << Script;
    // Only the head script prints anything: the first ten 'i' bytes of Input.
    EXPECT_EQ(Run.Output, std::string_view(Script).substr(0, 4) == "head" ? std::string(10, 'i') : "") << Script;
  }
}

TEST(RunCaptured, RefusesAnInputOnTheOutputDescriptorsOrOnOneTakenAlready) {
  for (const int Fd : {-1, 1, 2}) {
    // -1, stdout and stderr cannot be given as input descriptors.
    EXPECT_THROW(RunCaptured("/bin/true", {}, {{Fd, "x"}}), std::system_error) << Fd;
  }
  // Descriptor 3 appears twice, with another entry between the two, and must still be refused.
  EXPECT_THROW(RunCaptured("/bin/true", {}, {{3, "x"}, {0, "y"}, {3, "z"}}), std::system_error);
}

TEST(RunCaptured, TheChildGetsTheDefaultSigpipeBackWhileTheParentIgnoresIt) {
  // An ignored disposition survives exec. The child's ignore mask therefore shows whether the run
  // restored the default before starting the program.
  const auto Previous = std::signal(SIGPIPE, SIG_IGN);
  // SigIgn is the mask of ignored signals; SIGPIPE is signal 13, the bit 0x1000.
  const TCapturedRun Run = RunCaptured("/bin/sh", {"-c", "grep SigIgn /proc/self/status"});
  // Restored before any assertion, so a failing check does not leave SIGPIPE ignored for the rest
  // of the binary.
  std::signal(SIGPIPE, Previous);
  ASSERT_EQ(Run.ExitStatus, 0);
  // The mask follows the colon as hexadecimal text.
  const std::uint64_t Ignored = std::stoull(Run.Output.substr(Run.Output.find(':') + 1), nullptr, 16);
  EXPECT_EQ(Ignored & (1u << (SIGPIPE - 1)), 0u) << Run.Output;
}

// Unlike TChildProcess, which reports 127, RunCaptured must throw when the program cannot start,
// both for a non-executable file and for a missing one.
TEST(RunCaptured, ThrowsWhenTheProgramCannotRun) {
  TTempDir Root;
  WriteFile(Root.Path() + "plain", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(::chmod((Root.Path() + "plain").c_str(), 0644), 0);
  EXPECT_THROW(RunCaptured(Root.Path() + "plain", {}), std::system_error);
  EXPECT_THROW(RunCaptured(Root.Path() + "missing", {}), std::system_error);
}

TEST(StartDetached, ReturnsAtOnceAndLeavesNoZombie) {
  TTempDir Root;
  const std::string PidFile = Root.Path() + "pid";
  const std::string Done = Root.Path() + "done";
  const auto Started = std::chrono::steady_clock::now();
  // The pid is written to a .tmp file and then renamed, so the reader never sees a partly written
  // pid. The loop keeps the child alive until the done file exists.
  StartDetached("/bin/sh", {"-c", "echo $$ > " + PidFile + ".tmp; mv " + PidFile + ".tmp " + PidFile +
                                      "; while [ ! -e " + Done + " ]; do sleep 0.05; done"});
  // Returning in under two seconds shows StartDetached does not wait for the script to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - Started, std::chrono::seconds(2));

  std::string Pid;
  ASSERT_TRUE(WaitUntil([&] { return !(Pid = ReadFile(PidFile)).empty(); }, std::chrono::seconds(10)));
  const pid_t Child = static_cast<pid_t>(std::stol(Pid));
  // Signal 0 only checks that the process exists.
  EXPECT_EQ(::kill(Child, 0), 0) << "still running until told to end";
  WriteFile(Done, "");
  // Reaped in the background: the pid disappears instead of staying a zombie.
  WaitUntil([&] { return ::kill(Child, 0) != 0; }, std::chrono::seconds(10));
  EXPECT_EQ(::kill(Child, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// The desktop's opener as PATH finds it, else the fallback the caller names; each stand-in
// records which of them ran, and with what.
struct TOpenerCase {
  const char* Name;
  bool InPath;           // an xdg-open in the searched directory
  const char* Fallback;  // "stand-in": the recording one outside PATH; else taken as it is
  const char* Ran;       // what the run recorded; nullptr: nothing may run
};

class OpenWithDesktopLookup : public ::testing::TestWithParam<TOpenerCase> {};

TEST_P(OpenWithDesktopLookup, StartsTheOpenerOnPathElseTheFallback) {
  const TOpenerCase& Case = GetParam();
  TTempDir Root;
  const std::string Record = Root.Path() + "ran";
  // "elsewhere" always gets a recording opener. "path" gets one only when InPath is set. Each
  // records its own directory name and its arguments.
  for (const char* Sub : {"path", "elsewhere"}) {
    ASSERT_EQ(::mkdir((Root.Path() + Sub).c_str(), 0755), 0);
    if (Case.InPath || std::string(Sub) == "elsewhere") {
      WriteScript(Root.Path() + Sub + "/xdg-open",
                  std::string("echo ") + Sub + " \"$*\" > " + Record + ".tmp && /bin/mv " + Record + ".tmp " + Record);
    }
  }
  // PATH holds only "path", so the opener in "elsewhere" can only run as the fallback.
  TScopedEnv Guard("PATH", Root.Path() + "path");
  const std::string Fallback =
      std::string(Case.Fallback) == "stand-in" ? Root.Path() + "elsewhere/xdg-open" : Case.Fallback;

  // The return value must be true exactly when some opener is expected to run.
  EXPECT_EQ(OpenWithDesktop("https://example.com/a b", Fallback), Case.Ran != nullptr);
  if (Case.Ran != nullptr) {
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(Record).empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(ReadFile(Record), std::string(Case.Ran) + " https://example.com/a b\n");
  } else {
    EXPECT_EQ(::access(Record.c_str(), F_OK), -1);
  }
}

// An empty fallback, or one that does not exist, must start nothing and make OpenWithDesktop
// return false when PATH has no opener.
INSTANTIATE_TEST_SUITE_P(Platform, OpenWithDesktopLookup, ::testing::Values(
    TOpenerCase{"PathWinsOverTheFallback", true, "stand-in", "path"},
    TOpenerCase{"PathWithoutFallback", true, "", "path"},
    TOpenerCase{"FallbackWhenPathHasNone", false, "stand-in", "elsewhere"},
    TOpenerCase{"NeitherStartsNothing", false, "", nullptr},
    TOpenerCase{"MissingFallbackStartsNothing", false, "/nonexistent/xdg-open", nullptr}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace NVelmora::NTest
