/*
 * Three end-to-end tests run the program on a private X server with its own session bus and check
 * its real window from outside with X tools. Each follows the same order: a display (bare Xvfb, or
 * TDesktop where a window manager is needed), the options from DesktopOptions, DISPLAY for the
 * test's own tool runs, the session bus (whose address WithSessionBus adds), then the program and
 * its window. The first checks window properties, painting, where clicked links go and closing;
 * the second a second launch; the third a failed start.
 */
#include "platform/process.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/real_window.h"
#include "tests/desktop/window_fixtures.h"
#include "tests/support/environment.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Two halves of the page, painted only once the page's own request to the engine has been
// answered; each opens a new window when clicked.
constexpr const char* TestPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>window test</title>
<style>html, body { margin: 0; height: 100%; background: #fff; }
#web, #script { position: absolute; top: 0; bottom: 0; width: 50%; }
#web { left: 0; } #script { right: 0; }
h1 { font: bold 28px sans-serif; color: #fff; margin: 24px; }</style></head>
<body>
<div id="web" onclick="window.open('https://example.org/velmora-window-test?from=click')"><h1>https link</h1></div>
<div id="script" onclick="window.open('javascript:void(0)')"><h1>javascript: link</h1></div>
<script>
fetch('/api/health').then(r => r.json()).then(j => {
  if (j.ok) {
    document.getElementById('web').style.background = 'rgb(20, 160, 90)';
    document.getElementById('script').style.background = 'rgb(200, 60, 30)';
  }
});
</script>
</body></html>
)html";

// The program on Display with the test page as its interface (see DesktopOptions).
TVelmoraOptions WindowOptions(const std::string& Dir, const std::string& Display) {
  return DesktopOptions(Dir, Display, TestPage);
}

TEST(RealWindow, ShowsThePageSendsOnlyWebLinksOutAndEndsWhenClosed) {
  TTempDir Dir;
  const std::string Home = Dir.Path() + "home";
  const std::string AppDir = Dir.Path() + "app/";
  const std::string XdgOpen = Dir.Path() + "bin/xdg-open";
  fs::create_directories(Dir.Path() + "bin");
  const std::string Opened = Dir.Path() + "opened";
  // PATH holds only Dir/bin, so this xdg-open is the only one the program can run; the test reads
  // what it recorded from Opened.
  WriteRecordingOpener(XdgOpen, Opened);
  const std::string Closer = Dir.Path() + "close_window.py";
  WriteFile(Closer, CloseLikeAWindowManager);

  // Looking every tool up first makes a missing one fail the test before anything starts.
  const std::string Xdotool = Tool("xdotool");
  const std::string Xprop = Tool("xprop");
  const std::string Import = Tool("import");
  const std::string Convert = Tool("convert");
  const std::string Python = Tool("python3");
  TXvfb Xvfb(Dir.Path() + "xvfb.log");
  ASSERT_FALSE(Xvfb.Display().empty()) << "Xvfb did not start: " << ReadFile(Dir.Path() + "xvfb.log");
  const TVelmoraOptions Options = WindowOptions(Dir.Path(), Xvfb.Display());
  // The icon must exist before the program starts; the later xprop check looks for "Icon (48 x
  // 48)", the size made here.
  ASSERT_EQ(RunTool(Convert, {"-size", "48x48", "xc:#1d4ed8", AppDir + "ui/app-icon.png"}).Status, 0);
  // DISPLAY is set so that xdotool, xprop and import reach the same server as the program.
  const TScopedEnv Display("DISPLAY", Xvfb.Display());
  TSessionBus Session(Options.Env, Dir.Path());
  TVelmoraProcess Velmora(WithSessionBus(Options, Session), AppDir);

  const std::string Window = FindVelmoraWindow(30s, Velmora.Pid());
  ASSERT_FALSE(Window.empty()) << "no visible window named Velmora; velmora said: " << Velmora.Stdout()
                               << Velmora.Stderr();
  const std::string Properties = RunTool(Xprop, {"-id", Window, "WM_CLASS", "_NET_WM_PID", "_NET_WM_ICON"}).Output;
  EXPECT_NE(Properties.find("WM_CLASS(STRING) = \"velmora\", \"Velmora\""), std::string::npos) << Properties;
  EXPECT_NE(Properties.find("_NET_WM_PID(CARDINAL) = " + std::to_string(Velmora.Pid())), std::string::npos)
      << Properties;
  EXPECT_NE(Properties.find("Icon (48 x 48)"), std::string::npos) << "no icon from ui/app-icon.png";

  // WebKit reports a finished load even for a failed one; the colours prove the page ran
  // and reached the engine.
  fs::create_directories(VLM_ARTIFACT_DIR);
  const std::string Screenshot = std::string(VLM_ARTIFACT_DIR) + "/velmora-window.png";
  std::string Pixels;
  const bool Painted = WaitUntil(
      [&] {
        if (RunTool(Import, {"-window", Window, Screenshot}).Status != 0) {
          return false;
        }
        // The expected string pairs the #web colour at x=300 with the #script colour at x=1000,
        // both set only after /api/health answered with ok.
        Pixels = RunTool(Convert, {Screenshot, "-format", "%[pixel:p{300,300}] %[pixel:p{1000,300}]", "info:"}).Output;
        return Pixels == "srgb(20,160,90) srgb(200,60,30)";
      },
      40s);
  // The screenshot is printed and recorded before the assertion, so it is reported when the page
  // did not paint.
  std::cout << "window screenshot: " << Screenshot << std::endl;
  RecordProperty("screenshot", Screenshot);
  ASSERT_TRUE(Painted) << "the page did not paint; last pixels: " << Pixels;
  // "window test" is the page's <title>.
  EXPECT_TRUE(WaitUntil([&] { return Trimmed(RunTool(Xdotool, {"getwindowname", Window}).Output) == "window test"; }, 10s))
      << "the window's title does not follow the page's";

  // Real clicks: WebKit's popup blocker lets window.open through only after a user gesture.
  ASSERT_EQ(RunTool(Xdotool, {"mousemove", "--window", Window, "1000", "300", "click", "1"}).Status, 0);
  ASSERT_EQ(RunTool(Xdotool, {"mousemove", "--window", Window, "300", "300", "click", "1"}).Status, 0);
  EXPECT_TRUE(WaitUntil([&] { return !ReadLines(Opened).empty(); }, 15s)) << "xdg-open never ran";
  // A window opened by either click would add a second id and break the equality.
  EXPECT_EQ(Trimmed(RunTool(Xdotool, {"search", "--onlyvisible", "--pid", std::to_string(Velmora.Pid())}).Output),
            Window)
      << "the page opened a window of its own";

  // Closing through WM_DELETE_WINDOW must end the program with 0 and without the banner on stdout.
  ASSERT_EQ(RunTool(Python, {Closer, Window}).Status, 0);
  EXPECT_EQ(Velmora.WaitForExit(20s), 0) << Velmora.Stderr();
  EXPECT_EQ(Velmora.Stdout(), "") << "the program fell back to the banner";

  // Waiting for xdg-open to end first means its record in Opened is complete before it is
  // compared.
  EXPECT_TRUE(WaitUntil([&] { return !AnyProcessMentions(XdgOpen); }, 10s));
  // One entry only: the https address, and nothing from the javascript: link.
  EXPECT_EQ(ReadLines(Opened), std::vector<std::string>{"1|https://example.org/velmora-window-test?from=click"});
  // WebKit's helper processes end on their own once the program has gone, and the session's
  // buses (the accessibility bus among them) with the session, as at a logout.
  Session.End();
  // Every process started with the program's HOME, the session's services included, must be gone
  // within 10 s of the session's end.
  EXPECT_TRUE(WaitUntil([&] { return !AnyProcessMentions("HOME=" + Home, /*InEnvironment=*/true); }, 10s));
}

// The window manager's view of a window: "IsViewable" or "IsUnMapped".
std::string MapState(const std::string& Window) {
  const std::string Info = RunTool(Tool("xwininfo"), {"-id", Window}).Output;
  const std::size_t At = Info.find("Map State: ");
  // 11 is the length of "Map State: "; "  Map State: IsViewable\n" gives "IsViewable", and a
  // missing line yields "".
  return At == std::string::npos ? "" : Trimmed(Info.substr(At + 11, Info.find('\n', At) - At - 11));
}

TEST(RealWindow, ASecondLaunchBringsTheIconifiedWindowBackAndEnds) {
  TTempDir Dir;
  // Iconifying is the window manager's work: without one, nothing would change.
  TDesktop Desktop(Dir.Path());
  ASSERT_FALSE(Desktop.Display().empty()) << Desktop.Failure();
  const TVelmoraOptions Options = WindowOptions(Dir.Path(), Desktop.Display());
  const TScopedEnv Display("DISPLAY", Desktop.Display());

  TSessionBus Session(Options.Env, Dir.Path());
  TVelmoraProcess First(WithSessionBus(Options, Session), Dir.Path() + "app/");
  const std::string Window = FindVelmoraWindow(30s, First.Pid());
  ASSERT_FALSE(Window.empty()) << First.Stderr();
  // The window must be unmapped before the second launch, or the check that it comes back would
  // pass trivially.
  ASSERT_EQ(RunTool(Tool("xdotool"), {"windowminimize", Window}).Status, 0);
  ASSERT_TRUE(WaitUntil([&] { return MapState(Window) == "IsUnMapped"; }, 10s)) << MapState(Window);

  // Same options and app folder as the first: it must end by itself with 0, with nothing on
  // stdout, and leave the first window viewable again.
  TVelmoraProcess Second(WithSessionBus(Options, Session), Dir.Path() + "app/");
  EXPECT_EQ(Second.WaitForExit(10s), 0) << Second.Stderr();
  EXPECT_EQ(Second.Stdout(), "");
  EXPECT_TRUE(WaitUntil([&] { return MapState(Window) == "IsViewable"; }, 10s)) << MapState(Window);
  EXPECT_EQ(WindowManagerState(Window).find("HIDDEN"), std::string::npos);
  // A zero wait that returns no status means the first program is still running.
  EXPECT_EQ(First.WaitForExit(0ms), std::nullopt) << "the running program ended";

  WriteFile(Dir.Path() + "close_window.py", CloseLikeAWindowManager);
  ASSERT_EQ(RunTool(Tool("python3"), {Dir.Path() + "close_window.py", Window}).Status, 0);
  EXPECT_EQ(First.WaitForExit(20s), 0) << First.Stderr();
}

// Started from the menu, the program has no terminal for its report: a start that fails says
// why in a dialog, and ends with 217 once the dialog is closed.
TEST(RealWindow, AStartThatFailsShowsItsReportInADialogAndEndsWith217WhenItIsClosed) {
  TTempDir Dir;
  TXvfb Xvfb(Dir.Path() + "xvfb.log");
  ASSERT_FALSE(Xvfb.Display().empty()) << "Xvfb did not start: " << ReadFile(Dir.Path() + "xvfb.log");
  const TVelmoraOptions Options = WindowOptions(Dir.Path(), Xvfb.Display());
  // A plain file where the data folder belongs makes the start fail; stderr must name
  // data/velmora.lock.
  WriteFile(Dir.Path() + "app/data", "a file where the data folder belongs");
  const TScopedEnv Display("DISPLAY", Xvfb.Display());
  TSessionBus Session(Options.Env, Dir.Path());
  TVelmoraProcess Velmora(WithSessionBus(Options, Session), Dir.Path() + "app/");

  // No Pid is given, so the dialog is found by the title Velmora alone.
  const std::string Dialog = FindVelmoraWindow(30s);
  ASSERT_FALSE(Dialog.empty()) << "no dialog; velmora said: " << Velmora.Stderr();
  EXPECT_NE(RunTool(Tool("xprop"), {"-id", Dialog, "_NET_WM_WINDOW_TYPE"}).Output.find("_NET_WM_WINDOW_TYPE_DIALOG"),
            std::string::npos);
  EXPECT_EQ(Velmora.WaitForExit(0ms), std::nullopt) << "the program ended before its dialog was closed";
  EXPECT_NE(Velmora.Stderr().find("data/velmora.lock"), std::string::npos) << Velmora.Stderr();

  WriteFile(Dir.Path() + "close_window.py", CloseLikeAWindowManager);
  ASSERT_EQ(RunTool(Tool("python3"), {Dir.Path() + "close_window.py", Dialog}).Status, 0);
  // 217 comes only once the dialog is closed; before that the program is checked to be still
  // running.
  EXPECT_EQ(Velmora.WaitForExit(20s), 217) << Velmora.Stderr();
  EXPECT_EQ(Velmora.Stdout(), "");
}

} // namespace
} // namespace NVelmora::NTest
