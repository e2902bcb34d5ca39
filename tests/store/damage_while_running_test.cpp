#include "engine/uapi.h"
#include "store/library_file.h"
#include "store/sqlite.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace NVelmora::NTest {
namespace {

// A page goes bad under the running program (a bad sector, another program's stray write):
// the read that meets it fails, nothing more is written into the file, and the next start
// repairs it.
TEST(DamageWhileRunning, StopsWritingIntoTheFileAndLeavesItForTheNextStartToRepair) {
  TTempDir Dir;
  const std::string Library = Dir.Path() + "data/velmora.sqlite3";
  {
    TVelmoraApiServer Engine(Dir.Path(), 19029);
    {
      TStoreGroup Store(Engine.Store());
      for (int I = 1; I <= 300; ++I) {
        Store.AddOfflineNote("note " + std::to_string(I), std::string(60, 'n'));
      }
    }
    // The page that holds a listed note goes to zeros; the change counter moves, as any
    // write by another program moves it, so that the program reads the page again.
    std::string Bytes = ReadFile(Library);
    const std::size_t Page = Bytes.find("note 250") / 4096;
    ASSERT_GT(Page, 0u);
    std::fill_n(Bytes.begin() + static_cast<std::ptrdiff_t>(Page * 4096), 4096, '\0');
    ++Bytes[27];
    WriteFile(Library, Bytes);

    TStoreGroup Store(Engine.Store());
    try {
      Store.OfflineNotes();
      FAIL() << "the damaged page was read without an error";
    } catch (const TStoreError& Error) {
      EXPECT_EQ(Error.Kind(), TStoreError::EKind::Damaged) << Error.what();
    }
    EXPECT_THROW(Store.AddOfflineNote("after the damage", ""), TStoreError);
    EXPECT_THROW(Store.KvSet("cache_home", "{}"), TStoreError);
    EXPECT_EQ(ReadFile(Library), Bytes) << "a write reached the damaged file";
    EXPECT_TRUE(std::filesystem::exists(Library + std::string(DamageMarkerSuffix)));
  }
  TVelmoraApiServer Restarted(Dir.Path(), 19029);
  ASSERT_TRUE(Restarted.Store().Repair());
  EXPECT_GT(Restarted.Store().Repair()->OfflineNotes, 200) << "only the notes of the bad page are lost";
  EXPECT_LT(Restarted.Store().Repair()->OfflineNotes, 300);
  EXPECT_FALSE(std::filesystem::exists(Library + std::string(DamageMarkerSuffix)));
  TStoreGroup Store(Restarted.Store());
  EXPECT_EQ(Store.OfflineNotes().size(), 100u);
}

} // namespace
} // namespace NVelmora::NTest
