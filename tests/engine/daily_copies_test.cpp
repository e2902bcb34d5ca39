#include "engine/daily_copies.h"

#include "engine/uapi.h"
#include "store/library_file.h"
#include "store/sqlite.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::time_t Day = 24 * 60 * 60;
// Noon on 2026-12-13, local time, so that a day's step never lands on another date.
std::time_t Noon() {
  std::tm Local{};
  Local.tm_year = 126;
  Local.tm_mon = 11;
  Local.tm_mday = 13;
  Local.tm_hour = 12;
  Local.tm_isdst = -1;
  return std::mktime(&Local);
}

class DailyCopy : public ::testing::Test {
protected:
  std::int32_t AddNote(const std::string& Body = "b") {
    TStoreGroup Store(Engine.Store());
    return Store.AddOfflineNote("note", Body);
  }
  std::string Folder() const { return Dir.Path() + "data/backups/"; }
  std::vector<std::string> Copies() const { return NVelmora::DailyCopies(Dir.Path() + "data/"); }
  static int NotesIn(const std::string& Path) {
    TDatabase Copy(Path);
    TStatement Count(Copy, "SELECT count(*) FROM offline_notes;");
    Count.Step();
    return Count.Int(0);
  }

  TTempDir Dir;
  TVelmoraApiServer Engine{Dir.Path(), 19029};
};

