/*
 * Checks that the program opens its own window under Wayland alone. TWeston starts a headless
 * weston compositor in a private runtime folder, and the program is started with only
 * WAYLAND_DISPLAY set. The test then waits until the page's chained fetch reaches a fake service.
 * It skips rather than fails when weston is not installed or its headless backend does not come
 * up. Passing also needs an empty browser record and no banner on stdout, the two outcomes of
 * falling back from the window.
 */
#include "platform/process.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/window_fixtures.h"
#include "tests/support/fake_service.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

constexpr const char* WestonProgram = "/usr/bin/weston";
constexpr const char* SocketName = "velmora-test-wayland";

// The page's first requests: the engine's own answer, and one it relays to the service, which
// the test sees arrive.
constexpr const char* SmokePage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>wayland test</title></head>
<body><h1>wayland</h1>
<script>
fetch("/api/health").then(r => r.json()).then(j => fetch("/api/v1/jobs?from=wayland&ok=" + j.ok));
</script>
</body></html>
)html";

// A headless Wayland compositor on SocketName in Runtime; it may not come up (no such backend
// in this build of weston, say), which Ready tells.
class TWeston {
public:
  // Weston creates its socket at Runtime/SocketName; Socket_ holds that path so the wait below can
  // poll it.
  TWeston(const std::string& Runtime, const std::string& Log) : Socket_(Runtime + "/" + SocketName), Log_(Log) {
    TSpawnOptions Spawn;
    Spawn.Argv = {WestonProgram, "--backend=headless-backend.so", std::string("--socket=") + SocketName,
                  "--idle-time=0", "--width=1280", "--height=800"};
    // XDG_RUNTIME_DIR tells weston where to put the socket; the caller's display variables are
    // removed so the compositor depends on none of them.
    Spawn.Env = {{"XDG_RUNTIME_DIR", Runtime}, {"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", std::nullopt}};
    Spawn.OutFile = Log;
    try {
      Server_.emplace(Spawn);
    } catch (const std::runtime_error&) {
      return;
    }
    WaitUntil(
        [&] {
          struct stat Info {};
          // Ready only when the path exists and is a socket; the wait also ends early if weston
          // exits, leaving Ready_ false.
          Ready_ = ::stat(Socket_.c_str(), &Info) == 0 && S_ISSOCK(Info.st_mode);
          return Ready_ || Server_->WaitForExit(0ms).has_value();
        },
        20s);
  }
  ~TWeston() {
    if (Server_) {
      Server_->Stop(SIGTERM);
    }
  }
  TWeston(const TWeston&) = delete;
  TWeston& operator=(const TWeston&) = delete;

  bool Ready() const { return Ready_; }
  std::string Why() const { return ReadFile(Log_); }

private:
  std::string Socket_;
  std::string Log_;
  std::optional<TSpawnedProcess> Server_;
  bool Ready_ = false;
};

TEST(WaylandWindow, OpensUnderHeadlessWestonAndThePagesFirstRequestsReachTheEngine) {
  if (!IsExistingFile(WestonProgram)) {
    GTEST_SKIP() << WestonProgram << " is not installed (scripts/setup-deps.sh installs weston)";
  }
  TTempDir Dir;
  TVelmoraOptions Options = DesktopOptions(Dir.Path(), "", SmokePage);
  TWeston Weston(Dir.Path() + "runtime", Dir.Path() + "weston.log");
  if (!Weston.Ready()) {
    GTEST_SKIP() << "weston could not start a headless compositor: " << Weston.Why();
  }
  TFakeService Service;
  // Only the Wayland display: the toolkit must not reach for X.
  Options.Env.emplace_back("DISPLAY", std::nullopt);
  Options.Env.emplace_back("WAYLAND_DISPLAY", SocketName);
  // GDK_BACKEND=wayland restricts GTK to its Wayland backend, so a silent fall back to X cannot
  // pass.
  Options.Env.emplace_back("GDK_BACKEND", "wayland");
  Options.Env.emplace_back("VLM_API_BASE", Service.ApiBase());
  WriteRecordingProgram(Dir.Path() + "bin/chromium", Dir.Path() + "chromium.record");
  TSessionBus Session(Options.Env, Dir.Path());
  TVelmoraProcess Velmora(WithSessionBus(Options, Session), Dir.Path() + "app/");

  // The page fetches /api/health, then sends a jobs request carrying the health answer's ok field,
  // which the engine relays and the service sees as /jobs. Seeing from=wayland&ok=true shows that
  // the page loaded in the window, reached the engine and got a true health answer.
  const bool Reached = WaitUntil(
      [&] {
        for (const TRecordedRequest& Request : Service.Requests()) {
          if (Request.Path == "/jobs" && Request.Query == "from=wayland&ok=true") {
            return true;
          }
        }
        return Velmora.WaitForExit(0ms).has_value();
      },
      60s);
  // The wait above also returns true when the program exits, so this check additionally requires
  // that it is still running.
  EXPECT_TRUE(Reached && !Velmora.WaitForExit(0ms)) << "the page's requests did not arrive; velmora said: "
                                                    << Velmora.Stdout() << Velmora.Stderr();
  EXPECT_EQ(ReadLines(Dir.Path() + "chromium.record"), std::vector<std::string>{}) << "it fell back to the browser";
  EXPECT_EQ(Velmora.Stdout(), "") << "it fell back to the banner";
}

} // namespace
} // namespace NVelmora::NTest
