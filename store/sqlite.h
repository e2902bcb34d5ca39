#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_backup;

namespace NVelmora {

class TStoreError : public std::runtime_error {
public:
  // What a caller can tell the user: the disk is full (the write is undone and may be tried
  // again once there is room), or the file itself is damaged (see TDatabase::IsDamaged).
  enum class EKind { Other, DiskFull, Damaged };

  explicit TStoreError(const std::string& What, EKind Kind = EKind::Other) : std::runtime_error(What), Kind_(Kind) {}
  EKind Kind() const { return Kind_; }

private:
  EKind Kind_;
};

// One open SQLite connection, for one thread at a time; closing it rolls back a transaction
// still open.
class TDatabase {
public:
  // Opens Path read-write, creating the file when it is missing: private (0600), since it
  // holds the user's bearer token, and SQLite gives its journal the file's mode. Throws
  // TStoreError.
  explicit TDatabase(const std::string& Path);
  // With Uris, "file:" names are read as URIs, also in ATTACH (see FileUri).
  TDatabase(const std::string& Path, bool Uris);
  ~TDatabase();
  TDatabase(const TDatabase&) = delete;
  TDatabase& operator=(const TDatabase&) = delete;

  // Runs a statement text without parameters. Throws TStoreError.
  void Exec(const char* Sql);
  // The rows the last INSERT, UPDATE or DELETE changed.
  std::int64_t Changes() const;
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
  // True once SQLite has reported the file damaged (corrupt, or not a database) on a
  // connection that watches for damage: from then on every write is refused before it
  // touches the file, and reads go on as far as they can, until the next start repairs it.
  bool IsDamaged() const { return Damaged_; }
  // Throws TStoreError for the connection's last failure, of the kind it tells: a full disk,
  // a damaged file (which also marks the connection damaged), or anything else.
  [[noreturn]] void Fail(std::string_view What);
  // Watches for damage (see IsDamaged) and, when the connection first meets it, makes the
  // file MarkerPath, so that the next start repairs the library even when its quick check
  // passes. A connection that reads a damaged file on purpose, as the repair does, does not watch.
  void WatchForDamage(std::string MarkerPath) { DamageMarker_ = std::move(MarkerPath); }
  sqlite3* Handle() const { return Db_; }

private:
  friend class TTransaction;

  sqlite3* Db_ = nullptr;
  bool Damaged_ = false;
  bool WriteOpen_ = false;  // a TTransaction is open
  std::string DamageMarker_;
};

// A copy of a connection's database into a new file, made a few pages at a time with SQLite's
// online backup, so that the source's users need wait for one step only. Every call, the
// destructor included, uses the source connection: make them where it may be used.
class TOnlineCopy {
public:
  // Creates (or empties) TargetPath, private. Throws TStoreError.
  TOnlineCopy(TDatabase& Source, const std::string& TargetPath);
  ~TOnlineCopy();
  TOnlineCopy(const TOnlineCopy&) = delete;
  TOnlineCopy& operator=(const TOnlineCopy&) = delete;

  // Copies up to Pages more pages: true once the copy is whole and committed. A source that
  // another program is writing just gives false, to be stepped again. Throws TStoreError.
  bool Step(int Pages);
  TDatabase& Target() { return Target_; }

private:
  TDatabase Target_;
  sqlite3_backup* Backup_ = nullptr;
};

// Path as a "file:" URI with Query (without its "?") appended: the characters a URI gives a
// meaning to are percent-encoded, so any path names itself.
std::string FileUri(std::string_view Path, std::string_view Query);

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
  // commits or rolls back within its own scope. A write begun while another TTransaction is
  // open on the connection would end that one unseen, so it throws TStoreError instead, and
  // so does any failure to begin.
  explicit TTransaction(TDatabase& Db, TBegin Begin = TBegin::Immediate);
  ~TTransaction();
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  // Throws TStoreError. A refused COMMIT (a reader elsewhere keeps the file past the busy
  // timeout) leaves the transaction open, with its changes and locks, until the destructor.
  // Once committed the connection takes another write; a second call throws TStoreError.
  void Commit();
  bool IsCommitted() const { return Committed_; }

private:
  TDatabase& Db_;
  bool Committed_ = false;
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
  std::int64_t Int64(int Column) const;
  bool IsNull(int Column) const;

private:
  int ParameterIndex(const char* Name) const;

  TDatabase& Db_;
  sqlite3_stmt* Stmt_ = nullptr;
};

} // namespace NVelmora