TEST_F(DailyCopy, OneADayAndOnlyAfterAChangePrivateAndWhole) {
  AddNote();
  ASSERT_TRUE(TakeDailyCopy(Engine, Noon()));
  ASSERT_EQ(Copies(), std::vector<std::string>{"velmora-20261213.sqlite3"});
  struct stat Info {};
  ASSERT_EQ(::stat(Folder().c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((Folder() + Copies()[0]).c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 0777, 0600u);
  EXPECT_EQ(NotesIn(Folder() + Copies()[0]), 1);

  AddNote();
  EXPECT_FALSE(TakeDailyCopy(Engine, Noon() + 3600)) << "a second copy on the same day";
  EXPECT_TRUE(TakeDailyCopy(Engine, Noon() + Day)) << "the next day, after a change";
  EXPECT_FALSE(TakeDailyCopy(Engine, Noon() + 2 * Day)) << "nothing changed since the newest copy";
  EXPECT_EQ(Copies(), (std::vector<std::string>{"velmora-20261214.sqlite3", "velmora-20261213.sqlite3"}));
  EXPECT_EQ(NotesIn(Folder() + Copies()[0]), 2);
  for (const auto& Entry : fs::directory_iterator(Folder())) {
    EXPECT_TRUE(Entry.path().filename().string().ends_with(".sqlite3")) << Entry.path() << " was left behind";
  }
}

TEST_F(DailyCopy, KeepsTheNewestSevenAndNothingElseOfTheFolder) {
  fs::create_directories(Folder());
  for (int Date = 20261201; Date <= 20261209; ++Date) {
    WriteFile(Folder() + "velmora-" + std::to_string(Date) + ".sqlite3", "an older copy");
  }
  WriteFile(Folder() + "notes-of-mine.txt", "not a copy");
  WriteFile(Folder() + "velmora-20261210.sqlite3.part", "a copy cut short by a kill");
  AddNote();
  ASSERT_TRUE(TakeDailyCopy(Engine, Noon()));
  const std::vector<std::string> Expected = {"velmora-20261213.sqlite3", "velmora-20261209.sqlite3",
                                             "velmora-20261208.sqlite3", "velmora-20261207.sqlite3",
                                             "velmora-20261206.sqlite3", "velmora-20261205.sqlite3",
                                             "velmora-20261204.sqlite3"};
  EXPECT_EQ(Copies(), Expected);
  EXPECT_TRUE(fs::exists(Folder() + "notes-of-mine.txt"));
  EXPECT_FALSE(fs::exists(Folder() + "velmora-20261210.sqlite3.part"));
}

// Between two steps the store is free: another group runs there, and its write is in the copy.
TEST_F(DailyCopy, IsTakenInStepsThatLetOtherStoreGroupsRunBetweenThem) {
  for (int I = 0; I < 100; ++I) {
    AddNote(std::string(2000, 'x'));
  }
  int Steps = 0;
  int Between = 0;
  ASSERT_TRUE(TakeDailyCopy(Engine, Noon(), [&] {
    ++Steps;
    if (Steps == 2) {
      // Another thread: were the store still held by the copy, this group would wait for ever.
      auto Other = std::async(std::launch::async, [this] { return AddNote("between two steps"); });
      ASSERT_EQ(Other.wait_for(10s), std::future_status::ready) << "the store was held between two steps";
      Between = Other.get();
    }
  }));
  EXPECT_GE(Steps, 2) << "a library of " << 100 * 2000 / 4096 << " pages or more took one step";
  EXPECT_EQ(NotesIn(Folder() + Copies()[0]), 101) << "the note added between two steps (" << Between << ") is copied";
}

TEST_F(DailyCopy, AFailedCopyIsRemovedWholeAndChangesNothingElse) {
  AddNote();
  fs::create_directories(Folder());
  // A folder where the copy's file must go: the copy cannot be made.
  fs::create_directories(Folder() + "velmora-20261213.sqlite3.part");
  WriteFile(Folder() + "velmora-20261213.sqlite3.part/keep", "x");
  EXPECT_ANY_THROW(TakeDailyCopy(Engine, Noon()));
  EXPECT_TRUE(Copies().empty());
  EXPECT_EQ(AddNote(), 2) << "the store goes on";
}

// A repair brings back from the newest sound copy the notes the damaged file lost, and no
// note the damaged file shows was deleted.
TEST(RepairFromDailyCopy, FillsTheNotesADamagedPageHeldFromTheNewestCopy) {
  TTempDir Dir;
  const std::string Data = Dir.Path() + "data/";
  {
    TVelmoraApiServer Engine(Dir.Path(), 19029);
    TStoreGroup Store(Engine.Store());
    for (int I = 1; I <= 300; ++I) {
      Store.AddOfflineNote("note " + std::to_string(I), std::string(60, 'n'));
    }
  }
  {
    TVelmoraApiServer Engine(Dir.Path(), 19029);
    ASSERT_TRUE(TakeDailyCopy(Engine, Noon()));
    TStoreGroup Store(Engine.Store());
    Store.DeleteOfflineNote(1);  // after the copy: it must stay deleted
  }
  std::string Bytes = ReadFile(Data + "velmora.sqlite3");
  // The leaf page that holds note 150, not the table's root: the notes on the other pages
  // stay readable, note 1's deletion among them.
  const std::size_t Page = Bytes.find("note 150") / 4096;
  ASSERT_GT(Page, 0u);
  std::fill_n(Bytes.begin() + static_cast<std::ptrdiff_t>(Page * 4096), 4096, '\0');
  WriteFile(Data + "velmora.sqlite3", Bytes);

  const std::optional<TLibraryRepair> Repair = RepairLibraryIfDamaged(Data, Noon() + Day);
  ASSERT_TRUE(Repair);
  EXPECT_GT(Repair->FromBackup, 0);
  EXPECT_EQ(Repair->OfflineNotes + Repair->FromBackup, 299);
  TVelmoraApiServer Engine(Dir.Path(), 19029);
  EXPECT_FALSE(Engine.Store().Repair());
  TStoreGroup Store(Engine.Store());
  TStatement Notes(Store.Database(), "SELECT count(*), min(id), max(id) FROM offline_notes;");
  ASSERT_TRUE(Notes.Step());
  EXPECT_EQ(Notes.Int(0), 299);
  EXPECT_EQ(Notes.Int(1), 2);
  EXPECT_EQ(Notes.Int(2), 300);
}

} // namespace
} // namespace NVelmora::NTest
