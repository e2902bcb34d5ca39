/*
 * Checks that a bearer token and a sign-in password given to the running engine do not show up on
 * any process's command line, in any environment, or in files under the engine's app folder while
 * a request carrying them is held at a scripted fake service. TSecretWatch runs a background
 * thread that scans repeatedly and collects a label for each place the secret is found. Each test
 * holds the request, uses WatchAWhile to let the watch finish extra rounds, releases the request,
 * and expects Stop to return an empty set. A self-test first shows that the watch does find a
 * planted secret. A parameterised test checks that large sign-in bodies reach the service
 * unchanged.
 */
#include "tests/support/fake_service.h"
#include "tests/support/http_client.h"
#include "tests/support/processes.h"
#include "tests/support/remote_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <future>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace NVelmora::NTest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Looks for a secret, over and over until stopped: on every process's command line and in its
// environment, and, when a folder is given, in every file under it (a file is read again
// whenever its size or time changes).
class TSecretWatch {
public:
  // Thread_ is declared last, so every other member is initialised before the thread starts
  // running Run. If it were declared earlier, Run could read Secret_, Folder_ or Stopping_ before
  // they are constructed.
  TSecretWatch(std::string Secret, std::string Folder = "")
      : Secret_(std::move(Secret)), Folder_(std::move(Folder)), Thread_([this] { Run(); }) {}
  // Stops the watch when the object is destroyed. A failing ASSERT that leaves the test early then
  // still joins the thread. Destroying a joinable std::thread would call std::terminate.
  ~TSecretWatch() { Stop(); }

  // The places the secret was seen in so far.
  std::set<std::string> Stop() {
    // Run checks this flag only at the top of each round. Stop therefore waits for the round in
    // progress to finish, including its folder scan.
    Stopping_ = true;
    // Guards a second call, such as an explicit Stop followed by the one in the destructor.
    if (Thread_.joinable()) {
      Thread_.join();
    }
    std::lock_guard Guard(Lock_);
    return Seen_;
  }
  // Counts completed rounds. WatchAWhile uses the count to know that new scans really happened,
  // instead of sleeping for a fixed time.
  std::size_t Rounds() const { return Rounds_.load(); }
  // Returns a copy taken under the lock, so a test can poll while the thread keeps adding to the
  // set.
  std::set<std::string> Seen() {
    std::lock_guard Guard(Lock_);
    return Seen_;
  }

private:
  void Run() {
    while (!Stopping_) {
      std::set<std::string> Found;
      // The one-argument call is recorded as a command-line hit. The call with true is recorded as
      // an environment hit.
      if (AnyProcessMentions(Secret_)) {
        Found.insert("a command line");
      }
      if (AnyProcessMentions(Secret_, true)) {
        Found.insert("an environment");
      }
      // An empty Folder_ means only processes are searched.
      if (!Folder_.empty()) {
        ScanFolder(Found);
      }
      {
        // Found is built without the lock and merged in one step, so readers are not blocked
        // during a scan. Seen_ only grows from round to round.
        std::lock_guard Guard(Lock_);
        Seen_.insert(Found.begin(), Found.end());
      }
      // Incremented after the merge. Once Rounds has moved past a round, everything that round
      // found is visible through Seen.
      ++Rounds_;
    }
  }

  void ScanFolder(std::set<std::string>& Found) {
    std::error_code Ec;
    // Uses the error_code overloads, so a folder that is missing or disappears mid-walk ends the
    // scan quietly. Throwing here would not be caught on the watch thread and would terminate the
    // program.
    for (fs::recursive_directory_iterator It(Folder_, Ec), End; !Ec && It != End; It.increment(Ec)) {
      std::error_code Ignored;
      // Errors from per-entry queries go to Ignored. A failed is_regular_file reads as false, so
      // that entry is skipped.
      if (!It->is_regular_file(Ignored)) {
        continue;
      }
      const std::string Path = It->path().string();
      // The size and write time together form the change stamp. For example, a file rewritten with
      // the same size but a newer time is read again, while an unchanged file is skipped in later
      // rounds.
      const std::pair<std::uintmax_t, long long> Stamp{It->file_size(Ignored),
                                                      It->last_write_time(Ignored).time_since_epoch().count()};
      // operator[] inserts a zero pair for a path seen for the first time. A new path is therefore
      // read unless its own stamp is also all zeros.
      if (Stamps_[Path] == Stamp) {
        continue;
      }
      // Stamps_ is used only on the watch thread, so it needs no lock.
      Stamps_[Path] = Stamp;
      std::ifstream In(Path, std::ios::binary);
      std::stringstream Bytes;
      // Reads the whole file in binary mode, so the search also covers files that are not text.
      Bytes << In.rdbuf();
      if (Bytes.str().find(Secret_) != std::string::npos) {
        // The label includes the path, so a failing test names the file that held the secret.
        Found.insert("file " + Path);
      }
    }
  }

