/*
 * Runs the installed program as the other user from a folder only root can write, once with
 * XDG_DATA_HOME set and once without. It checks that the program serves, keeps its library in that
 * user's data folder with mode 0700, and creates nothing beside the program. A mode of 0 from
 * ModeOf is read as the path being absent.
 */
#include "tests/support/other_user.h"
#include "tests/support/velmora_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace NVelmora::NTest {
namespace {

namespace fs = std::filesystem;



struct TDataCase {
  const char* Name;
  bool WithXdgDataHome;
  friend void PrintTo(const TDataCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class ReadOnlyAppFolder : public ::testing::TestWithParam<TDataCase> {};

// As after a system-wide install: the program's folder belongs to root, its user cannot write it.
TEST_P(ReadOnlyAppFolder, KeepsTheLibraryInTheUsersDataFolderAndTouchesNothingBesideTheProgram) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can start the program as another user";
  }
  TTempDir Dir;
  // 0755 lets the other user pass through the temp folder to reach home, xdg and the program,
  // while only root may write in it.
  fs::permissions(Dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const std::string App = Dir.Path() + "app/";
  const std::string Home = Dir.Path() + "home";
  const std::string Xdg = Dir.Path() + "xdg";
  InstallVelmora(App);
  fs::create_directories(Home);
  fs::create_directories(Xdg);
  // Only home and xdg go to the other user, so the data folder can be made there and nowhere
  // beside the program.
  ASSERT_EQ(::chown(Home.c_str(), OtherUser, OtherUser), 0);
  ASSERT_EQ(::chown(Xdg.c_str(), OtherUser, OtherUser), 0);

  TVelmoraOptions Options = HeadlessAsOtherUser(App + "velmora", Home);
  // In the UnderHome case the entry carries no value, so the data path checked below falls back to
  // Home plus .local/share/velmora.
  Options.Env.emplace_back("XDG_DATA_HOME", GetParam().WithXdgDataHome ? std::optional(Xdg) : std::nullopt);
  TVelmoraProcess Velmora(Options, App);
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  EXPECT_EQ(CurlAsOtherUser(Velmora.Port(), "/api/health"), R"({"ok":true,"app":"Velmora","version":"1.0.0"} 200)");

  const std::string Data = GetParam().WithXdgDataHome ? Xdg + "/velmora" : Home + "/.local/share/velmora";
  EXPECT_EQ(ModeOf(Data), 0700u);
  EXPECT_NE(ModeOf(Data + "/velmora.sqlite3"), 0u);
  EXPECT_EQ(ModeOf(App + "data"), 0u) << "something was written beside the program";
}

INSTANTIATE_TEST_SUITE_P(Shell, ReadOnlyAppFolder,
                         ::testing::Values(TDataCase{"UnderHome", false}, TDataCase{"UnderXdgDataHome", true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace NVelmora::NTest
