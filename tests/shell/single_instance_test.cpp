/*
 * Tests each step of the single-instance launch. LaunchRequest builds the one line that a second
 * launch sends. AnswerLaunch reads that line in the running program and calls whatever presenter a
 * TPresentableScope has registered. InstancePaths picks where the lock file and the socket go, and
 * TryLockFile takes the folder lock. TInstanceServer and AskRunningProgram carry one request and
 * its answer over the local socket, and each ask is bounded by a deadline.
 */
#include "desktop/present.h"
#include "platform/files.h"
#include "platform/local_socket.h"
#include "shell/single_instance.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

// Turns a relative time into a steady-clock deadline that AskRunningProgram checks itself, so a
// change to the wall clock cannot stretch or cut it.
TDeadline In(std::chrono::milliseconds Time) { return std::chrono::steady_clock::now() + Time; }

// One LaunchRequest call and the exact line it must give. StartupId may be null or empty, and Page
// may be absent.
struct TRequestCase {
  bool Headless;
  const char* StartupId;
  std::optional<std::string> Page;
  const char* Expected;
};

class LaunchRequestLine : public ::testing::TestWithParam<TRequestCase> {};

TEST_P(LaunchRequestLine, CarriesOnlyAPlainStartupIdAValidPageAndNeverASecondLine) {
  EXPECT_EQ(LaunchRequest(GetParam().Headless, GetParam().StartupId, GetParam().Page), GetParam().Expected);
}

// Only an id with no space, no newline and no leading "page=" is appended, so every rejected id
// collapses to a bare "show". A valid page comes before the id, so {false, "x_TIME1", "jobs/x"}
// gives "show page=jobs/x x_TIME1". An unusable page becomes page=home. Headless asks only for the
// address.
INSTANTIATE_TEST_SUITE_P(Shell, LaunchRequestLine, ::testing::Values(
    TRequestCase{false, nullptr, std::nullopt, "show"},
    TRequestCase{false, "", std::nullopt, "show"},
    TRequestCase{false, "gnome-shell-1234_TIME98765", std::nullopt, "show gnome-shell-1234_TIME98765"},
    TRequestCase{false, "id\nshow", std::nullopt, "show"},
    TRequestCase{false, "two words", std::nullopt, "show"},
    TRequestCase{false, "page=account", std::nullopt, "show"},
    TRequestCase{false, nullptr, "jobs/x", "show page=jobs/x"},
    TRequestCase{false, "x_TIME1", "jobs/x", "show page=jobs/x x_TIME1"},
    TRequestCase{false, nullptr, "jobs x\naddress", "show page=home"},
    TRequestCase{true, "gnome-shell-1234_TIME98765", "jobs/x", "address"}));

// What the running program was asked to present: the startup id and the address to show.
struct TPresented {
  // Empty when the request carried no id.
  std::string StartupId;
  // Empty when no page was named; otherwise the server address followed by "#/" and the page.
  std::string Address;
  bool operator==(const TPresented&) const = default;
  // Lets gtest print a mismatched TPresented inside the vector comparison below.
  friend std::ostream& operator<<(std::ostream& Out, const TPresented& P) {
    return Out << "{" << P.StartupId << ", " << P.Address << "}";
  }
};

