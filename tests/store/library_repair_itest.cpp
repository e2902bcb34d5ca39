/*
 * Tests the library repair done at start. Each damaged case writes a library, damages its bytes,
 * and works out from an untouched copy which rows SQLite can still read one id at a time. It then
 * starts the program and checks the result. The damaged file must be kept aside once and byte for
 * byte, every readable row carried with its id, the status and one-line report right, and the next
 * start clean. Two further cases show that a hot journal is not damage and that a folder in the
 * library's place ends the start.
 */
#include "platform/files.h"
#include "store/library_file.h"
#include "store/sqlite.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

namespace fs = std::filesystem;
using TJson = nlohmann::json;
using namespace std::chrono_literals;

// Notes written before ids 20 to 25 are deleted, which leaves 294 rows.
constexpr int Notes = 300;
constexpr int Jobs = 40;

// A library as the program keeps it: a few hundred notes and some saved jobs, and a gap in
// the ids where notes were deleted.
void WriteLibrary(const std::string& Path) {
  TDatabase Db(Path);
  CreateLibrarySchema(Db);
  TTransaction Write(Db);
  // All rows are written in one transaction, so the file is complete before it is damaged.
  for (int I = 1; I <= Notes; ++I) {
    TStatement Insert(Db, "INSERT INTO offline_notes(title, body, created_at) VALUES(:t, :b, '2026-12-01 10:00');");
    // Each body is 60 copies of one letter that changes with the id, so notes span many pages.
    Insert.Bind(":t", "note " + std::to_string(I)).Bind(":b", std::string(60, 'a' + I % 26)).Step();
  }
  // Leaves a gap in the ids, so a repair that numbered rows afresh would fail the id checks.
  Db.Exec("DELETE FROM offline_notes WHERE id BETWEEN 20 AND 25;");
  for (int I = 1; I <= Jobs; ++I) {
    TStatement Insert(Db, "INSERT INTO saved_jobs(slug, title, saved_at) VALUES(:s, :t, '2026-12-01 10:00');");
    Insert.Bind(":s", "job-" + std::to_string(I)).Bind(":t", "Job " + std::to_string(I)).Step();
  }
  Db.Exec("INSERT INTO kv_store(k, v) VALUES('auth_token', 'token-1');");
  Write.Commit();
}

// The rows SQLite can read from Path one id at a time: id -> title.
std::map<std::int32_t, std::string> ReadableOneByOne(const std::string& Path, const char* Table, int Last) {
  std::map<std::int32_t, std::string> Rows;
  // immutable=1 makes SQLite read without locks or a journal, so the damaged copy is never changed
  // by reading it.
  TDatabase Db(FileUri(Path, "immutable=1"), /*Uris=*/true);
  // As the repair reads it: also a file cut shorter than its header says.
  Db.Exec("PRAGMA writable_schema=ON;");
  // Each id is read on its own and errors are swallowed, so a bad page loses only its own rows
  // instead of ending the scan. Ids above Last are never looked at.
  for (int Id = 1; Id <= Last; ++Id) {
    try {
      TStatement Read(Db, std::string("SELECT title FROM ") + Table + " WHERE id = :id;");
      if (Read.Bind(":id", std::int64_t{Id}).Step()) {
        Rows[Id] = Read.Text(0);
      }
    } catch (const TStoreError&) {
    }
  }
  return Rows;
}

std::map<std::int32_t, std::string> AllRows(const std::string& Path, const char* Table) {
  std::map<std::int32_t, std::string> Rows;
  TDatabase Db(Path);
  TStatement Read(Db, std::string("SELECT id, title FROM ") + Table + ";");
  while (Read.Step()) {
    Rows[Read.Int(0)] = Read.Text(1);
  }
  return Rows;
}

// An application folder whose data folder holds such a library; gives the library's path.
std::string FolderWithLibrary(const std::string& App) {
  const std::string Data = App + "data/";
  EXPECT_TRUE(EnsureDirectory(Data, 0700));
  WriteLibrary(Data + "velmora.sqlite3");
  return Data + "velmora.sqlite3";
}

// Gives bare file names, not paths, of the entries in DataDir that begin with DamagedCopyPrefix.
std::vector<std::string> DamagedCopies(const std::string& DataDir) {
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(DataDir)) {
    const std::string Name = Entry.path().filename().string();
    if (Name.starts_with(DamagedCopyPrefix)) {
      Names.push_back(Name);
    }
  }
  return Names;
}

