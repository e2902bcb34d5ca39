#include "platform/process.h"
#include "tests/desktop/window_fixtures.h"
#include "tests/support/environment.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

// The window's spelling and dark preference, seen on the screen of a real window: the web
// engine's red marks under a misspelled word, and the page's background in each scheme.
// The context menu's entries are checked one by one through the toolkit's signal in
// webview_test.cpp (a menu's text cannot be read from a screenshot without text
// recognition); here it is driven with the keyboard.

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A virtual X display of its own; Xvfb picks a free number and names it on a pipe.
class TDisplay {
public:
  explicit TDisplay(const std::string& LogPath) {
    int Fds[2];
    if (::pipe2(Fds, O_CLOEXEC) != 0) {
      return;
    }
    TSpawnOptions Spawn;
    Spawn.Argv = {Tool("Xvfb"), "-displayfd", "3", "-screen", "0", "1400x900x24", "-nolisten", "tcp", "-noreset"};
    Spawn.OutFile = LogPath;
    Spawn.MoreFds = {{Fds[1], 3}};
    try {
      Server_.emplace(Spawn);
    } catch (const std::runtime_error& Error) {
      ADD_FAILURE() << Error.what();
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
    if (Number.find('\n') != std::string::npos) {
      Name_ = ":" + Number.substr(0, Number.find('\n'));
    }
  }
  ~TDisplay() {
    if (Server_) {
      Server_->Stop(SIGTERM);
    }
  }
  TDisplay(const TDisplay&) = delete;
  TDisplay& operator=(const TDisplay&) = delete;

  const std::string& Name() const { return Name_; }

private:
  std::optional<TSpawnedProcess> Server_;
  std::string Name_;
};

// Two note fields on a background that follows the page's colour scheme.
constexpr const char* TestPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>appearance test</title>
<style>:root { color-scheme: light dark; }
html, body { margin: 0; height: 100%; background: rgb(250, 245, 235); }
@media (prefers-color-scheme: dark) { html, body { background: rgb(20, 30, 40); } }
textarea { position: absolute; top: 100px; width: 480px; height: 100px; padding: 10px; border: 0;
  outline: none; resize: none; font: 40px monospace; background: #fff; color: #000; caret-color: transparent; }
#wrong { left: 50px; } #right { left: 650px; }</style></head>
<body><a id="jobs" href="#/jobs" style="position: absolute; left: 60px; top: 20px; font: 30px sans-serif">Jobs</a>
<textarea id="wrong" aria-label="note"></textarea><textarea id="right" aria-label="other note"></textarea>
<script>
document.getElementById('right').addEventListener('input', event => {
  if (event.target.value === location.origin + '/#/jobs') {
    document.documentElement.style.background = document.body.style.background = 'rgb(20, 160, 90)';
  }
});
</script>
</body></html>
)html";

// The program on Display with a home of its own under Dir, the test page as its interface,
// GNOME's settings in a key file under that home, and no locale: spelling falls back to English.
TVelmoraOptions WindowOptions(const std::string& Dir, const std::string& Display) {
  const std::string Home = Dir + "home";
  fs::create_directories(Home);
  fs::create_directories(Dir + "runtime");
  fs::permissions(Dir + "runtime", fs::perms::owner_all);
  fs::create_directories(Dir + "app/ui");
  WriteFile(Dir + "app/ui/index.html", TestPage);
  fs::create_directories(Dir + "bin");
  const auto Extended = [](const char* Variable, const std::string& Setting) {
    const char* Current = std::getenv(Variable);
    return (Current != nullptr && *Current != '\0' ? std::string(Current) + ":" : "") + Setting;
  };
  TVelmoraOptions Options;
  Options.Args = {};
  Options.WaitForBanner = false;
  Options.Env = {{"DISPLAY", Display},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"VLM_HEADLESS", std::nullopt},
                 {"PATH", Dir + "bin"},
                 {"HOME", Home},
                 {"XDG_CACHE_HOME", Home + "/.cache"},
                 {"XDG_CONFIG_HOME", Home + "/.config"},
                 {"XDG_DATA_HOME", Home + "/.local/share"},
                 {"XDG_RUNTIME_DIR", Dir + "runtime"},
                 {"GSETTINGS_BACKEND", "keyfile"},
                 {"LANGUAGE", std::nullopt},
                 {"LC_ALL", std::nullopt},
                 {"LC_MESSAGES", std::nullopt},
                 {"LANG", std::nullopt},
                 {"ASAN_OPTIONS", Extended("ASAN_OPTIONS", "detect_leaks=0")},
                 {"TSAN_OPTIONS", Extended("TSAN_OPTIONS", "report_bugs=0")}};
  return Options;
}

