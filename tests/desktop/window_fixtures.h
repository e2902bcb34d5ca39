#pragma once

#include "tests/support/environment.h"
#include "tests/support/processes.h"
#include "tests/support/velmora_process.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace NVelmora::NTest {

// A tool from scripts/setup-deps.sh by its name; without it the test fails rather than skips.
std::string Tool(const std::string& Name);

// Text without its trailing line feeds and blanks.
std::string Trimmed(std::string Text);

// A virtual X display of its own; Xvfb picks a free number and names it on a pipe.
class TXvfb {
public:
  explicit TXvfb(const std::string& LogPath);
  // SIGTERM, so that the server removes its lock file and socket.
  ~TXvfb();
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;

  // ":<number>", or empty when the server did not come up.
  const std::string& Display() const { return Display_; }

private:
  std::optional<TSpawnedProcess> Server_;
  std::string Display_;
};

// A desktop session's bus for one test, as a login gives one: dbus-run-session with the
// environment Env (the program's, so its HOME), on which the toolkit finds the accessibility
// bus. The session ends, and with it the buses and services it started, at End or when the
// object goes, also when the test process dies: it lasts while a pipe from the test is open.
class TSessionBus {
public:
  TSessionBus(const TEnvChanges& Env, const std::string& Dir);
  ~TSessionBus();
  TSessionBus(const TSessionBus&) = delete;
  TSessionBus& operator=(const TSessionBus&) = delete;

  // DBUS_SESSION_BUS_ADDRESS for the session's programs; empty when it did not start.
  const std::string& Address() const { return Address_; }
  // Ends the session and waits for dbus-run-session to end.
  void End();

private:
  std::optional<TSpawnedProcess> Session_;
  int Hold_ = -1;
  std::string Address_;
};

// The program as a desktop session starts it on Display, with a home of its own under Dir and
// Page as its interface (ui/index.html). PATH holds only Dir/bin, so that a window that fails
// to open cannot fall back to a real browser unnoticed. No session bus: see WithSessionBus.
TVelmoraOptions DesktopOptions(const std::string& Dir, const std::string& Display, const std::string& Page);

// Options whose program joins Bus, with the accessibility bridge on.
TVelmoraOptions WithSessionBus(TVelmoraOptions Options, const TSessionBus& Bus);

// The visible top-level window named Velmora, or of that process when Pid is given (its title
// follows the page's); GTK keeps a hidden helper window, which does not count. Empty when none
// appeared within Limit.
std::string FindVelmoraWindow(std::chrono::milliseconds Limit, pid_t Pid = 0);

// The window's title as the window manager reads it.
std::string WindowTitle(const std::string& Window);

// A Python script that asks the window whose id is its argument to close, as a window manager
// does (WM_DELETE_WINDOW).
extern const char* const CloseLikeAWindowManager;

} // namespace NVelmora::NTest
