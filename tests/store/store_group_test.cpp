#include "engine/routes.h"
#include "store/sqlite.h"
#include "tests/support/other_connection.h"
#include "tests/support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace NVelmora::NTest {
namespace {

using TStrings = std::vector<std::string>;

// Another program's write: it can commit only while the engine holds no lock on the file.
constexpr const char* OtherWrite = "INSERT OR REPLACE INTO kv_store(k, v) VALUES('other', 'x');";

class StoreGroups : public ::testing::Test {
protected:
  std::string DbPath() const { return Dir.Path() + "data/velmora.sqlite3"; }
  // Asked in a group of its own, which begins nothing.
  bool InTransaction() {
    TStoreGroup Store(Engine.Store());
    return Store.Database().InTransaction();
  }
  sqlite3* Handle() {
    TStoreGroup Store(Engine.Store());
    return Store.Database().Handle();
  }

  TStrings NoteTitles() {
    TStoreGroup Store(Engine.Store());
    TStrings Titles;
    for (const TOfflineNote& Note : Store.OfflineNotes()) {
      Titles.push_back(Note.Title);
    }
    return Titles;
  }

  TTempDir Dir;
  TVelmoraApiServer Engine{Dir.Path(), 19029};
};

struct TGroupCase {
  const char* Name;
  std::function<void(TStoreGroup&)> Calls;
};

std::string CaseName(const ::testing::TestParamInfo<TGroupCase>& Info) { return Info.param.Name; }
void PrintTo(const TGroupCase& Case, std::ostream* Out) { *Out << Case.Name; }

class GroupReads : public StoreGroups, public ::testing::WithParamInterface<TGroupCase> {};

TEST_P(GroupReads, HoldTheFileOnlyUntilTheGroupEnds) {
  TOtherConnection Other(DbPath());
  {
    TStoreGroup Store(Engine.Store());
    GetParam().Calls(Store);
    EXPECT_EQ(Other.Write(OtherWrite), SQLITE_BUSY) << "the group's reads share one transaction";
  }
  EXPECT_FALSE(InTransaction());
  EXPECT_EQ(Other.Write(OtherWrite), SQLITE_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Store, GroupReads,
    ::testing::Values(
        TGroupCase{"KvGet", [](TStoreGroup& S) { S.KvGet("auth_token", ""); }},
        TGroupCase{"StoreVersion", [](TStoreGroup& S) { S.StoreVersion(); }},
        TGroupCase{"SavedJobs", [](TStoreGroup& S) { S.SavedJobs(); }},
        TGroupCase{"OfflineNotes", [](TStoreGroup& S) { S.OfflineNotes(); }},
        TGroupCase{"Session",
                   [](TStoreGroup& S) {
                     S.KvGet("auth_token", "");
                     S.KvGet("user_json", "");
                     S.SavedJobs();
                     S.OfflineNotes();
                   }},
        TGroupCase{"ReadWriteRead",
                   [](TStoreGroup& S) {
                     S.KvGet("auth_token", "");
                     S.KvSet("auth_token", "t");
                     S.KvGet("auth_token", "");
                   }}),
    CaseName);

// The busy timeout of a connection, as PRAGMA busy_timeout gives it; negative when unknown.
std::chrono::milliseconds BusyTimeout(sqlite3* Db) {
  sqlite3_stmt* Raw = nullptr;
  sqlite3_prepare_v2(Db, "PRAGMA busy_timeout;", -1, &Raw, nullptr);
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> Pragma(Raw, &sqlite3_finalize);
  if (Raw == nullptr || sqlite3_step(Raw) != SQLITE_ROW) {
    return std::chrono::milliseconds(-1);
  }
  return std::chrono::milliseconds(sqlite3_column_int(Raw, 0));
}

// The engine's connection meeting another program's lock, and that program letting it go.
// For its life it stands in for the connection's busy timeout: SQLite asks it while the lock
// is taken, and it answers "try again" once the other program has committed, until the
// timeout has passed; then the timeout is the connection's own again.
class TLockHandshake {
public:
  TLockHandshake(sqlite3* Db, std::chrono::milliseconds Timeout) : Db_(Db), Timeout_(Timeout) {
    sqlite3_busy_handler(Db_, &TLockHandshake::OnBusy, this);
  }
  ~TLockHandshake() { sqlite3_busy_timeout(Db_, static_cast<int>(Timeout_.count())); }
  TLockHandshake(const TLockHandshake&) = delete;
  TLockHandshake& operator=(const TLockHandshake&) = delete;

  // The other program's side: true once the engine has met the lock, false after Limit.
  bool WaitForTheEngine(std::chrono::milliseconds Limit) {
    std::unique_lock Lock(Mutex_);
    return Changed_.wait_for(Lock, Limit, [&] { return EngineWaits_; });
  }
  void Released() {
    std::lock_guard Guard(Mutex_);
    Released_ = true;
    Changed_.notify_all();
  }

private:
  static int OnBusy(void* Self, int /*Count*/) { return static_cast<TLockHandshake*>(Self)->Busy() ? 1 : 0; }

  bool Busy() {
    std::unique_lock Lock(Mutex_);
    if (!EngineWaits_) {
      EngineWaits_ = true;
      GiveUpAt_ = std::chrono::steady_clock::now() + Timeout_;
      Changed_.notify_all();
    }
    // Once released, SQLite tries again at once for as long as the timeout lasts.
    Changed_.wait_until(Lock, GiveUpAt_, [&] { return Released_; });
    return std::chrono::steady_clock::now() < GiveUpAt_;
  }

  sqlite3* const Db_;
  const std::chrono::milliseconds Timeout_;
  std::mutex Mutex_;
  std::condition_variable Changed_;
  bool EngineWaits_ = false;
  bool Released_ = false;
  std::chrono::steady_clock::time_point GiveUpAt_;
};

// A write that needs the lock while a group has already read: the read must not turn the
// busy timeout into an immediate refusal.
class WritesAfterARead : public StoreGroups, public ::testing::WithParamInterface<TGroupCase> {};

TEST_P(WritesAfterARead, WaitOutAnotherProgramsShortWriteLock) {
  const std::chrono::milliseconds Timeout = BusyTimeout(Handle());
  // Another program's write of a moment must be waited out, not refused.
  ASSERT_GE(Timeout, std::chrono::seconds(1));
  TLockHandshake Handshake(Handle(), Timeout);
  TOtherConnection Other(DbPath());
  ASSERT_EQ(Other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
  // The other program keeps its write lock until the engine has asked for it.
  auto Released = std::async(std::launch::async, [&] {
    const bool Met = Handshake.WaitForTheEngine(Timeout);
    const int Committed = Other.Exec("COMMIT");
    Handshake.Released();
    return std::make_pair(Met, Committed);
  });
  {
    TStoreGroup Store(Engine.Store());
    EXPECT_NO_THROW(GetParam().Calls(Store));
  }
  const auto [Met, Committed] = Released.get();
  EXPECT_TRUE(Met) << "the engine never asked for the lock the other program held";
  EXPECT_EQ(Committed, SQLITE_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Store, WritesAfterARead,
    ::testing::Values(TGroupCase{"ToggleSavedJob",
                                 [](TStoreGroup& S) {
                                   bool Saved = false;
                                   S.ToggleSavedJob(SavedJobFromJson(TJson::parse(R"({"slug":"s"})")), Saved);
                                 }},
                      TGroupCase{"KvGetThenKvDelete",
                                 [](TStoreGroup& S) {
                                   S.KvGet("auth_token", "");
                                   S.KvDelete("auth_token");
                                 }}),
    CaseName);

struct TRefusalCase {
  const char* Name;
  const char* Refuse;  // run by the other connection to make the engine's next write fail
  const char* Allow;   // and to let writes through again
};

void PrintTo(const TRefusalCase& Case, std::ostream* Out) { *Out << Case.Name; }

class RefusedWrites : public StoreGroups, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(RefusedWrites, LeaveNoTraceAndNoLockBehind) {
  {
    TStoreGroup Store(Engine.Store());
    Store.AddOfflineNote("kept", "");
    // A tenth of a second instead of five: what is tested is what the refusal leaves behind.
    Store.Database().Exec("PRAGMA busy_timeout=100;");
  }
  TOtherConnection Other(DbPath());
  ASSERT_EQ(Other.Exec(GetParam().Refuse), SQLITE_OK);
  {
    TStoreGroup Store(Engine.Store());
    EXPECT_THROW(Store.AddOfflineNote("refused", ""), TStoreError);
    EXPECT_FALSE(Store.Database().InTransaction()) << "the write rolls itself back, before its group ends";
  }
  ASSERT_EQ(Other.Exec(GetParam().Allow), SQLITE_OK);

  TOtherConnection Third(DbPath());
  EXPECT_EQ(Third.Write(OtherWrite), SQLITE_OK) << "the refused write left a lock on the file";
  EXPECT_EQ(NoteTitles(), TStrings{"kept"});
  {
    TStoreGroup Store(Engine.Store());
    Store.AddOfflineNote("after", "");
  }
  EXPECT_EQ(NoteTitles(), (TStrings{"after", "kept"}));
  EXPECT_EQ(Third.Texts("SELECT title FROM offline_notes ORDER BY id;"), (TStrings{"kept", "after"}));
}

INSTANTIATE_TEST_SUITE_P(
    Store, RefusedWrites,
    ::testing::Values(
        TRefusalCase{"Exclusive", "BEGIN EXCLUSIVE", "COMMIT"},
        TRefusalCase{"Reserved", "BEGIN IMMEDIATE", "COMMIT"},
        TRefusalCase{"SharedSoTheCommitIsRefused", "BEGIN; SELECT COUNT(*) FROM offline_notes;", "COMMIT"},
        TRefusalCase{"Constraint",
                     "CREATE TRIGGER refuse BEFORE INSERT ON offline_notes BEGIN SELECT RAISE(ABORT, 'no'); END;",
                     "DROP TRIGGER refuse;"}),
    [](const ::testing::TestParamInfo<TRefusalCase>& Info) { return std::string(Info.param.Name); });

TEST_F(StoreGroups, AWriteFailsAfterTheBusyTimeoutAndTheStoreServesOnceTheLockIsGone) {
  TOtherConnection Other(DbPath());
  ASSERT_EQ(Other.Exec("BEGIN EXCLUSIVE;"), SQLITE_OK);

  const auto Started = std::chrono::steady_clock::now();
  {
    TStoreGroup Store(Engine.Store());
    EXPECT_THROW(Store.KvSet("auth_token", "t"), TStoreError);
  }
  const auto Waited = std::chrono::steady_clock::now() - Started;
  EXPECT_GE(Waited, std::chrono::milliseconds(4500));
  EXPECT_LT(Waited, std::chrono::milliseconds(15000));

  ASSERT_EQ(Other.Exec("COMMIT;"), SQLITE_OK);
  {
    TStoreGroup Store(Engine.Store());
    Store.KvSet("auth_token", "t2");
  }
  EXPECT_FALSE(InTransaction());
  EXPECT_EQ(Other.Value("auth_token"), "t2");
}

TEST_F(StoreGroups, KeepTheRollbackJournalAndSyncTheFileBeforeACommitReturns) {
  TStoreGroup Store(Engine.Store());
  TStatement Journal(Store.Database(), "PRAGMA journal_mode;");
  ASSERT_TRUE(Journal.Step());
  EXPECT_EQ(Journal.Text("journal_mode"), "delete");
  TStatement Sync(Store.Database(), "PRAGMA synchronous;");
  ASSERT_TRUE(Sync.Step());
  EXPECT_GE(Sync.Int("synchronous"), 2) << "FULL or EXTRA";
}

TEST(StoreOpening, EndsItsTransactionAndDoesNotWaitForAnotherProgramsWriteLock) {
  TTempDir Dir;
  { TVelmoraApiServer First(Dir.Path(), 19029); }
  TOtherConnection Other(Dir.Path() + "data/velmora.sqlite3");
  ASSERT_EQ(Other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);

  const auto Started = std::chrono::steady_clock::now();
  TVelmoraApiServer Engine(Dir.Path(), 19029);
  EXPECT_LT(std::chrono::steady_clock::now() - Started, std::chrono::seconds(2));
  {
    TStoreGroup Store(Engine.Store());
    EXPECT_FALSE(Store.Database().InTransaction());
  }
  EXPECT_EQ(Other.Exec(OtherWrite), SQLITE_OK);
  EXPECT_EQ(Other.Exec("COMMIT"), SQLITE_OK) << "opening left a lock on the file";
}

} // namespace
} // namespace NVelmora::NTest
