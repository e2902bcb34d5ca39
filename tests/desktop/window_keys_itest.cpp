#include "tests/desktop/real_window.h"
#include "tests/support/environment.h"
#include "tests/support/remote_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

// The page shows what the test needs in its title, which the window's title follows: how
// often it was loaded in this tab, where it is in its history, its width in CSS pixels (which
// zooming in makes smaller) and the note typed into it. It keeps the note in sessionStorage
// across a reload, as the interface keeps its drafts.
constexpr const char* KeysPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>keys</title>
<style>html, body { margin: 0; height: 100%; } textarea { width: 80%; height: 200px; font: 16px monospace; }</style>
</head><body><textarea id="note"></textarea>
<script>
const loads = Number(sessionStorage.getItem("loads") || 0) + 1;
sessionStorage.setItem("loads", String(loads));
const note = document.getElementById("note");
note.value = sessionStorage.getItem("note") || "";
function show() {
  document.title = `loads=${loads} at=${location.hash || "#"} width=${innerWidth} note=${note.value}`;
}
note.addEventListener("input", () => { sessionStorage.setItem("note", note.value); show(); });
addEventListener("popstate", show);
addEventListener("resize", show);
// A step in the history to go back from; an address changed while the page loads would
// replace the first one instead.
if (loads === 1) history.pushState(null, "", "#second");
show();
note.focus();
</script></body></html>
)html";

std::string Title(const std::string& Window) {
  return Trimmed(RunTool(Tool("xdotool"), {"getwindowname", Window}).Output);
}

// The page's width in the title; 0 when it shows none yet.
int PageWidth(const std::string& Title) {
  std::smatch Match;
  return std::regex_search(Title, Match, std::regex("width=([0-9]+)")) ? std::stoi(Match[1]) : 0;
}

struct TWindowUnderTest {
  std::string Window;
  std::string LastTitle;
  int WidthBefore = 0;  // the page's width before the step
  int ZoomedWidth = 0;  // the page's width once zoomed in
};

bool TitleHas(TWindowUnderTest& Under, const std::string& Part) {
  Under.LastTitle = Title(Under.Window);
  return Under.LastTitle.find(Part) != std::string::npos;
}

bool TitleEndsWith(TWindowUnderTest& Under, const std::string& End) {
  Under.LastTitle = Title(Under.Window);
  return Under.LastTitle.ends_with(End);
}

// What the user does: keys (xdotool's names), text typed, or a mouse button clicked over the page.
struct TInput {
  std::vector<std::string> Keys = {};
  std::string Typed = {};
  int Button = 0;
};

struct TKeyStep {
  const char* Name;
  std::vector<TInput> Inputs;
  std::function<bool(TWindowUnderTest&)> Effect;
};

TInput Keys(std::vector<std::string> Names) {
  return {.Keys = std::move(Names)};
}
TInput Type(std::string Text) {
  return {.Typed = std::move(Text)};
}
TInput Click(int Button) {
  return {.Button = Button};
}

bool IsFullScreen(const std::string& Window) {
  return WindowManagerState(Window).find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
}

// The inputs, given in this order to one window, and what each step must do.
const std::vector<TKeyStep> KeySteps = {
    {"typing goes to the page", {Type("draft note")}, [](auto& U) { return TitleEndsWith(U, "note=draft note"); }},
    {"F5 reloads and keeps the typed note", {Keys({"F5"})},
     [](auto& U) { return TitleHas(U, "loads=2 ") && TitleEndsWith(U, "note=draft note"); }},
    {"Ctrl+R reloads", {Keys({"ctrl+r"})}, [](auto& U) { return TitleHas(U, "loads=3 at=#second"); }},
    {"Alt+Left goes back", {Keys({"alt+Left"})}, [](auto& U) { return TitleHas(U, "loads=3 at=# "); }},
    {"Alt+Right goes forward", {Keys({"alt+Right"})}, [](auto& U) { return TitleHas(U, "loads=3 at=#second"); }},
    {"the mouse's back button goes back", {Click(8)}, [](auto& U) { return TitleHas(U, "loads=3 at=# "); }},
    {"the mouse's forward button goes forward", {Click(9)},
     [](auto& U) { return TitleHas(U, "loads=3 at=#second"); }},
    // Text typed while the find bar is open goes to its entry; Escape gives the page its focus back.
    {"Ctrl+F opens the find bar and Escape closes it", {Keys({"ctrl+f"}), Type("zzz"), Keys({"Escape"}), Type("!")},
     [](auto& U) { return TitleEndsWith(U, "note=draft note!"); }},
    {"Ctrl+plus zooms in", {Keys({"ctrl+plus"})},
     [](auto& U) {
       U.LastTitle = Title(U.Window);
       U.ZoomedWidth = PageWidth(U.LastTitle);
       return U.ZoomedWidth > 0 && U.ZoomedWidth < U.WidthBefore;
     }},
    {"F11 makes the window full screen", {Keys({"F11"})}, [](auto& U) { return IsFullScreen(U.Window); }},
    {"F11 again ends full screen and gives the window its size back", {Keys({"F11"})},
     [](auto& U) { return !IsFullScreen(U.Window) && PageWidth(Title(U.Window)) == U.ZoomedWidth; }},
};

