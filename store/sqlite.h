#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace NVelmora {

class TStoreError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One open SQLite connection, for one thread at a time; closing it rolls back a transaction
// still open.
class TDatabase {
public:
  // Opens Path read-write, creating the file when it is missing. Throws TStoreError.
  explicit TDatabase(const std::string& Path);
  ~TDatabase();
  TDatabase(const TDatabase&) = delete;
  TDatabase& operator=(const TDatabase&) = delete;

  // Runs a statement text without parameters. Throws TStoreError.
  void Exec(const char* Sql);
  // True while an explicit transaction is open on the connection.
  bool InTransaction() const;
  // Opens a deferred transaction for reading unless one is open; the reads of one store
  // group share it, and the group ends it. Throws TStoreError.
  void BeginRead();
  // A number of this connection's that changes whenever the database's content does,
  // through this connection or another program. Opens a read transaction like BeginRead
  // and takes the file's read lock, so that the number belongs to what the transaction
  // reads. Throws TStoreError.
  std::uint32_t DataVersion();
  // Ends the open transaction, if any, discarding what it has not committed. Never throws.
  void EndTransaction() noexcept;
  sqlite3* Handle() const { return Db_; }

private:
  sqlite3* Db_ = nullptr;
};

// One write as a scope: begins in its constructor, commits only when told and rolls back
// in its destructor otherwise, so a failed write leaves nothing behind and holds no lock.
class TTransaction {
public:
  enum class TBegin {
    // Takes the write lock at once, so getting it waits up to the busy timeout; a deferred
    // transaction that has read is refused at once when it then needs the write lock.
    Immediate,
    Deferred,
  };

  // A read transaction still open is ended first: it holds no changes, since every write
  // commits or rolls back within its own scope. Throws TStoreError.
  explicit TTransaction(TDatabase& Db, TBegin Begin = TBegin::Immediate);
  ~TTransaction();
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  // Throws TStoreError. A refused COMMIT (a reader elsewhere keeps the file past the busy
  // timeout) leaves the transaction open, with its changes and locks, until the destructor.
  void Commit();

private:
  TDatabase& Db_;
};

// A prepared statement with named parameters (":k" style) and columns read by name.
class TStatement {
public:
  TStatement(TDatabase& Db, std::string_view Sql);
  ~TStatement();
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  TStatement& Bind(const char* Name, std::string_view Value);
  TStatement& Bind(const char* Name, std::int64_t Value);
  // Runs to the next row: true while a row is ready, false when done. Throws TStoreError.
  bool Step();
  std::string Text(const char* Name) const;
  std::int32_t Int(const char* Name) const;
  // The index of a result column, for loops over many rows: looking a name up costs a
  // scan of the columns on every read. Throws TStoreError for a name the result lacks.
  int Column(const char* Name) const;
  std::string Text(int Column) const;
  std::int32_t Int(int Column) const;

private:
  int ParameterIndex(const char* Name) const;

  TDatabase& Db_;
  sqlite3_stmt* Stmt_ = nullptr;
};

} // namespace NVelmora