// Assumes 4096-byte pages and that the whole page lies inside Bytes.
void ZeroPage(std::string& Bytes, std::size_t Page) {
  std::fill_n(Bytes.begin() + static_cast<std::ptrdiff_t>(Page * 4096), 4096, '\0');
}

struct TDamage {
  const char* Name;
  std::function<void(std::string&)> Apply;
  bool EverythingComesBack;  // the rows are all still there, behind a damaged header
  friend void PrintTo(const TDamage& Damage, std::ostream* Out) { *Out << Damage.Name; }
};

class DamagedLibrary : public ::testing::TestWithParam<TDamage> {};

// A parameterized test run once for each kind of damage listed in the cases below.
TEST_P(DamagedLibrary, IsKeptAsideAndEveryReadableRowCarriedIntoANewOneThatTheNextStartFindsSound) {
  TTempDir Dir;
  const std::string App = Dir.Path() + "app/";
  const std::string Data = App + "data/";
  const std::string Library = FolderWithLibrary(App);
  std::string Damaged = ReadFile(Library);
  GetParam().Apply(Damaged);
  WriteFile(Library, Damaged);
  // The baseline is computed from this separate copy, which the program never opens.
  WriteFile(Dir.Path() + "original", Damaged);
  const auto ReadableNotes = ReadableOneByOne(Dir.Path() + "original", "offline_notes", Notes);
  const auto ReadableJobs = ReadableOneByOne(Dir.Path() + "original", "saved_jobs", Jobs);

  TJson Status;
  {
    // The process ends with this block, so the library is inspected only after the program has
    // closed it.
    TVelmoraProcess Velmora(TVelmoraOptions{}, App);
    ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
    const THttpAnswer Answer = Get(Velmora.Port(), "/api/library-status");
    ASSERT_EQ(Answer.Status, 200);
    Status = TJson::parse(Answer.Body);
    const std::string Report = Velmora.Stderr();
    EXPECT_NE(Report.find("was damaged and has been repaired"), std::string::npos) << Report;
    // The report must be exactly one line.
    EXPECT_EQ(std::count(Report.begin(), Report.end(), '\n'), 1) << Report;
    // A write after the repair shows the new library takes writes, and its note gets the highest
    // id.
    EXPECT_EQ(Post(Velmora.Port(), "/api/offline-notes", R"({"title":"after the repair"})").Status, 200);
  }

  const std::vector<std::string> Copies = DamagedCopies(Data);
  ASSERT_EQ(Copies.size(), 1u);
  EXPECT_EQ(ReadFile(Data + Copies[0]), Damaged) << "the damaged file is kept byte for byte";
  // The kept copy is readable and writable by its owner only.
  EXPECT_EQ(fs::status(Data + Copies[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto CarriedNotes = AllRows(Library, "offline_notes");
  const auto CarriedJobs = AllRows(Library, "saved_jobs");
  // The map is ordered by id, so its last entry must be the note added after the repair.
  ASSERT_EQ(CarriedNotes.rbegin()->second, "after the repair");
  if (!ReadableNotes.empty()) {
    // When any note was carried, the new note's id passes 300, so ids from the damaged file are
    // never given again.
    EXPECT_GT(CarriedNotes.rbegin()->first, Notes) << "the ids of the damaged file are not given again";
  }
  CarriedNotes.erase(std::prev(CarriedNotes.end()));
  // operator[] inserts an empty title for a missing id, so a row that was not carried fails here.
  for (const auto& [Id, Title] : ReadableNotes) {
    EXPECT_EQ(CarriedNotes[Id], Title) << "note " << Id;
  }
  for (const auto& [Id, Title] : ReadableJobs) {
    EXPECT_EQ(CarriedJobs.count(Id), 1u) << "job " << Id;
  }
  // Only a broken header leaves every row readable: 300 - 6 = 294 notes and all 40 jobs.
  if (GetParam().EverythingComesBack) {
    EXPECT_EQ(CarriedNotes.size(), static_cast<std::size_t>(Notes - 6));
    EXPECT_EQ(CarriedJobs.size(), static_cast<std::size_t>(Jobs));
  }
  // The status was read before the post-repair note was added, so its counts match the carried
  // rows with that note erased.
  EXPECT_EQ(Status, (TJson{{"ok", true},
                           {"recovered", true},
                           {"damaged_copy", Copies[0]},
                           {"saved_jobs", CarriedJobs.size()},
                           {"offline_notes", CarriedNotes.size()},
                           {"from_backup", 0}}));
  std::printf("%s: notes readable one by one %zu, carried %zu; jobs readable %zu, carried %zu\n", GetParam().Name,
              ReadableNotes.size(), CarriedNotes.size(), ReadableJobs.size(), CarriedJobs.size());

  TVelmoraProcess Next(TVelmoraOptions{}, App);
  ASSERT_NE(Next.Port(), 0) << Next.Stderr();
  // The second start finds a sound file, reports no recovery and makes no second copy.
  EXPECT_EQ(Get(Next.Port(), "/api/library-status").Body, R"({"ok":true,"recovered":false})");
  EXPECT_EQ(DamagedCopies(Data).size(), 1u);
  EXPECT_EQ(Next.Stderr(), "");
}

// FirstBytes overwrites the 16-byte header string at the file's start. TextFile replaces
// everything. The other two cases zero the middle page or cut the file in half.
INSTANTIATE_TEST_SUITE_P(
    Store, DamagedLibrary,
    ::testing::Values(TDamage{"FirstBytes", [](std::string& Bytes) { Bytes.replace(0, 16, "garbage garbage!"); }, true},
                      TDamage{"TextFile", [](std::string& Bytes) { Bytes = "these are not the notes\n"; }, false},
                      TDamage{"ZeroedPageInTheMiddle",
                              [](std::string& Bytes) { ZeroPage(Bytes, Bytes.size() / 4096 / 2); }, false},
                      TDamage{"Truncated", [](std::string& Bytes) { Bytes.resize(Bytes.size() / 2); }, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Not damage: a writer killed in the middle of a commit leaves a hot journal, which SQLite
// plays back as always.
TEST(DamagedLibrary, AHotJournalBesideASoundFileIsRolledBackAndNothingIsKeptAside) {
  TTempDir Dir;
  const std::string App = Dir.Path() + "app/";
  const std::string Data = App + "data/";
  const std::string Library = FolderWithLibrary(App);
  const auto Before = AllRows(Library, "offline_notes");

  // The writer's cache holds a page or two, so the change spills into the file before the
  // commit, and the journal that could undo it is hot when the writer dies.
  const pid_t Writer = ::fork();
  ASSERT_GE(Writer, 0);
  if (Writer == 0) {
    TDatabase Db(Library);
    Db.Exec("PRAGMA cache_size=2;");
    // The write lock is taken at once, so the update below writes the rollback journal as it runs.
    Db.Exec("BEGIN IMMEDIATE;");
    // Doubling every body changes most pages, far more than a cache of two can hold.
    Db.Exec("UPDATE offline_notes SET title = 'half written', body = body || body;");
    ::raise(SIGKILL);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Writer, &Status, 0), Writer);
  ASSERT_TRUE(WIFSIGNALED(Status));
  struct stat Journal {};
  // A journal that still exists and is not empty is one SQLite must play back on the next open.
  ASSERT_EQ(::stat((Library + "-journal").c_str(), &Journal), 0) << "no hot journal was left";
  ASSERT_GT(Journal.st_size, 0);

  TVelmoraProcess Velmora(TVelmoraOptions{}, App);
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  EXPECT_EQ(Get(Velmora.Port(), "/api/library-status").Body, R"({"ok":true,"recovered":false})");
  EXPECT_EQ(Velmora.Stderr(), "");
  EXPECT_TRUE(DamagedCopies(Data).empty());
  // The rows are as they were before the killed update, so its changes were rolled back.
  EXPECT_EQ(AllRows(Library, "offline_notes"), Before);
}

// Not a damaged file but none at all: there is nothing to repair or move aside, and the start
// ends with a report.
TEST(DamagedLibrary, AFolderInTheLibrarysPlaceEndsTheStartWith217AndAReport) {
  TTempDir Dir;
  const std::string App = Dir.Path() + "app/";
  // A folder at the library's path cannot be opened as a database or moved aside as a damaged
  // copy.
  ASSERT_TRUE(EnsureDirectory(App + "data/velmora.sqlite3", 0700));
  TVelmoraOptions Options;
  // The program exits before it prints a banner, so the harness must not wait for one.
  Options.WaitForBanner = false;
  TVelmoraProcess Velmora(Options, App);
  EXPECT_EQ(Velmora.WaitForExit(10s), 217);
  EXPECT_NE(Velmora.Stderr().find("velmora.sqlite3"), std::string::npos) << Velmora.Stderr();
  // The folder is left in place and no damaged copy is made.
  EXPECT_TRUE(fs::is_directory(App + "data/velmora.sqlite3"));
  EXPECT_TRUE(DamagedCopies(App + "data/").empty());
}

} // namespace
} // namespace NVelmora::NTest
