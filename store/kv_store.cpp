#include "engine/uapi.h"

#include "platform/files.h"
#include "store/sqlite.h"

namespace NVelmora {

void TVelmoraApiServer::OpenDatabase() {
  // Created private: the database holds the user's bearer token.
  EnsureDirectory(DataDir, 0700);
  const std::string Path = DataDir + "velmora.sqlite3";
  DbConnection = std::make_unique<TDatabase>(Path);
  DbConnection->Exec("PRAGMA busy_timeout=5000;");
  // Deferred: on a file that has the tables these statements only read, so another
  // program's write lock does not keep the engine from starting.
  TTransaction Schema(*DbConnection, TTransaction::TBegin::Deferred);
  DbConnection->Exec("CREATE TABLE IF NOT EXISTS kv_store (  k TEXT PRIMARY KEY,  v TEXT NOT NULL);");
  DbConnection->Exec(
      "CREATE TABLE IF NOT EXISTS saved_jobs (  id INTEGER PRIMARY KEY AUTOINCREMENT,  slug TEXT NOT NULL UNIQUE,  "
      "title TEXT NOT NULL,  employer_name TEXT NOT NULL DEFAULT '',  country TEXT NOT NULL DEFAULT '',  "
      "city TEXT NOT NULL DEFAULT '',  salary TEXT NOT NULL DEFAULT '',  sponsorship_badge TEXT NOT NULL DEFAULT '',  "
      "apply_url TEXT NOT NULL DEFAULT '',  saved_at TEXT NOT NULL);");
  DbConnection->Exec(
      "CREATE TABLE IF NOT EXISTS offline_notes (  id INTEGER PRIMARY KEY AUTOINCREMENT,  title TEXT NOT NULL,  "
      "body TEXT NOT NULL DEFAULT '',  created_at TEXT NOT NULL);");
  Schema.Commit();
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

void TVelmoraApiServer::KvSet(const std::vector<std::pair<std::string, std::string>>& Pairs) {
  TTransaction Write(*DbConnection);
  for (const auto& [Key, Value] : Pairs) {
    TStatement Insert(*DbConnection, "INSERT OR REPLACE INTO kv_store(k, v) VALUES(:k, :v);");
    Insert.Bind(":k", Key).Bind(":v", Value).Step();
  }
  Write.Commit();
}

void TVelmoraApiServer::KvDelete(const std::string& Key) {
  KvDelete(std::vector<std::string>{Key});
}

void TVelmoraApiServer::KvDelete(const std::vector<std::string>& Keys) {
  TTransaction Write(*DbConnection);
  for (const std::string& Key : Keys) {
    TStatement Delete(*DbConnection, "DELETE FROM kv_store WHERE k = :k;");
    Delete.Bind(":k", Key).Step();
  }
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
