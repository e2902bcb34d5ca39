#include "platform/files.h"
#include "platform/local_socket.h"
#include "shell/single_instance.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

TDeadline In(std::chrono::milliseconds Time) { return std::chrono::steady_clock::now() + Time; }

struct TRequestCase {
  bool Headless;
  const char* StartupId;
  const char* Expected;
};

class LaunchRequestLine : public ::testing::TestWithParam<TRequestCase> {};

TEST_P(LaunchRequestLine, CarriesOnlyAPlainStartupIdAndNeverASecondLine) {
  EXPECT_EQ(LaunchRequest(GetParam().Headless, GetParam().StartupId), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Shell, LaunchRequestLine, ::testing::Values(
    TRequestCase{false, nullptr, "show"},
    TRequestCase{false, "", "show"},
    TRequestCase{false, "gnome-shell-1234_TIME98765", "show gnome-shell-1234_TIME98765"},
    TRequestCase{false, "id\nshow", "show"},
    TRequestCase{false, "two words", "show"},
    TRequestCase{true, "gnome-shell-1234_TIME98765", "address"}));

TEST(LaunchAnswer, AHeadlessProgramOrAnAddressRequestGetsTheBannerAndNothingIsShown) {
  EXPECT_EQ(AnswerLaunch("show", "http://127.0.0.1:19030/", /*Headless=*/true), "banner http://127.0.0.1:19030/");
  EXPECT_EQ(AnswerLaunch("address", "http://127.0.0.1:19030/", /*Headless=*/false),
            "banner http://127.0.0.1:19030/");
  // No interface is up in this process, so there is nothing to present, yet the launch is answered.
  EXPECT_EQ(AnswerLaunch("show x_TIME1", "http://127.0.0.1:19030/", /*Headless=*/false),
            "shown http://127.0.0.1:19030/");
}

TEST(InstancePaths, FallBackToAPathRelativeToTheAppFolderWhenTheAbsoluteOneIsTooLong) {
  EXPECT_EQ(InstancePaths("/opt/velmora/", "/opt/velmora/data/").Socket, "/opt/velmora/data/velmora.sock");
  EXPECT_EQ(InstancePaths("/usr/lib/velmora/", "/home/u/.local/share/velmora/").Lock,
            "/home/u/.local/share/velmora/velmora.lock");
  const std::string Deep = "/home/user/" + std::string(120, 'd') + "/";
  EXPECT_EQ(InstancePaths(Deep, Deep + "data/").Socket, "data/velmora.sock");
  EXPECT_EQ(InstancePaths(Deep, Deep + "data/").Lock, Deep + "data/velmora.lock");
}

TEST(FolderLock, IsExclusiveBetweenOpenFilesAndFreedWithTheDescriptor) {
  TTempDir Dir;
  const std::string Path = Dir.Path() + "velmora.lock";
  TUniqueFd First = TryLockFile(Path);
  ASSERT_TRUE(First);
  struct stat Info {};
  ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 0777, 0600u);
  EXPECT_FALSE(TryLockFile(Path)) << "a second open file took the lock";
  First.Reset();
  EXPECT_TRUE(TryLockFile(Path));
  EXPECT_THROW(TryLockFile(Dir.Path() + "missing/velmora.lock"), std::system_error);
}

TEST(InstanceServer, ReplacesAStaleSocketAnswersEachRequestAndRemovesItsSocketAtTheEnd) {
  TTempDir Dir;
  const std::string Path = Dir.Path() + "velmora.sock";
  WriteFile(Path, "left by a killed program");
  EXPECT_EQ(AskRunningProgram(Path, "show", In(1s)), std::nullopt) << "nothing listens yet";
  {
    TInstanceServer Server(Path, [](const std::string& Request) { return "got " + Request; });
    struct stat Info {};
    ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
    EXPECT_TRUE(S_ISSOCK(Info.st_mode));
    EXPECT_EQ(Info.st_mode & 0777, 0600u);
    EXPECT_EQ(AskRunningProgram(Path, "show", In(2s)), "got show");
    EXPECT_EQ(AskRunningProgram(Path, "address", In(2s)), "got address");
  }
  EXPECT_NE(::access(Path.c_str(), F_OK), 0);
  EXPECT_EQ(AskRunningProgram(Path, "show", In(1s)), std::nullopt);
}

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
  const TUniqueFd Listener = ListenLocal(Path);  // accepts into its queue, never answers
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(AskRunningProgram(Path, "show", In(300ms)), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - Start, 300ms);
}

} // namespace
} // namespace NVelmora::NTest
