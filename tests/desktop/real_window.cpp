#include "tests/desktop/real_window.h"

#include "platform/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A client message to the root window, as a pager or a title bar's button sends it
// (_NET_WM_STATE: 1 adds, 0 removes).
constexpr const char* MaximizeLikeAWindowManager = R"(import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
state = d.intern_atom('_NET_WM_STATE')
vert = d.intern_atom('_NET_WM_STATE_MAXIMIZED_VERT')
horz = d.intern_atom('_NET_WM_STATE_MAXIMIZED_HORZ')
event = protocol.event.ClientMessage(window=w, client_type=state, data=(32, [int(sys.argv[2]), vert, horz, 1, 0]))
d.screen().root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
d.flush()
)";

} // namespace

TDesktop::TDesktop(const std::string& Dir) {
  int Fds[2];
  if (::pipe2(Fds, O_CLOEXEC) != 0) {
    Failure_ = "no pipe";
    return;
  }
  TSpawnOptions Spawn;
  Spawn.Argv = {Tool("Xvfb"), "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"};
  Spawn.OutFile = Dir + "xvfb.log";
  Spawn.MoreFds = {{Fds[1], 3}};
  try {
    Server_.emplace(Spawn);
  } catch (const std::runtime_error& Error) {
    Failure_ = Error.what();
  }
  ::close(Fds[1]);
  std::string Number;
  const auto Deadline = std::chrono::steady_clock::now() + 20s;
  while (Server_ && Number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < Deadline) {
    pollfd Poll{Fds[0], POLLIN, 0};
    if (::poll(&Poll, 1, 200) > 0) {
      char Chunk[32];
      const ssize_t Got = ::read(Fds[0], Chunk, sizeof Chunk);
      if (Got <= 0) {
        break;
      }
      Number.append(Chunk, static_cast<size_t>(Got));
    }
  }
  ::close(Fds[0]);
  if (Number.find('\n') == std::string::npos) {
    Failure_ += "Xvfb did not start: " + ReadFile(Dir + "xvfb.log");
    return;
  }
  const std::string Display = ":" + Number.substr(0, Number.find('\n'));
  TSpawnOptions WindowManager;
  WindowManager.Argv = {Tool("openbox"), "--sm-disable"};
  WindowManager.Env = {{"DISPLAY", Display}};
  WindowManager.OutFile = Dir + "openbox.log";
  try {
    WindowManager_.emplace(WindowManager);
  } catch (const std::runtime_error& Error) {
    Failure_ = Error.what();
    return;
  }
  const bool Managed = WaitUntil(
      [&] {
        return RunTool(Tool("xprop"), {"-display", Display, "-root", "_NET_SUPPORTING_WM_CHECK"})
                   .Output.find("window id") != std::string::npos;
      },
      20s);
  if (!Managed) {
    Failure_ = "the window manager did not start: " + ReadFile(Dir + "openbox.log");
    return;
  }
  Display_ = Display;
}

// SIGTERM, so that the server removes its lock file and socket.
TDesktop::~TDesktop() {
  if (WindowManager_) {
    WindowManager_->Stop(SIGTERM);
  }
  if (Server_) {
    Server_->Stop(SIGTERM);
  }
}

TVelmoraOptions RealWindowOptions(const std::string& Dir, const std::string& Display, const std::string& Page) {
  const std::string Home = Dir + "home";
  const std::string Runtime = Dir + "runtime";
  fs::create_directories(Home);
  fs::create_directories(Runtime);
  fs::permissions(Runtime, fs::perms::owner_all);
  fs::create_directories(Dir + "app/ui");
  WriteFile(Dir + "app/ui/index.html", Page);
  fs::create_directories(Dir + "bin");
  // As in window_itest.cpp: the sanitizers stay quiet about the toolkit's own code.
  auto Extended = [](const char* Variable, const std::string& Setting) {
    const char* Current = std::getenv(Variable);
    return (Current != nullptr && *Current != '\0' ? std::string(Current) + ":" : "") + Setting;
  };
  TVelmoraOptions Options;
  Options.Args = {};
  Options.WaitForBanner = false;
  Options.Env = {{"DISPLAY", Display},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"VLM_HEADLESS", std::nullopt},
                 {"DESKTOP_STARTUP_ID", std::nullopt},
                 {"PATH", Dir + "bin"},
                 {"HOME", Home},
                 {"XDG_CACHE_HOME", Home + "/.cache"},
                 {"XDG_CONFIG_HOME", Home + "/.config"},
                 {"XDG_DATA_HOME", Home + "/.local/share"},
                 {"XDG_STATE_HOME", Home + "/.local/state"},
                 {"XDG_RUNTIME_DIR", Runtime},
                 {"ASAN_OPTIONS", Extended("ASAN_OPTIONS", "detect_leaks=0")},
                 {"TSAN_OPTIONS", Extended("TSAN_OPTIONS", "report_bugs=0")}};
  return Options;
}

std::string FindWindowOf(pid_t Pid, std::chrono::milliseconds Limit) {
  std::string Window;
  const bool Found = WaitUntil(
      [&] {
        Window = Trimmed(RunTool(Tool("xdotool"), {"search", "--onlyvisible", "--pid", std::to_string(Pid)}).Output);
        return !Window.empty() && Window.find_first_not_of("0123456789") == std::string::npos;
      },
      Limit);
  return Found ? Window : std::string();
}

std::string WindowManagerState(const std::string& Window) {
  return RunTool(Tool("xprop"), {"-id", Window, "_NET_WM_STATE"}).Output;
}

void AskToMaximize(const std::string& Dir, const std::string& Window, bool Maximize) {
  const std::string Script = Dir + "maximize_window.py";
  WriteFile(Script, MaximizeLikeAWindowManager);
  const TToolRun Run = RunTool(Tool("python3"), {Script, Window, Maximize ? "1" : "0"});
  EXPECT_EQ(Run.Status, 0) << Run.Output;
}

} // namespace NVelmora::NTest
