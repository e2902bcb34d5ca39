/*
 * Checks that launches sharing one app folder end up with a single engine. A later launch learns
 * the running program's banner through data/velmora.sock, prints it and exits 0. A socket file
 * left by a killed program is replaced by the next launch, and a lock held with no answer ends a
 * launch with 217 before it touches anything. IsSocket and ExpectOnlyListenerOn inspect the socket
 * file and the port range 19029 to 19044 from outside.
 */
#include "platform/files.h"
#include "platform/local_socket.h"
#include "tests/support/http_client.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

// lstat does not follow links, so only the socket file itself counts, not a link to one.
bool IsSocket(const std::string& Path) {
  struct stat Info {};
  return ::lstat(Path.c_str(), &Info) == 0 && S_ISSOCK(Info.st_mode);
}

// Every port of the engine's range but Port is free: no second engine listens.
void ExpectOnlyListenerOn(std::uint16_t Port) {
  // Passing 0 excludes no port, so all 16 ports of the range must be free.
  for (std::uint16_t Other = 19029; Other <= 19044; ++Other) {
    if (Other != Port) {
      EXPECT_FALSE(IsListening(Other)) << "something listens on " << Other;
    }
  }
}

TEST(SecondLaunch, HeadlessPrintsTheRunningProgramsBannerAndEndsWithinASecond) {
  TVelmoraProcess First;
  ASSERT_NE(First.Port(), 0) << First.Stderr();

  // Timed from before Second is constructed, so its whole start-up falls inside the one-second
  // bound.
  const auto Start = std::chrono::steady_clock::now();
  TVelmoraProcess Second(TVelmoraOptions{}, First.AppDir());
  EXPECT_EQ(Second.WaitForExit(1s), 0) << Second.Stderr();
  EXPECT_LT(std::chrono::steady_clock::now() - Start, 1s);
  EXPECT_EQ(Second.Stdout(), First.Stdout());
  EXPECT_EQ(Second.Stderr(), "");

  // A launch that would open a window still learns only the address from a headless program,
  // and starts no browser (PATH holds none) and no engine.
  TVelmoraOptions Windowed;
  Windowed.Args = {};
  // With the display variables unset and an empty PATH, no browser can be found, so a zero exit
  // comes only from learning the address.
  Windowed.Env = {{"VLM_HEADLESS", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                  {"PATH", ""}};
  TVelmoraProcess Third(Windowed, First.AppDir());
  EXPECT_EQ(Third.WaitForExit(1s), 0) << Third.Stderr();
  EXPECT_EQ(Third.Stdout(), First.Stdout());

  // The second and third launches started no engine of their own, and the first keeps running and
  // serving.
  ExpectOnlyListenerOn(First.Port());
  EXPECT_EQ(First.WaitForExit(0ms), std::nullopt);
  EXPECT_EQ(Get(First.Port(), "/api/health").Status, 200);
}

TEST(SecondLaunch, TwoLaunchesAtOnceGiveOneEngineAndTheSameAddress) {
  TVelmoraOptions NoWait;
  NoWait.WaitForBanner = false;
  // Neither waits for a banner, so both start before either has taken the lock.
  TVelmoraProcess One(NoWait);
  TVelmoraProcess Other(NoWait, One.AppDir());
  const std::uint16_t PortOne = One.AwaitBanner();
  const std::uint16_t PortOther = Other.AwaitBanner();
  ASSERT_NE(PortOne, 0) << One.Stderr();
  EXPECT_EQ(PortOne, PortOther);
  // The result is not asserted here, since the checks below decide whether exactly one ended.
  WaitUntil([&] { return One.WaitForExit(0ms) || Other.WaitForExit(0ms); }, 2s);
  const std::optional<int> OneEnded = One.WaitForExit(0ms);
  const std::optional<int> OtherEnded = Other.WaitForExit(0ms);
  EXPECT_NE(OneEnded.has_value(), OtherEnded.has_value()) << "exactly one of them hands off and ends";
  // One side ended and the other contributes value_or(0), so a sum of 0 means the one that ended
  // exited with 0.
  EXPECT_EQ(OneEnded.value_or(0) + OtherEnded.value_or(0), 0);
  ExpectOnlyListenerOn(PortOne);
  EXPECT_EQ(Get(PortOne, "/api/health").Status, 200);
}

TEST(SecondLaunch, AfterAKillTheNextLaunchTakesTheLockReplacesTheSocketAndServes) {
  TVelmoraProcess Killed;
  ASSERT_NE(Killed.Port(), 0) << Killed.Stderr();
  const std::string Socket = Killed.AppDir() + "data/velmora.sock";
  ASSERT_TRUE(IsSocket(Socket));
  // SIGKILL runs no cleanup, so the socket file stays behind for the next launch to find.
  ASSERT_EQ(::kill(Killed.Pid(), SIGKILL), 0);
  // A death by signal 9 is expected to be reported as 128 + 9 = 137.
  ASSERT_EQ(Killed.WaitForExit(5s), 128 + SIGKILL);
  ASSERT_TRUE(IsSocket(Socket)) << "the killed program's socket file should still be there";

  TVelmoraProcess Next(TVelmoraOptions{}, Killed.AppDir());
  ASSERT_NE(Next.Port(), 0) << Next.Stderr();
  EXPECT_EQ(Get(Next.Port(), "/api/health").Status, 200);
  // Later can only print Next's banner by talking to the socket Next made in place of the old one.
  TVelmoraProcess Later(TVelmoraOptions{}, Killed.AppDir());
  EXPECT_EQ(Later.WaitForExit(2s), 0) << Later.Stderr();
  EXPECT_EQ(Later.Stdout(), Next.Stdout()) << "the new socket answers";
}

// A local client that connects to the socket and says nothing must not make a launch fail.
TEST(SecondLaunch, IsAnsweredWhileAnotherClientHoldsTheSocketSilent) {
  TVelmoraProcess First;
  ASSERT_NE(First.Port(), 0) << First.Stderr();
  // Holds an open connection to the socket and never writes on it.
  const TUniqueFd Silent = ConnectLocal(First.AppDir() + "data/velmora.sock");
  ASSERT_TRUE(Silent);
  // Well within the launch's own 2 s bound, which a silent client must not use up.
  TVelmoraProcess Second(TVelmoraOptions{}, First.AppDir());
  EXPECT_EQ(Second.WaitForExit(1s), 0) << Second.Stderr();
  EXPECT_EQ(Second.Stdout(), First.Stdout());
}

TEST(SecondLaunch, ALockHeldWithoutAnAnswerEndsWith217AndTouchesNothing) {
  TTempDir Dir;
  const std::string App = Dir.Path() + "app/";
  ASSERT_TRUE(EnsureDirectory(App + "data", 0700));
  // A plain file where the socket should be, so a connection attempt cannot be answered.
  WriteFile(App + "data/velmora.sock", "no program listens here");
  // The test itself holds the lock, so the launch can neither become the engine nor reach one.
  const TUniqueFd Holder = TryLockFile(App + "data/velmora.lock");
  ASSERT_TRUE(Holder);

  TVelmoraOptions Options;
  Options.WaitForBanner = false;
  TVelmoraProcess Blocked(Options, App);
  EXPECT_EQ(Blocked.WaitForExit(10s), 217);
  EXPECT_NE(Blocked.Stderr().find("did not answer on"), std::string::npos) << Blocked.Stderr();
  EXPECT_NE(Blocked.Stderr().find(" within 2 s\n"), std::string::npos) << Blocked.Stderr();
  EXPECT_EQ(Blocked.Stdout(), "");
  // No database file exists, so the launch gave up before opening the library.
  EXPECT_NE(::access((App + "data/velmora.sqlite3").c_str(), F_OK), 0) << "the database was opened";
  EXPECT_EQ(ReadFile(App + "data/velmora.sock"), "no program listens here");
  // With 0 passed, no port of the range may be listening.
  ExpectOnlyListenerOn(0);
}

} // namespace
} // namespace NVelmora::NTest