std::optional<nlohmann::json> StoredWindowState(const std::string& AppDir) {
  const std::optional<std::string> Text = StoredValue(AppDir, "window_state");
  if (!Text) {
    return std::nullopt;
  }
  return nlohmann::json::parse(*Text, nullptr, false);
}

// The inputs go to the focused window, as a user's do; the window manager gives it the focus.
void Give(const std::string& Window, const TInput& Input) {
  const std::string Xdotool = Tool("xdotool");
  ASSERT_EQ(RunTool(Xdotool, {"windowactivate", "--sync", Window}).Status, 0);
  if (!Input.Keys.empty()) {
    std::vector<std::string> Args = {"key", "--clearmodifiers"};
    Args.insert(Args.end(), Input.Keys.begin(), Input.Keys.end());
    ASSERT_EQ(RunTool(Xdotool, Args).Status, 0);
  } else if (!Input.Typed.empty()) {
    ASSERT_EQ(RunTool(Xdotool, {"type", "--delay", "20", Input.Typed}).Status, 0);
  } else {
    ASSERT_EQ(RunTool(Xdotool, {"mousemove", "--window", Window, "600", "500", "click", std::to_string(Input.Button)})
                  .Status,
              0);
  }
}

void Press(const std::string& Window, const std::vector<std::string>& Names) {
  Give(Window, Keys(Names));
}

// A desktop of its own with the program's options on it, in a session bus of its own.
class RealWindowOnDesktop : public ::testing::Test {
protected:
  void SetUp() override {
    Desktop_.emplace(Dir.Path());
    ASSERT_FALSE(Desktop_->Display().empty()) << Desktop_->Failure();
    Display_.emplace("DISPLAY", Desktop_->Display());
    const TVelmoraOptions Plain = DesktopOptions(Dir.Path(), Desktop_->Display(), KeysPage);
    Session_.emplace(Plain.Env, Dir.Path());
    Options = WithSessionBus(Plain, *Session_);
  }

  TTempDir Dir;
  const std::string AppDir = Dir.Path() + "app/";
  TVelmoraOptions Options;

private:
  std::optional<TDesktop> Desktop_;
  std::optional<TScopedEnv> Display_;
  std::optional<TSessionBus> Session_;
};

TEST_F(RealWindowOnDesktop, KeysDoWhatTheirTableSaysAndTheZoomOutlivesTheProgram) {

  int ZoomedWidth = 0;
  {
    TVelmoraProcess Velmora(Options, AppDir);
    TWindowUnderTest Under;
    Under.Window = FindVelmoraWindow(30s, Velmora.Pid());
    ASSERT_FALSE(Under.Window.empty()) << Velmora.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return TitleHas(Under, "loads=1 at=#second"); }, 40s)) << Under.LastTitle;

    for (const TKeyStep& Step : KeySteps) {
      SCOPED_TRACE(Step.Name);
      Under.WidthBefore = PageWidth(Title(Under.Window));
      for (const TInput& Input : Step.Inputs) {
        Give(Under.Window, Input);
      }
      EXPECT_TRUE(WaitUntil([&] { return Step.Effect(Under); }, 15s)) << "last title: " << Under.LastTitle;
    }
    ZoomedWidth = Under.ZoomedWidth;

    Press(Under.Window, {"ctrl+q"});
    EXPECT_EQ(Velmora.WaitForExit(20s), 0) << Velmora.Stderr();
    EXPECT_EQ(Velmora.Stdout(), "") << "the program fell back to the banner";
  }
  const std::optional<nlohmann::json> Stored = StoredWindowState(AppDir);
  ASSERT_TRUE(Stored && Stored->is_object()) << StoredValue(AppDir, "window_state").value_or("(none)");
  EXPECT_EQ(Stored->value("zoom", 0.0), 1.1) << Stored->dump();
  EXPECT_EQ(Stored->value("full_screen", true), false) << Stored->dump();

  // The next start opens at the same size and zoom: the page is as wide as when it was left.
  TVelmoraProcess Again(Options, AppDir);
  TWindowUnderTest Under;
  Under.Window = FindVelmoraWindow(30s, Again.Pid());
  ASSERT_FALSE(Under.Window.empty()) << Again.Stderr();
  EXPECT_TRUE(WaitUntil([&] { return PageWidth(Title(Under.Window)) == ZoomedWidth; }, 40s))
      << Title(Under.Window) << " instead of width=" << ZoomedWidth;
  Press(Under.Window, {"ctrl+w"});
  EXPECT_EQ(Again.WaitForExit(20s), 0) << Again.Stderr();
}

