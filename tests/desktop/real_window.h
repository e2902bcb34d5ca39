#pragma once

#include "tests/desktop/window_fixtures.h"
#include "tests/support/processes.h"
#include "tests/support/velmora_process.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace NVelmora::NTest {

// A virtual X display of its own (1600x1000), with openbox managing its windows: maximizing,
// full screen and the focus are the window manager's work.
class TDesktop {
public:
  explicit TDesktop(const std::string& Dir);
  ~TDesktop();
  TDesktop(const TDesktop&) = delete;
  TDesktop& operator=(const TDesktop&) = delete;

  // ":<number>", or empty when the server or the window manager did not come up; then
  // Failure says why.
  const std::string& Display() const { return Display_; }
  const std::string& Failure() const { return Failure_; }

private:
  std::optional<TSpawnedProcess> Server_;
  std::optional<TSpawnedProcess> WindowManager_;
  std::string Display_;
  std::string Failure_;
};

// The program as a desktop session starts it on Display, with a home of its own under Dir
// and Page as its interface (Dir + "app/ui/index.html"). PATH holds only Dir/bin.
TVelmoraOptions RealWindowOptions(const std::string& Dir, const std::string& Display, const std::string& Page);

// The visible top-level window of the process Pid; empty when none appeared within Limit.
std::string FindWindowOf(pid_t Pid, std::chrono::milliseconds Limit);

// The window's _NET_WM_STATE as xprop prints it.
std::string WindowManagerState(const std::string& Window);

// Asks the window manager to add or remove the maximized state, as its title bar's button does.
void AskToMaximize(const std::string& Dir, const std::string& Window, bool Maximize);

} // namespace NVelmora::NTest
