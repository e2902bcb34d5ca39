/*
 * Starts a private X server and a per-test session bus, builds the environment for running the
 * program in a real window, and finds that window with xdotool. TXvfb and TSessionBus each spawn a
 * child with the write end of a pipe as descriptor 3, read the first line the child writes there
 * (a display number or a bus address) within 20 seconds, and keep it; an empty value means the
 * start failed. TSessionBus also gives the child the read end of a second pipe as descriptor 4 and
 * keeps the write end, so closing that end lets the session finish. DesktopOptions leaves the bus
 * address out, and WithSessionBus appends it, so the bus must be built before the program's
 * options are finished.
 */
#include "tests/desktop/window_fixtures.h"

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

// Reads from Fd up to the first line feed, for at most Limit; empty when none came.
std::string ReadFirstLine(int Fd, std::chrono::milliseconds Limit) {
  std::string Text;
  const auto Deadline = std::chrono::steady_clock::now() + Limit;
  // The loop runs until a line feed has arrived or the deadline passes; each poll waits at most
  // 200 ms, so the deadline is checked again at least that often when nothing is written.
  while (Text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < Deadline) {
    pollfd Poll{Fd, POLLIN, 0};
    if (::poll(&Poll, 1, 200) > 0) {
      char Chunk[256];
      const ssize_t Got = ::read(Fd, Chunk, sizeof Chunk);
      // Zero means every writer has closed the pipe, for example because the child exited;
      // stopping here avoids polling a closed pipe until the deadline.
      if (Got <= 0) {
        break;
      }
      Text.append(Chunk, static_cast<size_t>(Got));
    }
  }
  const std::size_t End = Text.find('\n');
  // Bytes after the first line feed are dropped, and a line without one counts as nothing:
  // "12\nrest" gives "12", while "12" alone gives "".
  return End == std::string::npos ? std::string() : Text.substr(0, End);
}

} // namespace

// Python-xlib script: a 32-bit ClientMessage of type WM_PROTOCOLS carrying WM_DELETE_WINDOW and
// CurrentTime, sent with NoEventMask so it goes to the window's owning client; flush is needed
// because requests are buffered until then.
const char* const CloseLikeAWindowManager = R"(import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
protocols = d.intern_atom('WM_PROTOCOLS')
delete = d.intern_atom('WM_DELETE_WINDOW')
w.send_event(protocol.event.ClientMessage(window=w, client_type=protocols,
                                          data=(32, [delete, X.CurrentTime, 0, 0, 0])),
             event_mask=X.NoEventMask)
d.flush()
)";

// /usr/bin is tried before /bin; when the tool is in neither, the test records a failure but
// carries on with a path that cannot exist, so any later run of the tool fails instead of finding
// another copy.
std::string Tool(const std::string& Name) {
  for (const char* Dir : {"/usr/bin/", "/bin/"}) {
    if (IsExistingFile(Dir + Name)) {
      return Dir + Name;
    }
  }
  ADD_FAILURE() << Name << " is missing: run scripts/setup-deps.sh";
  return "/nonexistent/" + Name;
}

std::string Trimmed(std::string Text) {
  // Only line feeds and spaces are stripped from the end, not tabs or carriage returns: "4194307
  // \n" becomes "4194307".
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' ')) {
    Text.pop_back();
  }
  return Text;
}

TXvfb::TXvfb(const std::string& LogPath) {
  int Fds[2];
  // The test's ends are close-on-exec so they reach no other child; Fds[1] goes to the server as
  // descriptor 3, which -displayfd names. If the pipe cannot be made, Display_ stays empty.
  if (::pipe2(Fds, O_CLOEXEC) != 0) {
    return;
  }
  TSpawnOptions Spawn;
  Spawn.Argv = {Tool("Xvfb"), "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"};
  Spawn.OutFile = LogPath;
  Spawn.MoreFds = {{Fds[1], 3}};
  try {
    Server_.emplace(Spawn);
  } catch (const std::runtime_error& Error) {
    ADD_FAILURE() << Error.what();
  }
  ::close(Fds[1]);
  const std::string Number = Server_ ? ReadFirstLine(Fds[0], 20s) : std::string();
  ::close(Fds[0]);
  if (!Number.empty()) {
    // A server that writes "1\n" gives ":1".
    Display_ = ":" + Number;
  }
}

TXvfb::~TXvfb() {
  if (Server_) {
    Server_->Stop(SIGTERM);
  }
}

