/*
 * Opens the library in DataDir and serves its key/value table. TStoreGroup holds the store's lock
 * for its whole life and ends the database's transaction when destroyed, so reads and writes made
 * through one group do not interleave with another group's. Writes wrap the shared WriteKeyValues
 * and DeleteKeys in a transaction of their own.
 */
#include "store/store.h"

#include "platform/files.h"
#include "store/kv_rows.h"
#include "store/library_file.h"
#include "store/sqlite.h"

#include <ctime>

namespace NVelmora {

TStore::TStore(const std::string& DataDir) {
  OpenDatabase(DataDir);
}

TStore::~TStore() = default;

void TStore::OpenDatabase(const std::string& DataDir) {
  // Created private: the database holds the user's bearer token.
  EnsureDirectory(DataDir, 0700);
  // The repair runs before the database is opened, so a damaged file is replaced under the same
  // name first; it also repairs whenever the damage marker watched below exists.
  Repair_ = RepairLibraryIfDamaged(DataDir, std::time(nullptr));
  const std::string Path = DataDir + std::string(LibraryFileName);
  Db_ = std::make_unique<TDatabase>(Path);
  Db_->WatchForDamage(Path + std::string(DamageMarkerSuffix));
  ApplyLibrarySettings(*Db_);
  CreateLibrarySchema(*Db_);
}

TStoreGroup::TStoreGroup(TStore& Store) : Store_(Store), Guard_(Store.Lock_) {}

TStoreGroup::~TStoreGroup() {
  // Ends what KvGet's BeginRead started.
  Store_.Db_->EndTransaction();
}

std::string TStoreGroup::KvGet(const std::string& Key, const std::string& Default) {
  TDatabase& Db = Database();
  Db.BeginRead();
  TStatement Select(Db, "SELECT v FROM kv_store WHERE k = :k LIMIT 1;");
  Select.Bind(":k", Key);
  return Select.Step() ? Select.Text("v") : Default;
}

void TStoreGroup::KvSet(const std::string& Key, const std::string& Value) {
  KvSet({{Key, Value}});
}

void WriteKeyValues(TDatabase& Db, const std::vector<std::pair<std::string, std::string>>& Pairs) {
  for (const auto& [Key, Value] : Pairs) {
    // A key already stored is overwritten, and a key given twice in Pairs ends with its last
    // value.
    TStatement Insert(Db, "INSERT OR REPLACE INTO kv_store(k, v) VALUES(:k, :v);");
    Insert.Bind(":k", Key).Bind(":v", Value).Step();
  }
}

void DeleteKeys(TDatabase& Db, const std::vector<std::string>& Keys) {
  for (const std::string& Key : Keys) {
    TStatement Delete(Db, "DELETE FROM kv_store WHERE k = :k;");
    Delete.Bind(":k", Key).Step();
  }
}

void TStoreGroup::KvSet(const std::vector<std::pair<std::string, std::string>>& Pairs) {
  TTransaction Write(Database());
  WriteKeyValues(Database(), Pairs);
  Write.Commit();
}

void TStoreGroup::KvDelete(const std::string& Key) {
  KvDelete(std::vector<std::string>{Key});
}

void TStoreGroup::KvDelete(const std::vector<std::string>& Keys) {
  TTransaction Write(Database());
  DeleteKeys(Database(), Keys);
  Write.Commit();
}

std::uint32_t TStoreGroup::StoreVersion() {
  return Database().DataVersion();
}

} // namespace NVelmora
