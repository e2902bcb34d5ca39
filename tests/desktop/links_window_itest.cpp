#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/window_fixtures.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <vector>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

// The page names the address's fragment in its title, which the window's title follows.
constexpr const char* HashPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>loading</title></head>
<body><h1>links</h1>
<script>
const show = () => { document.title = "at " + (location.hash || "no page"); };
addEventListener("hashchange", show);
show();
</script>
</body></html>
)html";

// The first launch opens its link's page; each later launch hands its own over through the
// instance socket, and the running window shows it; a hostile address shows Home.
TEST(LinkInWindow, AFirstLaunchOpensItsPageAndLaterLaunchesHandTheirsToTheWindow) {
  TTempDir Dir;
  TXvfb Xvfb(Dir.Path() + "xvfb.log");
  ASSERT_FALSE(Xvfb.Display().empty()) << "Xvfb did not start: " << ReadFile(Dir.Path() + "xvfb.log");
  TVelmoraOptions Options = DesktopOptions(Dir.Path(), Xvfb.Display(), HashPage);
  // A browser that the program must never start: the window is the interface here.
  WriteRecordingProgram(Dir.Path() + "bin/chromium", Dir.Path() + "chromium.record");
  const TScopedEnv Display("DISPLAY", Xvfb.Display());
  TSessionBus Session(Options.Env, Dir.Path());
  Options = WithSessionBus(Options, Session);
  Options.Args = {"velmora://jobs/x"};
  TVelmoraProcess First(Options, Dir.Path() + "app/");

  const std::string Window = FindVelmoraWindow(30s, First.Pid());
  ASSERT_FALSE(Window.empty()) << First.Stderr();
  EXPECT_TRUE(WaitUntil([&] { return WindowTitle(Window) == "at #/jobs/x"; }, 30s)) << WindowTitle(Window);

  struct TLater {
    const char* Address;
    const char* Title;
  };
  for (const TLater& Later : {TLater{"velmora://saved/", "at #/saved"},
                              TLater{"velmora://jobs/<b>x</b> --headless", "at #/home"},
                              TLater{"velmora://jobs/y", "at #/jobs/y"},
                              TLater{"velmora://jobs%0Aaddress", "at #/home"}}) {
    Options.Args = {Later.Address};
    TVelmoraProcess Launch(Options, Dir.Path() + "app/");
    EXPECT_EQ(Launch.WaitForExit(10s), 0) << Later.Address << ": " << Launch.Stderr();
    EXPECT_EQ(Launch.Stdout(), "") << Later.Address;
    EXPECT_TRUE(WaitUntil([&] { return WindowTitle(Window) == Later.Title; }, 15s))
        << Later.Address << " shows " << WindowTitle(Window);
  }
  EXPECT_EQ(First.WaitForExit(0ms), std::nullopt) << "the running program ended";
  EXPECT_EQ(ReadLines(Dir.Path() + "chromium.record"), std::vector<std::string>{});

  WriteFile(Dir.Path() + "close_window.py", CloseLikeAWindowManager);
  ASSERT_EQ(RunTool(Tool("python3"), {Dir.Path() + "close_window.py", Window}).Status, 0);
  EXPECT_EQ(First.WaitForExit(20s), 0) << First.Stderr();
}

} // namespace
} // namespace NVelmora::NTest