  std::string Secret_;
  std::string Folder_;
  std::atomic<bool> Stopping_{false};
  std::atomic<std::size_t> Rounds_{0};
  // Holds the last size and write time seen for each path. Rounds use it to skip rereading files
  // that have not changed.
  std::map<std::string, std::pair<std::uintmax_t, long long>> Stamps_;
  // Guards Seen_ only. Stopping_ and Rounds_ are atomics and need no lock.
  std::mutex Lock_;
  std::set<std::string> Seen_;
  std::thread Thread_;
};

// Lets the watch look a few more times while a request is held.
void WatchAWhile(const TSecretWatch& Watch) {
  // Waits for 20 rounds past the current count. At least 19 complete scans therefore start while
  // the request is held, since the round in progress may have begun earlier. The 20-second limit
  // makes a stuck watch fail the test rather than hang it.
  const std::size_t From = Watch.Rounds();
  EXPECT_TRUE(WaitUntil([&] { return Watch.Rounds() >= From + 20; }, 20s)) << "the watch stalled";
}

constexpr const char* Token = "tok-c0ffee-5ecret-7d1e";
constexpr const char* Password = "pw-8e11f0-hunter2-a3b9";
// The sign-in body carrying the password. Tests compare it with the body the service recorded.
const std::string SignInBody = std::string(R"({"email":"ann@example.org","password":")") + Password + R"("})";

class Secrets : public ::testing::Test {
protected:
  // Declared before Velmora, so the service exists when its ApiBase is passed to the engine, and
  // it is destroyed after the engine process.
  TFakeService Service;
  TVelmoraProcess Velmora{AgainstService(Service.ApiBase())};
};

// The watch itself must be able to see what it looks for, or its silence proves nothing.
TEST(SecretWatch, SeesASecretOnACommandLineAndInAFile) {
  TTempDir Dir;
  const std::string Secret = "watch-me-1f2e3d";
  TSecretWatch Watch(Secret, Dir.Path());
  TSpawnOptions Spawn;
  // The secret is an extra positional argument that the script never uses. It therefore appears
  // only on that process's command line.
  Spawn.Argv = {"/bin/sh", "-c", "sleep 60; exit 0", "sh", Secret};
  // Its sleep is killed with it, and holds none of the test's output open meanwhile.
  Spawn.OwnGroup = true;
  Spawn.CloseOut = true;
  TSpawnedProcess Child(Spawn);
  // The file goes in a subfolder to show that the scan is recursive.
  fs::create_directories(Dir.Path() + "deep");
  WriteFile(Dir.Path() + "deep/file", "before " + Secret + " after");
  // Equality is checked, not inclusion, so the secret must not appear in any environment or in any
  // other file.
  const std::set<std::string> Expected{"a command line", "file " + Dir.Path() + "deep/file"};
  EXPECT_TRUE(WaitUntil([&] { return Watch.Seen() == Expected; }, 20s));
  // Stop returns everything seen over the watch's life, so a hit that appeared after the wait
  // would also fail this check.
  EXPECT_EQ(Watch.Stop(), Expected);
}

TEST_F(Secrets, TheTokenOfAHeldRequestIsOnNoCommandLineAndInNoEnvironment) {
  // The test stops here if no port was reported, and prints the engine's stderr.
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  // Signs in first so the engine holds Token. The sign-in's own traffic is then cleared, so only
  // the held request is counted.
  ASSERT_EQ(SignInThroughLogin(Service, Velmora.Port(), Token, R"({"id":1})"), 200);
  Service.ClearRequests();
  Service.Script("GET", "/jobs", {200, "[]"});
  // Hold keeps the /jobs answer back until Release, so the engine is in the middle of the request
  // while the watch looks.
  Service.Hold("GET", "/jobs");

  // No folder is given, so only command lines and environments are searched.
  TSecretWatch Watch(Token);
  // The call runs on its own thread because it blocks until the service releases the request.
  std::future<THttpAnswer> Jobs = std::async(std::launch::async, [&] { return Get(Velmora.Port(), "/api/v1/jobs"); });
  // Waiting for the hold shows the engine has already sent the request before the watch rounds are
  // counted.
  ASSERT_TRUE(Service.AwaitHeld()) << "the request never reached the service";
  WatchAWhile(Watch);
  Service.Release("GET", "/jobs");
  EXPECT_EQ(Jobs.get().Status, 200);
  EXPECT_EQ(Watch.Stop(), std::set<std::string>{});

  const std::vector<TRecordedRequest> Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 1u);
  // Shows the token did reach the service in the header, so the empty watch result does not come
  // from a request that never went out.
  EXPECT_EQ(Requests[0].Header("Authorization"), std::string("Bearer ") + Token);
}