std::string FindWindow(pid_t Pid) {
  std::string Window;
  WaitUntil(
      [&] {
        Window = Trimmed(RunTool(Tool("xdotool"), {"search", "--onlyvisible", "--pid", std::to_string(Pid)}).Output);
        return !Window.empty() && Window.find_first_not_of("0123456789") == std::string::npos;
      },
      30s);
  return Window.find_first_not_of("0123456789") == std::string::npos ? Window : std::string();
}

// A screenshot of the window, kept among the test artifacts.
class TScreen {
public:
  TScreen(std::string Window, const std::string& Name)
      : Window_(std::move(Window)), Path_(std::string(VLM_ARTIFACT_DIR) + "/" + Name) {
    fs::create_directories(VLM_ARTIFACT_DIR);
  }
  bool Take() const { return RunTool(Tool("import"), {"-window", Window_, Path_}).Status == 0; }
  std::string Pixel(int X, int Y) const {
    return RunTool(Tool("convert"), {Path_, "-format", "%[pixel:p{" + std::to_string(X) + "," + std::to_string(Y) + "}]", "info:"})
        .Output;
  }
  // Red pixels (as the engine marks a misspelling) in the rectangle.
  int RedPixels(int X, int Y, int Width, int Height) const {
    const std::string Count =
        RunTool(Tool("convert"), {Path_, "-crop",
                                  std::to_string(Width) + "x" + std::to_string(Height) + "+" + std::to_string(X) + "+" +
                                      std::to_string(Y),
                                  "+repage", "-fx", "r>0.6&&g<0.4&&b<0.4", "-format", "%[fx:round(mean*w*h)]", "info:"})
            .Output;
    return Count.empty() ? -1 : std::atoi(Count.c_str());
  }
  const std::string& Path() const { return Path_; }

private:
  std::string Window_;
  std::string Path_;
};

constexpr const char* Light = "srgb(250,245,235)";
constexpr const char* Dark = "srgb(20,30,40)";

TEST(RealWindowAppearance, MarksOnlyTheMisspelledWordInANoteField) {
  TTempDir Dir;
  TDisplay Display(Dir.Path() + "xvfb.log");
  ASSERT_FALSE(Display.Name().empty()) << ReadFile(Dir.Path() + "xvfb.log");
  const TScopedEnv DisplayVariable("DISPLAY", Display.Name());
  const TVelmoraOptions Options = WindowOptions(Dir.Path(), Display.Name());
  TSessionBus Session(Options.Env, Dir.Path());
  TVelmoraProcess Velmora(WithSessionBus(Options, Session), Dir.Path() + "app/");
  const std::string Window = FindWindow(Velmora.Pid());
  ASSERT_FALSE(Window.empty()) << Velmora.Stderr();
  const TScreen Screen(Window, "velmora-spelling.png");
  ASSERT_TRUE(WaitUntil([&] { return Screen.Take() && Screen.Pixel(20, 20) == Light; }, 40s))
      << "the page did not paint: " << Screen.Pixel(20, 20);

  const std::string Xdotool = Tool("xdotool");
  ASSERT_EQ(RunTool(Xdotool, {"mousemove", "--window", Window, "150", "150", "click", "1"}).Status, 0);
  ASSERT_EQ(RunTool(Xdotool, {"type", "--delay", "20", "recieve "}).Status, 0);
  ASSERT_EQ(RunTool(Xdotool, {"mousemove", "--window", Window, "750", "150", "click", "1"}).Status, 0);
  ASSERT_EQ(RunTool(Xdotool, {"type", "--delay", "20", "receive "}).Status, 0);

  int Wrong = -1;
  int Right = -1;
  const bool Marked = WaitUntil(
      [&] {
        if (!Screen.Take()) {
          return false;
        }
        Wrong = Screen.RedPixels(50, 100, 500, 120);
        Right = Screen.RedPixels(650, 100, 500, 120);
        return Wrong > 10;
      },
      20s, 200ms);
  EXPECT_TRUE(Marked) << "no spelling mark under \"recieve\" (is hunspell-en-us installed?); see " << Screen.Path();
  EXPECT_EQ(Right, 0) << "a mark under the correct word; see " << Screen.Path();

  // The window's own menu keeps the engine's guesses first: choosing the first one
  // corrects the word, and its mark goes.
  ASSERT_EQ(RunTool(Xdotool, {"mousemove", "--window", Window, "120", "135", "click", "3"}).Status, 0);
  // The menu is a window of the program's own, beside the main one.
  const auto Windows = [&] {
    const std::string Found =
        RunTool(Xdotool, {"search", "--onlyvisible", "--pid", std::to_string(Velmora.Pid())}).Output;
    return std::count(Found.begin(), Found.end(), '\n');
  };
  ASSERT_TRUE(WaitUntil([&] { return Windows() >= 2; }, 10s)) << "no menu";
  ASSERT_EQ(RunTool(Xdotool, {"key", "--delay", "100", "Down", "Return"}).Status, 0);
  EXPECT_TRUE(WaitUntil([&] { return Screen.Take() && Screen.RedPixels(50, 100, 500, 120) == 0; }, 20s, 200ms))
      << "the first entry of the menu did not correct the word; see " << Screen.Path();
  EXPECT_EQ(Velmora.WaitForExit(0ms), std::nullopt) << Velmora.Stderr();
  Velmora.Stop();
}

