#pragma once

#include "tests/desktop/window_fixtures.h"
#include "tests/support/processes.h"
#include "tests/support/velmora_process.h"

#include <optional>
#include <string>

namespace NVelmora::NTest {

// A virtual X display of its own (TXvfb), with openbox managing its windows: maximizing,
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
  TXvfb Xvfb_;
  std::optional<TSpawnedProcess> WindowManager_;
  std::string Display_;
  std::string Failure_;
};

// The window's _NET_WM_STATE as xprop prints it.
std::string WindowManagerState(const std::string& Window);

// Asks the window manager to add or remove the maximized state, as its title bar's button does.
void AskToMaximize(const std::string& Dir, const std::string& Window, bool Maximize);

} // namespace NVelmora::NTest