// One request line and what AnswerLaunch must hand to the presenter for it.
struct TAnswerCase {
  const char* Name;
  std::string Request;
  std::optional<TPresented> Presented;  // none: the banner is the answer and nothing is shown
  // Prints only the case name, so a failure names its row and not the full structure.
  friend void PrintTo(const TAnswerCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class LaunchAnswer : public ::testing::TestWithParam<TAnswerCase> {};

// The socket is open to any program of the user, so the page it names is checked again here.
TEST_P(LaunchAnswer, PresentsTheInterfaceAtAValidPageOrHomeAndAnswersEveryOtherRequestWithTheBanner) {
  constexpr const char* Url = "http://127.0.0.1:19030/";
  // Filled by the presenter below, one entry per time AnswerLaunch shows the interface.
  std::vector<TPresented> Calls;
  {
    // The scope is left before Calls is compared, so both AnswerLaunch calls run while this
    // presenter is in place.
    TPresentableScope Scope(EInterface::Window, [&](const std::string& StartupId, const std::string& Address) {
      Calls.push_back({StartupId, Address});
    });
    // The answer is "shown " when the interface was presented and "banner " otherwise, each
    // followed by the address.
    EXPECT_EQ(AnswerLaunch(GetParam().Request, Url, /*Headless=*/false),
              std::string(GetParam().Presented ? "shown " : "banner ") + Url);
    // A headless program shows nothing, whatever it is asked.
    EXPECT_EQ(AnswerLaunch(GetParam().Request, Url, /*Headless=*/true), std::string("banner ") + Url);
  }
  // The headless call must add no entry, so at most one call is expected per case.
  EXPECT_EQ(Calls, GetParam().Presented ? std::vector<TPresented>{*GetParam().Presented} : std::vector<TPresented>{});
}

// "show" counts only as a whole word, so "showpage=jobs", "shows" and "" get the banner. A page
// with "..", a percent escape, markup or no text at all still presents the interface, but at home.
INSTANTIATE_TEST_SUITE_P(Shell, LaunchAnswer, ::testing::Values(
    TAnswerCase{"Show", "show", TPresented{"", ""}},
    TAnswerCase{"ShowWithId", "show x_TIME1", TPresented{"x_TIME1", ""}},
    TAnswerCase{"Page", "show page=jobs/x", TPresented{"", "http://127.0.0.1:19030/#/jobs/x"}},
    TAnswerCase{"PageAndId", "show page=saved x_TIME1", TPresented{"x_TIME1", "http://127.0.0.1:19030/#/saved"}},
    TAnswerCase{"DotDot", "show page=../account", TPresented{"", "http://127.0.0.1:19030/#/home"}},
    TAnswerCase{"PercentEncoded", "show page=jobs%0Ax", TPresented{"", "http://127.0.0.1:19030/#/home"}},
    TAnswerCase{"Markup", "show page=<b>x</b>", TPresented{"", "http://127.0.0.1:19030/#/home"}},
    TAnswerCase{"EmptyPage", "show page=", TPresented{"", "http://127.0.0.1:19030/#/home"}},
    TAnswerCase{"Address", "address", std::nullopt},
    TAnswerCase{"ShowJoined", "showpage=jobs", std::nullopt},
    TAnswerCase{"Shows", "shows", std::nullopt},
    TAnswerCase{"Empty", "", std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// With no presenter registered, the request is still answered "shown", so the launching program
// does not wait for nothing.
TEST(LaunchAnswer, WithNoInterfaceUpTheLaunchIsStillAnswered) {
  EXPECT_EQ(AnswerLaunch("show x_TIME1", "http://127.0.0.1:19030/", /*Headless=*/false),
            "shown http://127.0.0.1:19030/");
}

// On Linux a socket path must fit in sun_path, about 108 bytes. The deep folder alone passes that
// length, so the socket becomes "data/velmora.sock", relative to the app folder. The lock stays
// absolute because an ordinary file path has no such limit.
TEST(InstancePaths, FallBackToAPathRelativeToTheAppFolderWhenTheAbsoluteOneIsTooLong) {
  EXPECT_EQ(InstancePaths("/opt/velmora/", "/opt/velmora/data/").Socket, "/opt/velmora/data/velmora.sock");
  EXPECT_EQ(InstancePaths("/usr/lib/velmora/", "/home/u/.local/share/velmora/").Lock,
            "/home/u/.local/share/velmora/velmora.lock");
  const std::string Deep = "/home/user/" + std::string(120, 'd') + "/";
  EXPECT_EQ(InstancePaths(Deep, Deep + "data/").Socket, "data/velmora.sock");
  EXPECT_EQ(InstancePaths(Deep, Deep + "data/").Lock, Deep + "data/velmora.lock");
}

// The second TryLockFile runs in the same process and must still fail. This shows the lock belongs
// to the open file and not to the process.
TEST(FolderLock, IsExclusiveBetweenOpenFilesAndFreedWithTheDescriptor) {
  TTempDir Dir;
  const std::string Path = Dir.Path() + "velmora.lock";
  TUniqueFd First = TryLockFile(Path);
  ASSERT_TRUE(First);
  struct stat Info {};
  ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
  // The lock file is created readable and writable by its owner only.
  EXPECT_EQ(Info.st_mode & 0777, 0600u);
  EXPECT_FALSE(TryLockFile(Path)) << "a second open file took the lock";
  // Closing the first descriptor frees the lock. No unlink is needed, so the file may stay on disk
  // between runs.
  First.Reset();
  EXPECT_TRUE(TryLockFile(Path));
  // A folder that cannot hold the file throws rather than returning an empty descriptor. Failure
  // is thereby kept apart from "another program holds the lock".
  EXPECT_THROW(TryLockFile(Dir.Path() + "missing/velmora.lock"), std::system_error);
}

// A plain file left at the socket path answers no one. The server must replace it with its own
// socket and remove that socket when it is destroyed.
TEST(InstanceServer, ReplacesAStaleSocketAnswersEachRequestAndRemovesItsSocketAtTheEnd) {
  TTempDir Dir;
  const std::string Path = Dir.Path() + "velmora.sock";
  WriteFile(Path, "left by a killed program");
  EXPECT_EQ(AskRunningProgram(Path, "show", In(1s)), std::nullopt) << "nothing listens yet";
  {
    // The handler prefixes each request it receives, so each answer proves the request arrived
    // whole and reached this handler.
    TInstanceServer Server(Path, [](const std::string& Request) { return "got " + Request; });
    struct stat Info {};
    ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
    EXPECT_TRUE(S_ISSOCK(Info.st_mode));
    EXPECT_EQ(Info.st_mode & 0777, 0600u);
    EXPECT_EQ(AskRunningProgram(Path, "show", In(2s)), "got show");
    EXPECT_EQ(AskRunningProgram(Path, "address", In(2s)), "got address");
  }
  // Once the server is gone, its socket path no longer exists.
  EXPECT_NE(::access(Path.c_str(), F_OK), 0);
  EXPECT_EQ(AskRunningProgram(Path, "show", In(1s)), std::nullopt);
}

// Silent stays connected and never writes for the whole test. The next ask can be answered within
// five seconds only if the server gives up on a silent connection after a bounded wait.
TEST(InstanceServer, AConnectionThatNeverSpeaksHoldsTheNextLaunchUpForABoundedTimeOnly) {
  TTempDir Dir;
  const std::string Path = Dir.Path() + "velmora.sock";
  TInstanceServer Server(Path, [](const std::string&) { return std::string("shown"); });
  const TUniqueFd Silent = ConnectLocal(Path);
  ASSERT_TRUE(Silent);
  EXPECT_EQ(AskRunningProgram(Path, "show", In(5s)), "shown");
}

TEST(InstanceServer, AProgramThatDoesNotAnswerLeavesTheAskerWithNothingAtItsDeadline) {
  TTempDir Dir;
  const std::string Path = Dir.Path() + "velmora.sock";
  // The kernel completes connections into the listen queue without an accept, so the asker's
  // connect succeeds and only the deadline can end its wait.
  const TUniqueFd Listener = ListenLocal(Path);  // accepts into its queue, never answers
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(AskRunningProgram(Path, "show", In(300ms)), std::nullopt);
  // The asker must wait out the full deadline and not give up early.
  EXPECT_GE(std::chrono::steady_clock::now() - Start, 300ms);
}

} // namespace
} // namespace NVelmora::NTest