// WebKit's own menu on a link reads Open Link, Open Link in New Window, Download Linked File,
// Copy Link Address; the window's reads Open Link, Copy Link Address. Its second entry copies
// the address, which pasted into a note turns the page green.
TEST(RealWindowMenu, TheSecondEntryOnTheSidebarLinkCopiesItsAddress) {
  TTempDir Dir;
  TDisplay Display(Dir.Path() + "xvfb.log");
  ASSERT_FALSE(Display.Name().empty()) << ReadFile(Dir.Path() + "xvfb.log");
  const TScopedEnv DisplayVariable("DISPLAY", Display.Name());
  const TVelmoraOptions Options = WindowOptions(Dir.Path(), Display.Name());
  TSessionBus Session(Options.Env, Dir.Path());
  TVelmoraProcess Velmora(WithSessionBus(Options, Session), Dir.Path() + "app/");
  const std::string Window = FindWindow(Velmora.Pid());
  ASSERT_FALSE(Window.empty()) << Velmora.Stderr();
  const TScreen Screen(Window, "velmora-link-menu.png");
  ASSERT_TRUE(WaitUntil([&] { return Screen.Take() && Screen.Pixel(20, 20) == Light; }, 40s))
      << "the page did not paint: " << Screen.Pixel(20, 20);

  const std::string Xdotool = Tool("xdotool");
  ASSERT_EQ(RunTool(Xdotool, {"mousemove", "--window", Window, "80", "40", "click", "3"}).Status, 0);
  const auto Windows = [&] {
    const std::string Found =
        RunTool(Xdotool, {"search", "--onlyvisible", "--pid", std::to_string(Velmora.Pid())}).Output;
    return std::count(Found.begin(), Found.end(), '\n');
  };
  ASSERT_TRUE(WaitUntil([&] { return Windows() >= 2; }, 10s)) << "no menu";
  ASSERT_EQ(RunTool(Xdotool, {"key", "--delay", "100", "Down", "Down", "Return"}).Status, 0);
  ASSERT_TRUE(WaitUntil([&] { return Windows() == 1; }, 10s)) << "the menu stayed";
  ASSERT_EQ(RunTool(Xdotool, {"mousemove", "--window", Window, "750", "150", "click", "1"}).Status, 0);
  ASSERT_EQ(RunTool(Xdotool, {"key", "ctrl+v"}).Status, 0);
  EXPECT_TRUE(WaitUntil([&] { return Screen.Take() && Screen.Pixel(20, 20) == "srgb(20,160,90)"; }, 20s, 200ms))
      << "the link's address was not copied; see " << Screen.Path();
  EXPECT_EQ(Velmora.WaitForExit(0ms), std::nullopt) << Velmora.Stderr();
  Velmora.Stop();
}

TEST(RealWindowAppearance, FollowsGnomesDarkPreferenceAtTheStartAndWhileOpen) {
  TTempDir Dir;
  const std::string Gsettings = Tool("gsettings");
  // The program reads the same key file through the same variables.
  const TScopedEnv Backend("GSETTINGS_BACKEND", "keyfile");
  const TScopedEnv Config("XDG_CONFIG_HOME", Dir.Path() + "home/.config");
  const auto SetScheme = [&](const char* Value) {
    const TToolRun Run = RunTool(Gsettings, {"set", "org.gnome.desktop.interface", "color-scheme", Value});
    ASSERT_EQ(Run.Status, 0) << Run.Output;
  };
  SetScheme("prefer-dark");

  TDisplay Display(Dir.Path() + "xvfb.log");
  ASSERT_FALSE(Display.Name().empty()) << ReadFile(Dir.Path() + "xvfb.log");
  const TScopedEnv DisplayVariable("DISPLAY", Display.Name());
  const TVelmoraOptions Options = WindowOptions(Dir.Path(), Display.Name());
  TSessionBus Session(Options.Env, Dir.Path());
  TVelmoraProcess Velmora(WithSessionBus(Options, Session), Dir.Path() + "app/");
  const std::string Window = FindWindow(Velmora.Pid());
  ASSERT_FALSE(Window.empty()) << Velmora.Stderr();
  const TScreen Screen(Window, "velmora-dark.png");
  EXPECT_TRUE(WaitUntil([&] { return Screen.Take() && Screen.Pixel(20, 20) == Dark; }, 40s))
      << "not dark at the start: " << Screen.Pixel(20, 20);

  SetScheme("default");
  EXPECT_TRUE(WaitUntil([&] { return Screen.Take() && Screen.Pixel(20, 20) == Light; }, 20s, 100ms))
      << "still dark once the preference went: " << Screen.Pixel(20, 20);
  SetScheme("prefer-dark");
  EXPECT_TRUE(WaitUntil([&] { return Screen.Take() && Screen.Pixel(20, 20) == Dark; }, 20s, 100ms))
      << "not dark again: " << Screen.Pixel(20, 20);
  Velmora.Stop();
}