// xdotool's "Geometry: WxH" of the window.
std::string Geometry(const std::string& Window) {
  const std::string Info = RunTool(Tool("xdotool"), {"getwindowgeometry", Window}).Output;
  const std::size_t At = Info.find("Geometry: ");
  return At == std::string::npos ? "" : Trimmed(Info.substr(At + 10, Info.find('\n', At) - At - 10));
}

bool IsMaximized(const std::string& Window) {
  const std::string State = WindowManagerState(Window);
  return State.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
         State.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

TEST_F(RealWindowOnDesktop, ASizedAndMaximizedWindowComesBackSoAtTheNextStart) {
  {
    TVelmoraProcess Velmora(Options, AppDir);
    const std::string Window = FindVelmoraWindow(30s, Velmora.Pid());
    ASSERT_FALSE(Window.empty()) << Velmora.Stderr();
    // Below the first run's size, above the minimum.
    ASSERT_EQ(RunTool(Tool("xdotool"), {"windowsize", Window, "900", "620"}).Status, 0);
    ASSERT_TRUE(WaitUntil([&] { return Geometry(Window) == "900x620"; }, 15s)) << Geometry(Window);
    // Smaller than the layout allows: the window stops at its minimum size.
    ASSERT_EQ(RunTool(Tool("xdotool"), {"windowsize", Window, "200", "150"}).Status, 0);
    ASSERT_TRUE(WaitUntil([&] { return Geometry(Window) == "480x360"; }, 15s)) << Geometry(Window);
    ASSERT_EQ(RunTool(Tool("xdotool"), {"windowsize", Window, "900", "620"}).Status, 0);
    ASSERT_TRUE(WaitUntil([&] { return Geometry(Window) == "900x620"; }, 15s)) << Geometry(Window);
    AskToMaximize(Dir.Path(), Window, true);
    ASSERT_TRUE(WaitUntil([&] { return IsMaximized(Window) && Geometry(Window) != "900x620"; }, 15s))
        << WindowManagerState(Window) << Geometry(Window);
    Press(Window, {"ctrl+q"});
    EXPECT_EQ(Velmora.WaitForExit(20s), 0) << Velmora.Stderr();
  }
  const std::optional<nlohmann::json> Stored = StoredWindowState(AppDir);
  ASSERT_TRUE(Stored && Stored->is_object());
  EXPECT_EQ(Stored->value("width", 0), 900) << Stored->dump();
  EXPECT_EQ(Stored->value("height", 0), 620) << Stored->dump();
  EXPECT_EQ(Stored->value("maximized", false), true) << Stored->dump();

  TVelmoraProcess Again(Options, AppDir);
  const std::string Window = FindVelmoraWindow(30s, Again.Pid());
  ASSERT_FALSE(Window.empty()) << Again.Stderr();
  EXPECT_TRUE(WaitUntil([&] { return IsMaximized(Window); }, 15s)) << WindowManagerState(Window);
  // Unmaximized, it has the size it was given before.
  AskToMaximize(Dir.Path(), Window, false);
  EXPECT_TRUE(WaitUntil([&] { return !IsMaximized(Window) && Geometry(Window) == "900x620"; }, 15s))
      << WindowManagerState(Window) << Geometry(Window);
  Press(Window, {"ctrl+q"});
  EXPECT_EQ(Again.WaitForExit(20s), 0) << Again.Stderr();
}

} // namespace
} // namespace NVelmora::NTest