TEST_F(Secrets, AHeldSignInKeepsThePasswordOffCommandLinesAndOffTheDisk) {
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  Service.Script("POST", "/auth/login", {200, R"({"token":"t-1","user":{"id":1}})"});
  Service.Hold("POST", "/auth/login");

  // Also scans the engine's app folder, so any file written during the held sign-in is checked
  // too.
  TSecretWatch Watch(Password, Velmora.AppDir());
  std::future<THttpAnswer> SignIn =
      std::async(std::launch::async, [&] { return Post(Velmora.Port(), "/api/auth/login", SignInBody); });
  ASSERT_TRUE(Service.AwaitHeld()) << "the sign-in never reached the service";
  WatchAWhile(Watch);
  Service.Release("POST", "/auth/login");
  EXPECT_EQ(SignIn.get().Status, 200);
  // A second wait after the answer covers files written once the sign-in has completed.
  WatchAWhile(Watch);
  EXPECT_EQ(Watch.Stop(), std::set<std::string>{});

  const std::vector<TRecordedRequest> Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Body, SignInBody);
}

TEST_F(Secrets, AProgramKilledDuringASignInLeavesThePasswordInNoFile) {
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  Service.Hold("POST", "/auth/login");
  std::future<THttpAnswer> SignIn =
      std::async(std::launch::async, [&] { return Post(Velmora.Port(), "/api/auth/login", SignInBody); });
  ASSERT_TRUE(Service.AwaitHeld()) << "the sign-in never reached the service";
  // SIGKILL gives the engine no chance to clean up, so any file that held the password would be
  // left behind.
  ASSERT_EQ(::kill(Velmora.Pid(), SIGKILL), 0);
  // The expected value follows the shell convention of 128 plus the signal number.
  ASSERT_EQ(Velmora.WaitForExit(5s), 128 + SIGKILL);
  // Waits for the client thread to finish. Its answer does not matter after the kill.
  SignIn.get();
  Service.Release("POST", "/auth/login");

  // The watch starts after the process is dead, so only the scan of the app folder can find
  // anything.
  TSecretWatch Watch(Password, Velmora.AppDir());
  WatchAWhile(Watch);
  EXPECT_EQ(Watch.Stop(), std::set<std::string>{});
}

// Bodies larger than a pipe holds, up to the largest the engine accepts, reach the service whole.
class LargeSignIn : public Secrets, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LargeSignIn, ArrivesWhole) {
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  Service.Script("POST", "/auth/login", {200, R"({"token":"t-1","user":{"id":1}})"});
  const std::string Head = std::string(R"({"email":"ann@example.org","password":")") + Password + R"(","pad":")";
  const std::string Tail = R"("})";
  std::string Body = Head;
  // Pads with letters cycling a to z until body plus Tail reaches the parameter exactly, for
  // example 307200 bytes. Varying letters mean a shifted or dropped chunk usually changes the
  // content.
  for (std::size_t I = 0; Body.size() + Tail.size() < GetParam(); ++I) {
    Body += static_cast<char>('a' + I % 26);
  }
  Body += Tail;
  ASSERT_EQ(Body.size(), GetParam());

  const THttpAnswer Answer = Post(Velmora.Port(), "/api/auth/login", Body);
  EXPECT_EQ(Answer.Status, 200) << Answer.Body;
  const std::vector<TRecordedRequest> Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 1u);
  // Sizes are compared separately so a mismatch reports the two lengths.
  EXPECT_EQ(Requests[0].Body.size(), Body.size());
  // Compares with == inside EXPECT_TRUE, so a failure does not print two strings of up to 16 MiB.
  EXPECT_TRUE(Requests[0].Body == Body) << "the body arrived changed";
}

// 300 << 10 is 307200 bytes and 16 << 20 is 16777216 bytes. The name generator shifts right by 10,
// giving the names 300KiB and 16384KiB.
INSTANTIATE_TEST_SUITE_P(Remote, LargeSignIn, ::testing::Values(std::size_t{300} << 10, std::size_t{16} << 20),
                         [](const auto& Info) { return std::to_string(Info.param >> 10) + "KiB"; });

} // namespace
} // namespace NVelmora::NTest