// A settings portal on a bus of the test's own: it answers the colour scheme it was started
// with and, on SIGUSR1, changes to prefer-light and says so.
constexpr const char* FakePortal = R"(import signal, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
class Settings(dbus.service.Object):
    scheme = int(sys.argv[1])
    @dbus.service.method('org.freedesktop.portal.Settings', in_signature='ss', out_signature='v')
    def ReadOne(self, namespace, key):
        if (namespace, key) != ('org.freedesktop.appearance', 'color-scheme'):
            raise dbus.exceptions.DBusException('no such setting', name='org.freedesktop.portal.Error.NotFound')
        return dbus.UInt32(self.scheme)
    @dbus.service.signal('org.freedesktop.portal.Settings', signature='ssv')
    def SettingChanged(self, namespace, key, value):
        pass
settings = Settings(bus, '/org/freedesktop/portal/desktop')
def change():
    settings.scheme = 2
    settings.SettingChanged('org.freedesktop.appearance', 'accent-color', dbus.Struct((0.1, 0.2, 0.3), variant_level=1))
    settings.SettingChanged('org.freedesktop.appearance', 'color-scheme', dbus.UInt32(2, variant_level=1))
    return True
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, change)
name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus)
open(sys.argv[2], 'w').close()
GLib.MainLoop().run()
)";

TEST(RealWindowAppearance, FollowsTheSettingsPortalOverGnomesSetting) {
  TTempDir Dir;
  // GNOME's setting says nothing: only the portal can make the page dark.
  const TScopedEnv Backend("GSETTINGS_BACKEND", "keyfile");
  const TScopedEnv Config("XDG_CONFIG_HOME", Dir.Path() + "home/.config");
  TSpawnOptions BusSpawn;
  BusSpawn.Argv = {Tool("dbus-daemon"), "--session", "--nofork", "--address=unix:path=" + Dir.Path() + "bus"};
  BusSpawn.OutFile = Dir.Path() + "bus.log";
  TSpawnedProcess Bus(BusSpawn);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Dir.Path() + "bus"); }, 10s)) << ReadFile(Dir.Path() + "bus.log");
  const TScopedEnv Address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Dir.Path() + "bus");
  WriteFile(Dir.Path() + "portal.py", FakePortal);
  TSpawnOptions PortalSpawn;
  PortalSpawn.Argv = {Tool("python3"), Dir.Path() + "portal.py", "1", Dir.Path() + "portal-ready"};
  PortalSpawn.OutFile = Dir.Path() + "portal.log";
  TSpawnedProcess Portal(PortalSpawn);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Dir.Path() + "portal-ready"); }, 10s))
      << ReadFile(Dir.Path() + "portal.log");

  TDisplay Display(Dir.Path() + "xvfb.log");
  ASSERT_FALSE(Display.Name().empty()) << ReadFile(Dir.Path() + "xvfb.log");
  const TScopedEnv DisplayVariable("DISPLAY", Display.Name());
  TVelmoraProcess Velmora(WindowOptions(Dir.Path(), Display.Name()), Dir.Path() + "app/");
  const std::string Window = FindWindow(Velmora.Pid());
  ASSERT_FALSE(Window.empty()) << Velmora.Stderr();
  const TScreen Screen(Window, "velmora-portal.png");
  EXPECT_TRUE(WaitUntil([&] { return Screen.Take() && Screen.Pixel(20, 20) == Dark; }, 40s))
      << "not dark at the start: " << Screen.Pixel(20, 20);

  Portal.Signal(SIGUSR1);
  EXPECT_TRUE(WaitUntil([&] { return Screen.Take() && Screen.Pixel(20, 20) == Light; }, 20s, 100ms))
      << "still dark once the portal said prefer-light: " << Screen.Pixel(20, 20);
  Velmora.Stop();
}

} // namespace
} // namespace NVelmora::NTest
