#include "store/sqlite.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace NVelmora {

TDatabase::TDatabase(const std::string& Path) : TDatabase(Path, false) {}

TDatabase::TDatabase(const std::string& Path, bool Uris) {
  // SQLite would create a missing file 0644 (less the umask); made here first, it is private.
  // Closed before SQLite opens it: closing any descriptor of a file drops the process's locks on it.
  if (Path != ":memory:" && !(Uris && Path.starts_with("file:"))) {
    TUniqueFd Created(::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  }
  // Without SQLite's lock on the connection, which every call to it would take: TStore's
  // lock, which every TStoreGroup holds, already keeps it to one thread at a time.
  const int Rc =
      sqlite3_open_v2(Path.c_str(), &Db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | (Uris ? SQLITE_OPEN_URI : 0),
                      nullptr);
  if (Rc != SQLITE_OK) {
    std::string Message = "cannot open " + Path + ": ";
    Message += Db_ != nullptr ? sqlite3_errmsg(Db_) : sqlite3_errstr(Rc);
    sqlite3_close(Db_);
    Db_ = nullptr;
    throw TStoreError(Message);
  }
}

TDatabase::~TDatabase() {
  sqlite3_close_v2(Db_);
}

void TDatabase::Exec(const char* Sql) {
  if (sqlite3_exec(Db_, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    Fail(Sql);
  }
}

void TDatabase::Fail(std::string_view What) {
  std::string Message(What);
  Message += ": ";
  Message += sqlite3_errmsg(Db_);
  const int Code = sqlite3_errcode(Db_) & 0xff;
  // A journal that cannot grow fails as SQLITE_FULL; a sync or truncate on a full disk
  // only as an I/O error that carries ENOSPC.
  if (Code == SQLITE_FULL || (Code == SQLITE_IOERR && sqlite3_system_errno(Db_) == ENOSPC)) {
    throw TStoreError(Message, TStoreError::EKind::DiskFull);
  }
  if (Code == SQLITE_CORRUPT || Code == SQLITE_NOTADB) {
    if (!Damaged_ && !DamageMarker_.empty()) {
      TUniqueFd Marker(::open(DamageMarker_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      Damaged_ = true;
    }
    throw TStoreError(Message, TStoreError::EKind::Damaged);
  }
  throw TStoreError(Message);
}

std::int64_t TDatabase::Changes() const {
  return sqlite3_changes64(Db_);
}

bool TDatabase::InTransaction() const {
  return sqlite3_get_autocommit(Db_) == 0;
}

void TDatabase::BeginRead() {
  if (!InTransaction()) {
    Exec("BEGIN");
  }
}

std::uint32_t TDatabase::DataVersion() {
  BeginRead();
  // Reading the header takes the read lock, which is when SQLite sees another program's commit.
  Exec("PRAGMA schema_version;");
  unsigned int Version = 0;
  if (sqlite3_file_control(Db_, "main", SQLITE_FCNTL_DATA_VERSION, &Version) != SQLITE_OK) {
    Fail("data version");
  }
  return Version;
}

void TDatabase::EndTransaction() noexcept {
  // ROLLBACK ends the transaction on the connection even when undoing it on disk fails;
  // the journal left behind is then undone by the next one to open the file.
  if (InTransaction()) {
    sqlite3_exec(Db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

TTransaction::TTransaction(TDatabase& Db, TBegin Begin) : Db_(Db) {
  if (Db_.IsDamaged()) {
    throw TStoreError("the library file is damaged; it is repaired at the next start", TStoreError::EKind::Damaged);
  }
  if (Db_.WriteOpen_) {
    throw TStoreError("a write was begun while another is open on the same connection");
  }
  Db_.EndTransaction();
  Db_.Exec(Begin == TBegin::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  Db_.WriteOpen_ = true;
}

TTransaction::~TTransaction() {
  if (!Committed_) {
    Db_.EndTransaction();
    Db_.WriteOpen_ = false;
  }
}

void TTransaction::Commit() {
  if (Committed_) {
    throw TStoreError("a write was committed twice");
  }
  Db_.Exec("COMMIT");
  Committed_ = true;
  Db_.WriteOpen_ = false;
}

TStatement::TStatement(TDatabase& Db, std::string_view Sql) : Db_(Db) {
  if (sqlite3_prepare_v2(Db.Handle(), Sql.data(), static_cast<int>(Sql.size()), &Stmt_, nullptr) != SQLITE_OK) {
    Db_.Fail("prepare");
  }
}

TStatement::~TStatement() {
  sqlite3_finalize(Stmt_);
}

int TStatement::ParameterIndex(const char* Name) const {
  const int Index = sqlite3_bind_parameter_index(Stmt_, Name);
  if (Index == 0) {
    throw TStoreError(std::string("no parameter ") + Name);
  }
  return Index;
}

TStatement& TStatement::Bind(const char* Name, std::string_view Value) {
  // A non-null pointer even for empty text: empty text is stored as text, never NULL.
  const char* Data = Value.empty() ? "" : Value.data();
  if (sqlite3_bind_text64(Stmt_, ParameterIndex(Name), Data, Value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    Db_.Fail("bind");
  }
  return *this;
}

TStatement& TStatement::Bind(const char* Name, std::int64_t Value) {
  if (sqlite3_bind_int64(Stmt_, ParameterIndex(Name), Value) != SQLITE_OK) {
    Db_.Fail("bind");
  }
  return *this;
}

bool TStatement::Step() {
  switch (sqlite3_step(Stmt_)) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      Db_.Fail("step");
  }
}

int TStatement::Column(const char* Name) const {
  const int Count = sqlite3_column_count(Stmt_);
  for (int I = 0; I < Count; ++I) {
    if (std::strcmp(sqlite3_column_name(Stmt_, I), Name) == 0) {
      return I;
    }
  }
  throw TStoreError(std::string("no column ") + Name);
}

std::string TStatement::Text(const char* Name) const {
  return Text(Column(Name));
}

std::int32_t TStatement::Int(const char* Name) const {
  return Int(Column(Name));
}

std::string TStatement::Text(int Column) const {
  const auto* Data = reinterpret_cast<const char*>(sqlite3_column_text(Stmt_, Column));
  const int Size = sqlite3_column_bytes(Stmt_, Column);
  return Data == nullptr ? std::string() : std::string(Data, static_cast<size_t>(Size));
}

std::int32_t TStatement::Int(int Column) const {
  return sqlite3_column_int(Stmt_, Column);
}

std::int64_t TStatement::Int64(int Column) const {
  return sqlite3_column_int64(Stmt_, Column);
}

bool TStatement::IsNull(int Column) const {
  return sqlite3_column_type(Stmt_, Column) == SQLITE_NULL;
}

TOnlineCopy::TOnlineCopy(TDatabase& Source, const std::string& TargetPath) : Target_(TargetPath) {
  Backup_ = sqlite3_backup_init(Target_.Handle(), "main", Source.Handle(), "main");
  if (Backup_ == nullptr) {
    Target_.Fail("backup");
  }
}

TOnlineCopy::~TOnlineCopy() {
  sqlite3_backup_finish(Backup_);
}

bool TOnlineCopy::Step(int Pages) {
  switch (sqlite3_backup_step(Backup_, Pages)) {
    case SQLITE_DONE:
      return true;
    case SQLITE_OK:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return false;
    default:
      Target_.Fail("backup step");
  }
}

std::string FileUri(std::string_view Path, std::string_view Query) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Uri = "file:";
  for (const char C : Path) {
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte == '%' || Byte == '?' || Byte == '#' || Byte <= 0x20 || Byte >= 0x7f) {
      Uri += '%';
      Uri += Hex[Byte >> 4];
      Uri += Hex[Byte & 0xf];
    } else {
      Uri += C;
    }
  }
  if (!Query.empty()) {
    Uri += '?';
    Uri += Query;
  }
  return Uri;
}

} // namespace NVelmora