TSessionBus::TSessionBus(const TEnvChanges& Env, const std::string& Dir) {
  int Said[2];
  int Held[2];
  if (::pipe2(Said, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for the session bus";
    return;
  }
  if (::pipe2(Held, O_CLOEXEC) != 0) {
    ::close(Said[0]);
    ::close(Said[1]);
    ADD_FAILURE() << "no pipe for the session bus";
    return;
  }
  // The session's one program names the bus and waits until the test closes its end of the
  // pipe; dbus-run-session then ends the bus, and the accessibility bus follows it.
  const std::string Script = Dir + "session.sh";
  // The script writes the bus address and a line feed to descriptor 3, closes it so the test's
  // read ends, and then blocks reading descriptor 4 until the test closes its end of the pipe.
  WriteScript(Script, "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" >&3\nexec 3>&-\nread -r line <&4\n");
  TSpawnOptions Spawn;
  Spawn.Argv = {Tool("dbus-run-session"), "--dbus-daemon=" + Tool("dbus-daemon"), "--", "/bin/sh", Script};
  Spawn.Env = Env;
  Spawn.OutFile = Dir + "session.log";
  Spawn.MoreFds = {{Said[1], 3}, {Held[0], 4}};
  try {
    Session_.emplace(Spawn);
  } catch (const std::runtime_error& Error) {
    ADD_FAILURE() << Error.what();
  }
  ::close(Said[1]);
  ::close(Held[0]);
  // Hold_ is set whether or not the spawn worked; End closes it in either case.
  Hold_ = Held[1];
  Address_ = Session_ ? ReadFirstLine(Said[0], 20s) : std::string();
  ::close(Said[0]);
  if (Address_.empty()) {
    ADD_FAILURE() << "the session bus did not start: " << ReadFile(Dir + "session.log");
  }
}

TSessionBus::~TSessionBus() {
  End();
}

void TSessionBus::End() {
  // Resetting Hold_ to -1 keeps a second End, such as the destructor's after an explicit call,
  // from closing the descriptor twice.
  if (Hold_ >= 0) {
    ::close(Hold_);
    Hold_ = -1;
  }
  if (Session_ && !Session_->WaitForExit(10s)) {
    ADD_FAILURE() << "dbus-run-session did not end with its program";
  }
}

TVelmoraOptions DesktopOptions(const std::string& Dir, const std::string& Display, const std::string& Page) {
  const std::string Home = Dir + "home";
  const std::string Runtime = Dir + "runtime";
  fs::create_directories(Home);
  fs::create_directories(Runtime);
  // owner_all gives the runtime directory mode 0700, the owner-only access the XDG base directory
  // rules ask of XDG_RUNTIME_DIR.
  fs::permissions(Runtime, fs::perms::owner_all);
  fs::create_directories(Dir + "app/ui");
  WriteFile(Dir + "app/ui/index.html", Page);
  fs::create_directories(Dir + "bin");

  // Instrumented builds: LeakSanitizer's scan at exit crashes on a process that holds
  // JavaScriptCore, and ThreadSanitizer cannot see GLib's and WebKit's own locking, so both
  // stay quiet for the window runs; the other tests check velmora's own code with them.
  // Plain builds ignore these settings.
  auto Extended = [](const char* Variable, const std::string& Setting) {
    const char* Current = std::getenv(Variable);
    // A setting that is already there is kept in front: ASAN_OPTIONS="abort_on_error=1" gives
    // "abort_on_error=1:detect_leaks=0", while an unset or empty one gives just "detect_leaks=0".
    return (Current != nullptr && *Current != '\0' ? std::string(Current) + ":" : "") + Setting;
  };
  TVelmoraOptions Options;
  Options.Args = {};
  Options.WaitForBanner = false;
  Options.Env = {{"DISPLAY", Display},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"VLM_HEADLESS", std::nullopt},
                 {"DESKTOP_STARTUP_ID", std::nullopt},
                 {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                 {"NO_AT_BRIDGE", std::nullopt},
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

TVelmoraOptions WithSessionBus(TVelmoraOptions Options, const TSessionBus& Bus) {
  // Appended after the address-less entry from DesktopOptions; with a bus that did not start, the
  // address is empty.
  Options.Env.emplace_back("DBUS_SESSION_BUS_ADDRESS", Bus.Address());
  return Options;
}

std::string FindVelmoraWindow(std::chrono::milliseconds Limit, pid_t Pid) {
  std::string Window;
  const std::vector<std::string> Search =
      Pid != 0 ? std::vector<std::string>{"search", "--onlyvisible", "--pid", std::to_string(Pid)}
               : std::vector<std::string>{"search", "--onlyvisible", "--name", "^Velmora$"};
  const bool Found = WaitUntil(
      [&] {
        Window = Trimmed(RunTool(Tool("xdotool"), Search).Output);
        // Only a single window id is accepted: two matches come back as "123\n456", whose inner
        // line feed fails the digit check, so polling goes on.
        return !Window.empty() && Window.find_first_not_of("0123456789") == std::string::npos;
      },
      Limit);
  return Found ? Window : std::string();
}

std::string WindowTitle(const std::string& Window) {
  return Trimmed(RunTool(Tool("xdotool"), {"getwindowname", Window}).Output);
}

} // namespace NVelmora::NTest
