#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A desktop without a display whose only browser is a recording stand-in: its first start
// stays until Release, as a browser does while its window is open; later starts end at once,
// as a browser does that hands its arguments to the copy already running.
class TBrowserDesktop {
public:
  TBrowserDesktop() {
    fs::create_directories(AppDir());
    fs::create_directories(Root_.Path() + "bin");
    if (::mkfifo(ReleasePath().c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo failed";
    }
    WriteRecordingProgram(Root_.Path() + "bin/chromium", Record(),
                          "[ -e \"$0.first\" ] && exit 0\n: > \"$0.first\"\nread line < '" + ReleasePath() +
                              "'\nexit 0\n");
  }
  ~TBrowserDesktop() { Release(); }

  std::string AppDir() const { return Root_.Path() + "app/"; }
  std::string Record() const { return Root_.Path() + "chromium.record"; }

  // velmora with these arguments, without a headless switch or a display.
  TVelmoraOptions Options(std::vector<std::string> Args) const {
    TVelmoraOptions Options;
    Options.Args = std::move(Args);
    Options.WaitForBanner = false;
    Options.Env = {{"PATH", Root_.Path() + "bin"},
                   {"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"VLM_HEADLESS", std::nullopt},
                   {"DESKTOP_STARTUP_ID", std::nullopt}};
    return Options;
  }

  // The browser's runs so far, each as its argument lines; waits (bounded) for Count of them.
  std::vector<std::vector<std::string>> Runs(std::size_t Count) const {
    std::vector<std::vector<std::string>> Found;
    WaitUntil(
        [&] {
          Found.clear();
          std::vector<std::string> Run;
          for (const std::string& Line : ReadLines(Record())) {
            if (Line == "end") {
              Found.push_back(Run);
              Run.clear();
            } else if (Line.rfind("arg:", 0) == 0) {
              Run.push_back(Line.substr(4));
            }
          }
          return Found.size() >= Count;
        },
        20s);
    return Found;
  }

  // Lets the first browser end, and with it the program that started it.
  void Release() {
    if (Released_) {
      return;
    }
    Released_ = true;
    int Writer = -1;
    if (WaitUntil([&] { return (Writer = ::open(ReleasePath().c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 10s)) {
      if (::write(Writer, "go\n", 3) != 3) {
        ADD_FAILURE() << "the browser could not be released";
      }
      ::close(Writer);
    }
  }

private:
  std::string ReleasePath() const { return Root_.Path() + "release"; }

  TTempDir Root_;
  bool Released_ = false;
};

// The arguments the browser is started with to show Address.
std::vector<std::string> BrowserRun(const TBrowserDesktop& Desktop, const std::string& Address) {
  return {"--user-data-dir=" + Desktop.AppDir() + "data/app_profile", "--app=" + Address, "--window-size=1340,860"};
}

// The interface's address in a browser run: its --app= argument without the page.
std::string InterfaceUrl(const std::vector<std::string>& Run) {
  for (const std::string& Arg : Run) {
    if (Arg.rfind("--app=", 0) == 0) {
      const std::string Address = Arg.substr(6);
      return Address.substr(0, Address.find('#'));
    }
  }
  return "";
}

TEST(LinkInBrowser, AFirstLaunchOpensItsPageAndALaterLaunchStartsTheBrowserAgainAtItsOwn) {
  TBrowserDesktop Desktop;
  TVelmoraProcess First(Desktop.Options({"velmora://jobs/x"}), Desktop.AppDir());
  const std::vector<std::vector<std::string>> FirstRun = Desktop.Runs(1);
  ASSERT_EQ(FirstRun.size(), 1u) << First.Stderr();
  const std::string Url = InterfaceUrl(FirstRun[0]);
  ASSERT_EQ(Url.rfind("http://127.0.0.1:", 0), 0u) << Url;
  EXPECT_EQ(FirstRun[0], BrowserRun(Desktop, Url + "#/jobs/x"));

  TVelmoraProcess Linked(Desktop.Options({"velmora://saved/"}), Desktop.AppDir());
  EXPECT_EQ(Linked.WaitForExit(5s), 0) << Linked.Stderr();
  EXPECT_EQ(Linked.Stdout(), "");
  // One browser's record at a time: two stand-ins writing at once could mix their lines.
  ASSERT_EQ(Desktop.Runs(2).size(), 2u);
  // Without a link, a later launch brings the browser back as it was first started.
  TVelmoraProcess Plain(Desktop.Options({}), Desktop.AppDir());
  EXPECT_EQ(Plain.WaitForExit(5s), 0) << Plain.Stderr();
  const std::vector<std::vector<std::string>> Runs = Desktop.Runs(3);
  ASSERT_EQ(Runs.size(), 3u);
  EXPECT_EQ(Runs[1], BrowserRun(Desktop, Url + "#/saved"));
  EXPECT_EQ(Runs[2], FirstRun[0]);
  EXPECT_EQ(First.WaitForExit(0ms), std::nullopt) << "the running program ended";

  Desktop.Release();
  EXPECT_EQ(First.WaitForExit(5s), 0) << First.Stderr();
}

struct THostileCase {
  const char* Name;
  std::string Address;
  friend void PrintTo(const THostileCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class HostileLink : public ::testing::TestWithParam<THostileCase> {};

// The browser's whole command line is compared, so nothing of the address can have reached it,
// neither at the first launch nor through the running program's socket.
TEST_P(HostileLink, OpensHomeAtTheFirstAndAtALaterLaunchAndReachesNoArgumentList) {
  TBrowserDesktop Desktop;
  TVelmoraProcess First(Desktop.Options({GetParam().Address}), Desktop.AppDir());
  const std::vector<std::vector<std::string>> FirstRun = Desktop.Runs(1);
  ASSERT_EQ(FirstRun.size(), 1u) << First.Stderr();
  const std::string Url = InterfaceUrl(FirstRun[0]);
  EXPECT_EQ(FirstRun[0], BrowserRun(Desktop, Url + "#/home"));

  TVelmoraProcess Later(Desktop.Options({GetParam().Address}), Desktop.AppDir());
  EXPECT_EQ(Later.WaitForExit(5s), 0) << Later.Stderr();
  EXPECT_EQ(Later.Stdout(), "");
  const std::vector<std::vector<std::string>> Runs = Desktop.Runs(2);
  ASSERT_EQ(Runs.size(), 2u);
  EXPECT_EQ(Runs[1], BrowserRun(Desktop, Url + "#/home"));

  Desktop.Release();
  EXPECT_EQ(First.WaitForExit(5s), 0) << First.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, HostileLink,
    ::testing::Values(THostileCase{"SpacesAndOptions", "velmora://jobs --app=https://evil.example/ --headless"},
                      THostileCase{"Markup", "velmora://jobs/<img src=x onerror=alert(1)>"},
                      THostileCase{"DotDot", "velmora://../../account"},
                      THostileCase{"OtherScheme", "https://evil.example/#/jobs"},
                      THostileCase{"JavaScript", "javascript:alert(document.cookie)"},
                      THostileCase{"PercentEncodedLineEnds", "velmora://jobs%0D%0Aaddress"},
                      THostileCase{"LineEndForTheSocket", "velmora://jobs\nshow page=account"},
                      THostileCase{"UpperCase", "velmora://JOBS"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Headless, the address is not used: the banner is the plain address, as without it.
TEST(LinkHeadless, LeavesTheBannerUnchanged) {
  TVelmoraOptions Options;
  Options.Args = {"--headless", "velmora://jobs/x"};
  TVelmoraProcess Velmora(Options);
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  EXPECT_EQ(Velmora.Stdout(),
            "[Velmora] Native engine listening at http://127.0.0.1:" + std::to_string(Velmora.Port()) + "/\n");
  TVelmoraProcess Later(Options, Velmora.AppDir());
  EXPECT_EQ(Later.WaitForExit(5s), 0) << Later.Stderr();
  EXPECT_EQ(Later.Stdout(), Velmora.Stdout());
}

} // namespace
} // namespace NVelmora::NTest
