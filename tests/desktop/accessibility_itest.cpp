#include "tests/desktop/window_fixtures.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What a screen reader finds in the program's windows, read by tests/desktop/read_accessibility.py
// from the accessibility bus: titles of the windows, the page's headings, named links and
// buttons, and the roles of links and buttons that have no name.
struct TScreenReader {
  pid_t Pid;
  std::string Error;

  // The tree after activating the link named Link, when one is given; null on failure.
  nlohmann::json Read(const std::string& Link = "") {
    std::vector<std::string> Args = {std::string(VLM_SOURCE_DIR) + "/tests/desktop/read_accessibility.py",
                                     std::to_string(Pid)};
    if (!Link.empty()) {
      Args.push_back(Link);
    }
    const TToolRun Run = RunTool(Tool("python3"), Args, 60s);
    const nlohmann::json Tree = nlohmann::json::parse(Run.Output, nullptr, /*allow_exceptions=*/false);
    if (Run.Status != 0 || !Tree.is_object()) {
      Error = Run.Output;
      return nullptr;
    }
    return Tree;
  }
};

bool Holds(const nlohmann::json& Tree, const char* Kind, const std::string& Name) {
  if (!Tree.is_object() || !Tree.contains(Kind)) {
    return false;
  }
  const auto& List = Tree.at(Kind);
  return std::find(List.begin(), List.end(), Name) != List.end();
}

// The built interface, beside the program as an installation puts it.
std::string InstallInterface(const std::string& AppDir) {
  fs::create_directories(AppDir + "ui");
  for (const char* Name : {"app-icon.png", "official-logo.png", "fontawesome.ttf"}) {
    fs::copy_file(std::string(VLM_BUILD_DIR) + "/ui/" + Name, AppDir + "ui/" + Name,
                  fs::copy_options::overwrite_existing);
  }
  return ReadFile(std::string(VLM_BUILD_DIR) + "/ui/index.html");
}

TEST(Accessibility, AScreenReaderReadsTheHeadingsNamedLinksAndTheTitleThatFollowsThePage) {
  TTempDir Dir;
  TXvfb Xvfb(Dir.Path() + "xvfb.log");
  ASSERT_FALSE(Xvfb.Display().empty()) << "Xvfb did not start: " << ReadFile(Dir.Path() + "xvfb.log");
  const std::string Page = InstallInterface(Dir.Path() + "app/");
  TVelmoraOptions Options = DesktopOptions(Dir.Path(), Xvfb.Display(), Page);
  // Nothing listens there: no page of this test waits on the network.
  Options.Env.emplace_back("VLM_API_BASE", "http://127.0.0.1:9/api/v1");
  Options.Args = {"velmora://about"};
  const TScopedEnv Display("DISPLAY", Xvfb.Display());
  TSessionBus Session(Options.Env, Dir.Path());
  const TScopedEnv Bus("DBUS_SESSION_BUS_ADDRESS", Session.Address());
  TVelmoraProcess Velmora(WithSessionBus(Options, Session), Dir.Path() + "app/");
  const std::string Window = FindVelmoraWindow(30s, Velmora.Pid());
  ASSERT_FALSE(Window.empty()) << Velmora.Stderr();

  TScreenReader Reader{Velmora.Pid(), ""};
  nlohmann::json Tree;
  ASSERT_TRUE(WaitUntil(
      [&] {
        Tree = Reader.Read();
        return Holds(Tree, "titles", "About · Velmora") && Holds(Tree, "headings", "About Velmora");
      },
      60s))
      << "the screen reader found " << Tree.dump() << Reader.Error;
  for (const char* Link : {"Skip to content", "Velmora home", "Home", "Jobs", "Blog", "Community", "Scam alerts",
                           "Courses", "About"}) {
    EXPECT_TRUE(Holds(Tree, "links", Link)) << Link << " is not among " << Tree["links"].dump();
  }
  EXPECT_EQ(Tree["unnamed"], nlohmann::json::array()) << "links or buttons a screen reader cannot name";

  // As a screen reader's user does: the link is activated through the accessibility bus.
  const nlohmann::json Activated = Reader.Read("Jobs");
  ASSERT_FALSE(Activated.is_null()) << Reader.Error;
  EXPECT_TRUE(WaitUntil(
      [&] {
        Tree = Reader.Read();
        return Holds(Tree, "titles", "Jobs · Velmora") && Holds(Tree, "headings", "Jobs") &&
               !Tree["buttons"].empty();
      },
      30s))
      << "the window's title did not follow the page: " << Tree.dump() << Reader.Error;
  EXPECT_EQ(Tree["unnamed"], nlohmann::json::array()) << "links or buttons a screen reader cannot name";
  EXPECT_EQ(WindowTitle(Window), "Jobs · Velmora");

  WriteFile(Dir.Path() + "close_window.py", CloseLikeAWindowManager);
  ASSERT_EQ(RunTool(Tool("python3"), {Dir.Path() + "close_window.py", Window}).Status, 0);
  EXPECT_EQ(Velmora.WaitForExit(20s), 0) << Velmora.Stderr();
  Session.End();
  EXPECT_TRUE(WaitUntil([&] { return !AnyProcessMentions("HOME=" + Dir.Path() + "home", true); }, 10s))
      << "a process of the session outlived it";
}

} // namespace
} // namespace NVelmora::NTest
