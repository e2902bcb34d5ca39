#include "tests/support/http_client.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

// The value of VLM_WERROR that build/ is configured with, as its cache holds it.
std::string ConfiguredWerror() {
  static constexpr std::string_view Entry = "\nVLM_WERROR:BOOL=";
  const std::string Cache = ReadFile(VLM_SOURCE_DIR "/build/CMakeCache.txt");
  const std::size_t At = Cache.find(Entry);
  if (At == std::string::npos) {
    return "";
  }
  const std::size_t Start = At + Entry.size();
  return Cache.substr(Start, Cache.find('\n', Start) - Start);
}

// `make run` as a new user types it on a machine without a display: it must end up serving
// the whole app against the demo service and say so.
TEST(MakeRun, WithoutADisplayPrintsTheAddressAndServesTheAppWithTheDemoService) {
  if (::access(VLM_SOURCE_DIR "/build/velmora", X_OK) != 0) {
    GTEST_SKIP() << "make run would first build the whole program in build/";
  }
  TTempDir Dir;
  const std::string Out = Dir.Path() + "make-run.out";
  TSpawnOptions Spawn;
  // make configures build/ anew (and so rebuilds everything) when its warnings setting differs
  // from the one asked for; asking for the one it has keeps the build as it is.
  Spawn.Argv = {"/usr/bin/make", "-C", VLM_SOURCE_DIR, "run", "WERROR=" + ConfiguredWerror()};
  Spawn.Env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"VLM_API_BASE", std::nullopt},
              {"MAKEFLAGS", std::nullopt}, {"MFLAGS", std::nullopt}};
  Spawn.OutFile = Out;
  // A group of its own, so that make, the demo service and the program end together.
  Spawn.OwnGroup = true;
  TSpawnedProcess Make(Spawn);

  static constexpr std::string_view Banner = "[Velmora] Native engine listening at http://127.0.0.1:";
  std::uint16_t Port = 0;
  WaitUntil(
      [&] {
        const std::string Text = ReadFile(Out);
        if (const std::size_t At = Text.find(Banner); At != std::string::npos && Text.find('\n', At) != std::string::npos) {
          Port = static_cast<std::uint16_t>(std::stoi(Text.substr(At + Banner.size())));
        }
        return Port != 0 || Make.WaitForExit(0ms).has_value();
      },
      120s, 20ms);
  const std::string Printed = ReadFile(Out);
  const THttpAnswer Health = Port != 0 ? Get(Port, "/api/health") : THttpAnswer{};
  const THttpAnswer Jobs = Port != 0 ? Get(Port, "/api/v1/jobs") : THttpAnswer{};
  Make.Stop(SIGTERM);

  ASSERT_NE(Port, 0) << Printed;
  EXPECT_NE(Printed.find("no display here"), std::string::npos) << Printed;
  EXPECT_EQ(Health.Status, 200);
  EXPECT_EQ(Jobs.Status, 200) << "the demo service did not answer: " << Jobs.Body;
}

} // namespace
} // namespace NVelmora::NTest
