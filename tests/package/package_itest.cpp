#include "platform/process.h"
#include "tests/support/other_user.h"
#include "tests/support/velmora_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

namespace fs = std::filesystem;

constexpr const char* SystemFont = "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf";


// Every entry under Root with its type, mode, size and link target: what a run must not change.
std::vector<std::string> Listing(const std::string& Root) {
  std::vector<std::string> Lines;
  for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Root)) {
    struct stat Info {};
    ::lstat(Entry.path().c_str(), &Info);
    std::string Line = fs::relative(Entry.path(), Root).string() + " " + std::to_string(Info.st_mode) + " " +
                       std::to_string(Info.st_uid) + ":" + std::to_string(Info.st_gid);
    if (Entry.is_symlink()) {
      Line += " -> " + fs::read_symlink(Entry.path()).string();
    } else if (Entry.is_regular_file()) {
      Line += " " + std::to_string(Info.st_size) + " " + std::to_string(Info.st_mtim.tv_sec);
    }
    Lines.push_back(Line);
  }
  std::sort(Lines.begin(), Lines.end());
  return Lines;
}


// As after `apt install ./velmora_*.deb`: the program, its interface and its font reached through
// the package's links, run by a user who can write nothing of it.
TEST(DebianPackage, RunsUnpackedAsAnotherUserWithItsDataInThatUsersHomeAndItsTreeUnchanged) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can start the program as another user";
  }
  TTempDir Dir;
  fs::permissions(Dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const std::string Root = Dir.Path() + "root";
  const std::string Home = Dir.Path() + "home";
  const TCapturedRun Unpack = RunCaptured("/usr/bin/dpkg-deb", {"-x", VLM_DEB, Root});
  ASSERT_EQ(Unpack.ExitStatus, 0) << Unpack.Output;
  fs::create_directories(Home);
  ASSERT_EQ(::chown(Home.c_str(), OtherUser, OtherUser), 0);

  const std::string Lib = Root + "/usr/lib/velmora/";
  EXPECT_EQ(fs::read_symlink(Root + "/usr/bin/velmora"), "../lib/velmora/velmora");
  const fs::path FontLink = Lib + "ui/fontawesome.ttf";
  ASSERT_TRUE(fs::is_symlink(FontLink));
  EXPECT_EQ(("/usr/lib/velmora/ui" / fs::read_symlink(FontLink)).lexically_normal(), SystemFont);
  // The font comes with fonts-font-awesome, which the unpacked root does not hold: put the
  // system's copy where the package's link leads, as installing the dependency would.
  const fs::path FontInRoot = Root + SystemFont;
  fs::create_directories(FontInRoot.parent_path());
  fs::create_symlink(SystemFont, FontInRoot);
  const std::vector<std::string> Before = Listing(Root);

  {
    TVelmoraProcess Velmora(HeadlessAsOtherUser(Root + "/usr/bin/velmora", Home));
    ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
    EXPECT_EQ(CurlAsOtherUser(Velmora.Port(), "/api/health"), R"({"ok":true,"app":"Velmora","version":")" VLM_VERSION
                                                           R"("} 200)");
    EXPECT_EQ(CurlAsOtherUser(Velmora.Port(), "/"), ReadFile(Lib + "ui/index.html") + " 200");
    // Compared as a whole but not printed: a font in a failure message helps nobody.
    const std::string Font = CurlAsOtherUser(Velmora.Port(), "/fonts/fontawesome.ttf");
    EXPECT_TRUE(Font == ReadFile(SystemFont) + " 200") << "the font's answer ends in \""
                                                       << Font.substr(Font.size() - std::min<std::size_t>(Font.size(), 20))
                                                       << "\"";

    const std::string Data = Home + "/.local/share/velmora";
    EXPECT_EQ(ModeOf(Data), 0700u);
    EXPECT_NE(ModeOf(Data + "/velmora.sqlite3"), 0u);
  }
  EXPECT_EQ(Listing(Root), Before);
}

} // namespace
} // namespace NVelmora::NTest
