/*
 * Brings up an X desktop for window tests. The TXvfb member starts the server, then the
 * constructor starts openbox on it and waits for the window manager to announce itself; only after
 * that does it set the display name. Any failure leaves Display empty, with the reason in Failure.
 * The two free helpers read a window's _NET_WM_STATE through xprop and ask the window manager to
 * change maximization with a Python Xlib client message.
 */
#include "tests/desktop/real_window.h"

#include "platform/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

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

TDesktop::TDesktop(const std::string& Dir) : Xvfb_(Dir + "xvfb.log") {
  // Xvfb_ is built before this body runs; an empty display means the server did not come up, so
  // openbox is never started.
  if (Xvfb_.Display().empty()) {
    Failure_ = "Xvfb did not start: " + ReadFile(Dir + "xvfb.log");
    return;
  }
  TSpawnOptions WindowManager;
  WindowManager.Argv = {Tool("openbox"), "--sm-disable"};
  WindowManager.Env = {{"DISPLAY", Xvfb_.Display()}};
  WindowManager.OutFile = Dir + "openbox.log";
  try {
    WindowManager_.emplace(WindowManager);
  } catch (const std::runtime_error& Error) {
    Failure_ = Error.what();
    return;
  }
  // An EWMH window manager sets _NET_SUPPORTING_WM_CHECK on the root window, and xprop prints
  // "window id" only once that property exists; until then maximize and focus requests could go
  // unanswered.
  const bool Managed = WaitUntil(
      [&] {
        return RunTool(Tool("xprop"), {"-display", Xvfb_.Display(), "-root", "_NET_SUPPORTING_WM_CHECK"})
                   .Output.find("window id") != std::string::npos;
      },
      20s);
  if (!Managed) {
    Failure_ = "the window manager did not start: " + ReadFile(Dir + "openbox.log");
    return;
  }
  // Set last, so that Display stays empty on every failure path above.
  Display_ = Xvfb_.Display();
}

// SIGTERM, so that it lets go of the display before the server ends.
TDesktop::~TDesktop() {
  if (WindowManager_) {
    WindowManager_->Stop(SIGTERM);
  }
}

std::string WindowManagerState(const std::string& Window) {
  return RunTool(Tool("xprop"), {"-id", Window, "_NET_WM_STATE"}).Output;
}

void AskToMaximize(const std::string& Dir, const std::string& Window, bool Maximize) {
  const std::string Script = Dir + "maximize_window.py";
  WriteFile(Script, MaximizeLikeAWindowManager);
  // The script reads the window id as a number and sends 1 to add or 0 to remove both maximized
  // states.
  const TToolRun Run = RunTool(Tool("python3"), {Script, Window, Maximize ? "1" : "0"});
  EXPECT_EQ(Run.Status, 0) << Run.Output;
}

} // namespace NVelmora::NTest
