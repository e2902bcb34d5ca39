#include "platform/files.h"
#include "store/sqlite.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

namespace NVelmora::NTest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TFolderCase {
  const char* Name;
  bool ExistingLibrary;  // copied in under a usual umask: folder 0755, file 0644
  friend void PrintTo(const TFolderCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class DataFolderAtStart : public ::testing::TestWithParam<TFolderCase> {};

// The library holds the bearer token: after a start only its user can read it, and no
// request file an older version left (a sign-in's password, say) is still there.
TEST_P(DataFolderAtStart, IsPrivateAndHoldsNoOldRequestFile) {
  TTempDir Dir;
  const std::string App = Dir.Path() + "app/";
  const std::string Data = App + "data/";
  if (GetParam().ExistingLibrary) {
    ASSERT_TRUE(EnsureDirectory(Data, 0755));
    ASSERT_EQ(::chmod(Data.c_str(), 0755), 0);
    { TDatabase Library(Data + "velmora.sqlite3"); }
    ASSERT_EQ(::chmod((Data + "velmora.sqlite3").c_str(), 0644), 0);
    WriteFile(Data + "req_4242_123456.tmp", R"({"email":"a@b.c","password":"secret"})");
    WriteFile(Data + "request-notes.txt", "the user's own file");
  }
  TVelmoraProcess Velmora(TVelmoraOptions{}, App);
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  EXPECT_EQ(ModeOf(Data) & 0777, 0700u);
  EXPECT_EQ(ModeOf(Data + "velmora.sqlite3") & 0777, 0600u);
  EXPECT_FALSE(fs::exists(Data + "req_4242_123456.tmp"));
  EXPECT_EQ(fs::exists(Data + "request-notes.txt"), GetParam().ExistingLibrary);
  EXPECT_EQ(Velmora.Stderr(), "") << "nothing to say about it";

  // The first start with a library writes the day's copy, private too, a moment after it serves.
  std::string Copy;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& Entry : fs::directory_iterator(Data)) {
          if (Entry.path().filename() == "backups") {
            for (const auto& File : fs::directory_iterator(Entry.path())) {
              Copy = File.path().string();
            }
          }
        }
        return !Copy.empty() && Copy.ends_with(".sqlite3");
      },
      10s));
  EXPECT_EQ(ModeOf(Data + "backups") & 0777, 0700u);
  EXPECT_EQ(ModeOf(Copy) & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Shell, DataFolderAtStart,
                         ::testing::Values(TFolderCase{"FreshLibrary", false}, TFolderCase{"CopiedLibrary", true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Someone else's folder is theirs to set: a start changes nothing of it.
TEST(DataFolderAtStart, LeavesTheModesOfAFolderItDoesNotOwn) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give the folder to another user";
  }
  TTempDir Dir;
  const std::string App = Dir.Path() + "app/";
  const std::string Data = App + "data/";
  ASSERT_TRUE(EnsureDirectory(Data, 0755));
  { TDatabase Library(Data + "velmora.sqlite3"); }
  ASSERT_EQ(::chmod(Data.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((Data + "velmora.sqlite3").c_str(), 0644), 0);
  ASSERT_EQ(::chown((Data + "velmora.sqlite3").c_str(), 65534, 65534), 0);
  TVelmoraProcess Velmora(TVelmoraOptions{}, App);
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  EXPECT_EQ(ModeOf(Data + "velmora.sqlite3") & 0777, 0644u);
}

} // namespace
} // namespace NVelmora::NTest
