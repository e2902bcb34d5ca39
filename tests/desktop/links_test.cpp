#include "desktop/desktop.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/environment.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

struct TLinkCase {
  const char* Name;
  std::string Uri;
  std::vector<std::string> Opened;  // xdg-open's argument count and argument, one line per run
  friend void PrintTo(const TLinkCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class FollowExternalLinkTable : public ::testing::TestWithParam<TLinkCase> {
protected:
  void SetUp() override {
    std::filesystem::create_directories(Dir_.Path() + "bin");
    WriteRecordingOpener(Dir_.Path() + "bin/xdg-open", Record());
    Path_.emplace("PATH", Dir_.Path() + "bin");
  }

  std::string Record() const { return Dir_.Path() + "opened"; }
  // The record is complete once the xdg-open children (the test starts no others) have ended.
  std::vector<std::string> Opened() const {
    EXPECT_TRUE(WaitUntil([] { return CountChildren(::getpid(), EChildren::Running) == 0; }, 10s));
    return ReadLines(Record());
  }

  TTempDir Dir_;
  std::optional<TScopedEnv> Path_;
};

TEST_P(FollowExternalLinkTable, OpensWebMailAndPhoneAddressesTrimmedWithTheirCaseKept) {
  FollowExternalLink(GetParam().Uri);
  EXPECT_EQ(Opened(), GetParam().Opened);
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, FollowExternalLinkTable,
    ::testing::Values(
        TLinkCase{"Https", "https://example.org/jobs?q=a b", {"1|https://example.org/jobs?q=a b"}},
        TLinkCase{"PaddedUpperCaseScheme", "  \t\x01HTTPS://Example.ORG/Path \r\n", {"1|HTTPS://Example.ORG/Path"}},
        TLinkCase{"Http", "Http://example.org", {"1|Http://example.org"}},
        TLinkCase{"Mailto", "MAILTO:Jobs@Example.org", {"1|MAILTO:Jobs@Example.org"}},
        TLinkCase{"Tel", "tel:+49 30 1234", {"1|tel:+49 30 1234"}},
        TLinkCase{"File", "file:///etc/passwd", {}},
        TLinkCase{"Ftp", "ftp://example.org/file", {}},
        TLinkCase{"JavaScript", "javascript:open('https://example.org/')", {}},
        TLinkCase{"Data", "data:text/html,https://example.org/", {}},
        TLinkCase{"AboutBlank", "about:blank", {}},
        TLinkCase{"SchemeWithoutSlashes", "https:example.org", {}},
        TLinkCase{"AddressInsideAnother", "x-https://example.org", {}},
        TLinkCase{"Blank", " \t ", {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Works in Dir for the guard's life.
class TScopedWorkingDir {
public:
  explicit TScopedWorkingDir(const std::string& Dir) : Old_(std::filesystem::current_path()) {
    std::filesystem::current_path(Dir);
  }
  ~TScopedWorkingDir() {
    std::error_code Ignored;
    std::filesystem::current_path(Old_, Ignored);
  }
  TScopedWorkingDir(const TScopedWorkingDir&) = delete;
  TScopedWorkingDir& operator=(const TScopedWorkingDir&) = delete;

private:
  std::filesystem::path Old_;
};

TEST_F(FollowExternalLinkTable, DropsTheLinkQuietlyWhenXdgOpenIsMissingOrCannotRun) {
  {
    // An empty PATH entry stands for the working folder in the shell's search and in
    // execvp's; ours names no folder at all, so the recorder in the working folder, the
    // only program there, must not run.
    const TScopedWorkingDir InBin(Dir_.Path() + "bin");
    const TScopedEnv NoPath("PATH", "");
    EXPECT_NO_THROW(FollowExternalLink("https://example.org/"));
  }
  EXPECT_EQ(Opened(), std::vector<std::string>{}) << "found in the working folder";
  std::filesystem::permissions(Dir_.Path() + "bin/xdg-open", std::filesystem::perms::owner_read);
  EXPECT_NO_THROW(FollowExternalLink("https://example.org/"));
  EXPECT_EQ(Opened(), std::vector<std::string>{});
}

} // namespace
} // namespace NVelmora::NTest
