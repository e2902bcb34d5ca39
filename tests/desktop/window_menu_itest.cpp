#include "platform/process.h"
#include "tests/desktop/window_fixtures.h"
#include "tests/support/environment.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

// The window's spelling and dark preference, seen on the screen of a real window: the web
// engine's red marks under a misspelled word, and the page's background in each scheme.
// The context menu's entries are checked one by one through the toolkit's signal in
// webview_test.cpp (a menu's text cannot be read from a screenshot without text
// recognition); here it is driven with the keyboard.

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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

// The program on Display as window_fixtures.h's DesktopOptions has it, the test page as its
// interface, GNOME's settings in a key file under its home, and no locale: spelling falls back
// to English.
TVelmoraOptions WindowOptions(const std::string& Dir, const std::string& Display) {
  TVelmoraOptions Options = DesktopOptions(Dir, Display, TestPage);
  Options.Env.insert(Options.Env.end(), {{"GSETTINGS_BACKEND", "keyfile"},
                                         {"LANGUAGE", std::nullopt},
                                         {"LC_ALL", std::nullopt},
                                         {"LC_MESSAGES", std::nullopt},
                                         {"LANG", std::nullopt}});
  return Options;
}

// The program in a real window on a display of its own, until the object goes.
class TTestWindow {
public:
  // Joins the bus at BusAddress, or a session bus of its own when none is given.
  void Start(const std::string& Dir, const std::string& BusAddress = "") {
    Xvfb_.emplace(Dir + "xvfb.log");
    ASSERT_FALSE(Xvfb_->Display().empty()) << ReadFile(Dir + "xvfb.log");
    DisplayVariable_.emplace("DISPLAY", Xvfb_->Display());
    TVelmoraOptions Options = WindowOptions(Dir, Xvfb_->Display());
    if (BusAddress.empty()) {
      Session_.emplace(Options.Env, Dir);
      Options = WithSessionBus(Options, *Session_);
    } else {
      Options.Env.emplace_back("DBUS_SESSION_BUS_ADDRESS", BusAddress);
    }
    Velmora_.emplace(Options, Dir + "app/");
    Window = FindVelmoraWindow(30s, Velmora_->Pid());
    ASSERT_FALSE(Window.empty()) << Velmora_->Stderr();
  }

  TVelmoraProcess& Velmora() { return *Velmora_; }
  std::string Window;

private:
  std::optional<TXvfb> Xvfb_;
  std::optional<TScopedEnv> DisplayVariable_;
  std::optional<TSessionBus> Session_;
  std::optional<TVelmoraProcess> Velmora_;
};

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
  TTestWindow Test;
  ASSERT_NO_FATAL_FAILURE(Test.Start(Dir.Path()));
  TVelmoraProcess& Velmora = Test.Velmora();
  const std::string& Window = Test.Window;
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
  TTestWindow Test;
  ASSERT_NO_FATAL_FAILURE(Test.Start(Dir.Path()));
  TVelmoraProcess& Velmora = Test.Velmora();
  const std::string& Window = Test.Window;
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

  TTestWindow Test;
  ASSERT_NO_FATAL_FAILURE(Test.Start(Dir.Path()));
  TVelmoraProcess& Velmora = Test.Velmora();
  const std::string& Window = Test.Window;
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

  TTestWindow Test;
  ASSERT_NO_FATAL_FAILURE(Test.Start(Dir.Path(), "unix:path=" + Dir.Path() + "bus"));
  TVelmoraProcess& Velmora = Test.Velmora();
  const std::string& Window = Test.Window;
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
