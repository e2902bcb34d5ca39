#include "engine/uapi.h"

#include "platform/files.h"
#include "store/kv_rows.h"
#include "store/library_file.h"
#include "store/sqlite.h"

#include <ctime>

namespace NVelmora {

void TVelmoraApiServer::OpenDatabase() {
  // Created private: the database holds the user's bearer token.
  EnsureDirectory(DataDir, 0700);
  LibraryRepair = RepairLibraryIfDamaged(DataDir, std::time(nullptr));
  const std::string Path = DataDir + std::string(LibraryFileName);
  DbConnection = std::make_unique<TDatabase>(Path);
  DbConnection->WatchForDamage(Path + std::string(DamageMarkerSuffix));
  ApplyLibrarySettings(*DbConnection);
  CreateLibrarySchema(*DbConnection);
}

std::string TVelmoraApiServer::KvGet(const std::string& Key, const std::string& Default) {
  DbConnection->BeginRead();
  TStatement Select(*DbConnection, "SELECT v FROM kv_store WHERE k = :k LIMIT 1;");
  Select.Bind(":k", Key);
  return Select.Step() ? Select.Text("v") : Default;
}

void TVelmoraApiServer::KvSet(const std::string& Key, const std::string& Value) {
  KvSet({{Key, Value}});
}

void WriteKeyValues(TDatabase& Db, const std::vector<std::pair<std::string, std::string>>& Pairs) {
  for (const auto& [Key, Value] : Pairs) {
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

void TVelmoraApiServer::KvSet(const std::vector<std::pair<std::string, std::string>>& Pairs) {
  TTransaction Write(*DbConnection);
  WriteKeyValues(*DbConnection, Pairs);
  Write.Commit();
}

void TVelmoraApiServer::KvDelete(const std::string& Key) {
  KvDelete(std::vector<std::string>{Key});
}

void TVelmoraApiServer::KvDelete(const std::vector<std::string>& Keys) {
  TTransaction Write(*DbConnection);
  DeleteKeys(*DbConnection, Keys);
  Write.Commit();
}

std::uint32_t TVelmoraApiServer::StoreVersion() {
  return DbConnection->DataVersion();
}

TStoreGroup::TStoreGroup(TVelmoraApiServer& Engine) : Engine_(Engine), Guard_(Engine.StoreLock) {}

TStoreGroup::~TStoreGroup() {
  Engine_.DbConnection->EndTransaction();
}

} // namespace NVelmora
