#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace NVelmora::NTest {

// A second connection to the engine's database file, as another program would hold it.
// Its busy timeout is 0 unless told otherwise, so a lock the engine holds shows at once
// as SQLITE_BUSY.
class TOtherConnection {
public:
  explicit TOtherConnection(const std::string& Path, int BusyTimeoutMs = 0) {
    sqlite3* Raw = nullptr;
    const int Rc = sqlite3_open_v2(Path.c_str(), &Raw, SQLITE_OPEN_READWRITE, nullptr);
    Db_.reset(Raw);
    if (Rc != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << Path << ": " << sqlite3_errstr(Rc);
      return;
    }
    sqlite3_busy_timeout(Db_.get(), BusyTimeoutMs);
  }

  int Exec(const char* Sql) { return sqlite3_exec(Db_.get(), Sql, nullptr, nullptr, nullptr); }

  // Sql in a transaction of its own that takes the write lock at once; the first failing
  // step's code, the transaction rolled back, or SQLITE_OK once committed.
  int Write(const char* Sql) {
    int Rc = Exec("BEGIN IMMEDIATE");
    if (Rc != SQLITE_OK) {
      return Rc;
    }
    Rc = Exec(Sql);
    if (Rc == SQLITE_OK) {
      Rc = Exec("COMMIT");
    }
    if (Rc != SQLITE_OK) {
      Exec("ROLLBACK");
    }
    return Rc;
  }

  // The first column of every row of Sql as text, Params bound to ?1, ?2, ...; one
  // "<error N>" element when it fails.
  std::vector<std::string> Texts(const char* Sql, const std::vector<std::string>& Params = {}) {
    std::vector<std::string> Rows;
    sqlite3_stmt* Raw = nullptr;
    int Rc = sqlite3_prepare_v2(Db_.get(), Sql, -1, &Raw, nullptr);
    const std::unique_ptr<sqlite3_stmt, TFinalize> Stmt(Raw);
    for (std::size_t I = 0; Rc == SQLITE_OK && I < Params.size(); ++I) {
      Rc = sqlite3_bind_text(Stmt.get(), static_cast<int>(I + 1), Params[I].c_str(), -1, SQLITE_TRANSIENT);
    }
    while (Rc == SQLITE_OK && (Rc = sqlite3_step(Stmt.get())) == SQLITE_ROW) {
      const auto* Text = reinterpret_cast<const char*>(sqlite3_column_text(Stmt.get(), 0));
      Rows.emplace_back(Text != nullptr ? Text : "");
      Rc = SQLITE_OK;
    }
    if (Rc != SQLITE_DONE) {
      return {"<error " + std::to_string(Rc) + ">"};
    }
    return Rows;
  }

  // The committed value of a key as this connection sees it; "<absent>" when there is none.
  std::string Value(const std::string& Key) {
    const std::vector<std::string> Rows = Texts("SELECT v FROM kv_store WHERE k = ?1;", {Key});
    return Rows.empty() ? "<absent>" : Rows.front();
  }

private:
  struct TClose {
    void operator()(sqlite3* Db) const { sqlite3_close_v2(Db); }
  };
  struct TFinalize {
    void operator()(sqlite3_stmt* Stmt) const { sqlite3_finalize(Stmt); }
  };

  std::unique_ptr<sqlite3, TClose> Db_;
};

} // namespace NVelmora::NTest
