#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

// `make run` as a new user types it on a machine without a display: it must end up serving
// the whole app against the demo service and say so.
TEST(MakeRun, WithoutADisplayPrintsTheAddressAndServesTheAppWithTheDemoService) {
  if (::access(VLM_SOURCE_DIR "/build/velmora", X_OK) != 0) {
    GTEST_SKIP() << "make run would first build the whole program in build/";
  }
  TTempDir Dir;
  const std::string Out = Dir.Path() + "make-run.out";
  std::vector<std::string> Env;
  for (char** Entry = environ; *Entry != nullptr; ++Entry) {
    const std::string Item(*Entry);
    if (Item.rfind("DISPLAY=", 0) != 0 && Item.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
        Item.rfind("VLM_API_BASE=", 0) != 0 && Item.rfind("MAKEFLAGS=", 0) != 0 && Item.rfind("MFLAGS=", 0) != 0) {
      Env.push_back(Item);
    }
  }
  std::vector<char*> EnvP;
  for (std::string& Item : Env) {
    EnvP.push_back(Item.data());
  }
  EnvP.push_back(nullptr);
  std::string Make = "/usr/bin/make";
  std::string Flag = "-C";
  std::string Source = VLM_SOURCE_DIR;
  std::string Target = "run";
  char* Argv[] = {Make.data(), Flag.data(), Source.data(), Target.data(), nullptr};
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&Actions, 1, 2);
  // A group of its own, so that make, the demo service and the program end together.
  posix_spawnattr_t Attributes;
  posix_spawnattr_init(&Attributes);
  posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&Attributes, 0);
  pid_t Pid = -1;
  ASSERT_EQ(::posix_spawn(&Pid, Make.c_str(), &Actions, &Attributes, Argv, EnvP.data()), 0);
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attributes);

  static constexpr std::string_view Banner = "[Velmora] Native engine listening at http://127.0.0.1:";
  std::uint16_t Port = 0;
  const auto Deadline = std::chrono::steady_clock::now() + 120s;
  while (Port == 0 && std::chrono::steady_clock::now() < Deadline && ::waitpid(Pid, nullptr, WNOHANG) == 0) {
    const std::string Text = ReadFile(Out);
    if (const std::size_t At = Text.find(Banner); At != std::string::npos && Text.find('\n', At) != std::string::npos) {
      Port = static_cast<std::uint16_t>(std::stoi(Text.substr(At + Banner.size())));
    }
    std::this_thread::sleep_for(20ms);
  }
  const std::string Printed = ReadFile(Out);
  const THttpAnswer Health = Port != 0 ? Get(Port, "/api/health") : THttpAnswer{};
  const THttpAnswer Jobs = Port != 0 ? Get(Port, "/api/v1/jobs") : THttpAnswer{};
  ::kill(-Pid, SIGTERM);
  ::waitpid(Pid, nullptr, 0);

  ASSERT_NE(Port, 0) << Printed;
  EXPECT_NE(Printed.find("no display here"), std::string::npos) << Printed;
  EXPECT_EQ(Health.Status, 200);
  EXPECT_EQ(Jobs.Status, 200) << "the demo service did not answer: " << Jobs.Body;
}

} // namespace
} // namespace NVelmora::NTest
