#include "store/library_file.h"

#include "platform/files.h"
#include "platform/unique_fd.h"
#include "store/local_time.h"
#include "store/rows.h"
#include "store/sqlite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace NVelmora {
namespace {

constexpr std::string_view SqliteMagic("SQLite format 3\0", 16);
constexpr std::string_view CopyPrefix = "velmora-";
constexpr std::string_view CopySuffix = ".sqlite3";

// The tables a repair carries over, with the columns it copies. Each has rowids, which are
// the ids of the saved jobs and notes.
struct TTable {
  const char* Name;
  std::string Columns;
  bool Counted;  // a user's item: counted in the report, and brought back from a daily copy
};
const TTable Tables[] = {
    {"kv_store", "k, v", false},
    {"saved_jobs", SavedJobColumnList(), true},
    {"offline_notes", "id, title, body, created_at", true},
};

// How many reads of rows a damaged table may fail before the rest of it is given up: far
// more than a few bad pages cost, and few enough that a file no row can be read from is
// over in milliseconds.
constexpr int FailedReadBudget = 4096;

struct TRange {
  std::int64_t Lo;
  std::int64_t Hi;
};

bool Exists(const std::string& Path) {
  struct stat Info {};
  return ::lstat(Path.c_str(), &Info) == 0;
}

void MoveFile(const std::string& From, const std::string& To) {
  if (::rename(From.c_str(), To.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot move " + From + " to " + To);
  }
}

// False when SQLite finds the file damaged; other failures (a folder in its place, a lock
// held past the busy timeout) are thrown, since a repair would not mend them.
bool PassesQuickCheck(const std::string& Path) {
  TDatabase Db(Path);
  Db.Exec("PRAGMA busy_timeout=5000;");
  try {
    TStatement Check(Db, "PRAGMA quick_check;");
    return Check.Step() && Check.Text(0) == "ok" && !Check.Step();
  } catch (const TStoreError& Error) {
    if (Error.Kind() == TStoreError::EKind::Damaged) {
      return false;
    }
    throw;
  }
}

// The first free name for the damaged copy: the local date and time, then a number.
std::string DamagedCopyName(const std::string& DataDir, std::time_t Now) {
  const std::string Stamped = std::string(DamagedCopyPrefix) + LocalTimeText(Now, "%Y%m%d-%H%M%S");
  std::string Name = Stamped;
  for (int Number = 2; Exists(DataDir + Name) || Exists(DataDir + Name + "-journal"); ++Number) {
    Name = Stamped + "-" + std::to_string(Number);
  }
  return Name;
}

// A file whose first 16 bytes alone are damaged is whole but for SQLite's fixed magic text:
// a scratch copy with the text restored can be read. Gives the scratch copy's path, or empty
// when the header is not otherwise plausible.
std::string ScratchWithMagicRestored(const std::string& Path) {
  TUniqueFd In(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  unsigned char Header[100];
  if (!In || ::pread(In.Get(), Header, sizeof Header, 0) != static_cast<ssize_t>(sizeof Header) ||
      std::memcmp(Header, SqliteMagic.data(), SqliteMagic.size()) == 0) {
    return {};
  }
  const unsigned PageSize = (Header[16] << 8) | Header[17];
  const bool PlausiblePage = PageSize == 1 || (PageSize >= 512 && (PageSize & (PageSize - 1)) == 0);
  if (!PlausiblePage || Header[21] != 64 || Header[22] != 32 || Header[23] != 32) {
    return {};
  }
  const std::string Scratch = Path + ".scratch";
  TUniqueFd Out(::open(Scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!Out) {
    return {};
  }
  char Buffer[1 << 16];
  for (off_t At = 0;;) {
    const ssize_t Got = ::pread(In.Get(), Buffer, sizeof Buffer, At);
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got <= 0) {
      break;
    }
    if (At == 0) {
      std::memcpy(Buffer, SqliteMagic.data(), SqliteMagic.size());
    }
    if (::pwrite(Out.Get(), Buffer, static_cast<std::size_t>(Got), At) != Got) {
      ::unlink(Scratch.c_str());
      return {};
    }
    At += Got;
  }
  return Scratch;
}

std::optional<std::int64_t> ReadNumber(TDatabase& Db, const std::string& Sql, const char* Table) {
  try {
    TStatement Read(Db, Sql);
    if (Sql.find(":n") != std::string::npos) {
      Read.Bind(":n", std::string_view(Table));
    }
    if (Read.Step() && !Read.IsNull(0)) {
      return Read.Int64(0);
    }
  } catch (const TStoreError& Error) {
    if (Error.Kind() == TStoreError::EKind::DiskFull) {
      throw;
    }
  }
  return std::nullopt;
}

// Copies one table's rows from the attached schema From into main, range by range: a range
// that cannot be read is halved, down to single rows, so that only the rows SQLite cannot
// read stay behind. Those rowids are kept, for a daily copy to fill.
class TSalvage {
public:
  TSalvage(TDatabase& Db, const TTable& Table, const char* From)
      : Db_(Db),
        Copy_(std::string("INSERT OR IGNORE INTO main.") + Table.Name + "(" + Table.Columns + ") SELECT " +
              Table.Columns + " FROM " + From + "." + Table.Name + " WHERE rowid BETWEEN :lo AND :hi;") {}

  void Run(std::int64_t Lo, std::int64_t Hi) {
    std::vector<TRange> Pending = {{Lo, Hi}};
    while (!Pending.empty()) {
      const TRange Range = Pending.back();
      Pending.pop_back();
      if (TryCopy(Range)) {
        continue;
      }
      if (Range.Lo == Range.Hi || --Budget_ <= 0) {
        Lost.push_back(Range);
        continue;
      }
      // The lower half goes last onto the stack, so rows are taken in rising order.
      const std::int64_t Mid = Range.Lo + (Range.Hi - Range.Lo) / 2;
      Pending.push_back({Mid + 1, Range.Hi});
      Pending.push_back({Range.Lo, Mid});
    }
  }

  std::vector<TRange> Lost;

private:
  bool TryCopy(const TRange& Range) {
    try {
      TStatement Copy(Db_, Copy_);
      Copy.Bind(":lo", Range.Lo).Bind(":hi", Range.Hi).Step();
      return true;
    } catch (const TStoreError& Error) {
      // A full disk ends the repair: a half-made library must not take the damaged one's place.
      if (Error.Kind() == TStoreError::EKind::DiskFull) {
        throw;
      }
      return false;
    }
  }

  TDatabase& Db_;
  std::string Copy_;
  int Budget_ = FailedReadBudget;
};

void RaiseSequence(TDatabase& Db, const char* Table, std::int64_t Seq) {
  TStatement Raise(Db, "UPDATE main.sqlite_sequence SET seq = max(seq, :s) WHERE name = :n;");
  Raise.Bind(":s", Seq).Bind(":n", std::string_view(Table)).Step();
  if (Db.Changes() == 0) {
    TStatement Insert(Db, "INSERT INTO main.sqlite_sequence(name, seq) VALUES(:n, :s);");
    Insert.Bind(":n", std::string_view(Table)).Bind(":s", Seq).Step();
  }
}

std::int32_t CountRows(TDatabase& Db, const char* Table) {
  TStatement Count(Db, std::string("SELECT count(*) FROM main.") + Table + ";");
  Count.Step();
  return Count.Int(0);
}

// Attaches the newest daily copy that passes its quick check as "copy"; false when none does.
bool AttachNewestSoundCopy(TDatabase& Db, const std::string& DataDir) {
  for (const std::string& Name : DailyCopies(DataDir)) {
    try {
      TStatement Attach(Db, "ATTACH :uri AS copy;");
      Attach.Bind(":uri", FileUri(DataDir + std::string(CopiesFolder) + Name, "immutable=1")).Step();
    } catch (const TStoreError&) {
      continue;
    }
    bool Sound = false;
    try {
      TStatement Check(Db, "PRAGMA copy.quick_check;");
      Sound = Check.Step() && Check.Text(0) == "ok";
    } catch (const TStoreError&) {
    }
    if (Sound) {
      return true;
    }
    Db.Exec("DETACH copy;");
  }
  return false;
}

// Builds the new library at Path from the damaged file Source (read only, never written).
// Each copy is a transaction of its own: SQLite ends the whole transaction when a read of
// the damaged file fails in it. The file is synced once, at the end.
TLibraryRepair Salvage(const std::string& Path, const std::string& Source, const std::string& DataDir) {
  TLibraryRepair Report;
  TDatabase Db(Path, /*Uris=*/true);
  CreateLibrarySchema(Db);
  Db.Exec("PRAGMA journal_mode=MEMORY;");
  Db.Exec("PRAGMA synchronous=OFF;");
  // Lets SQLite read a file shorter than its header says, as a cut-off copy is: the pages
  // that are there can still be read.
  Db.Exec("PRAGMA writable_schema=ON;");
  bool Readable = true;
  try {
    TStatement Attach(Db, "ATTACH :uri AS damaged;");
    Attach.Bind(":uri", FileUri(Source, "immutable=1")).Step();
    TStatement Schema(Db, "SELECT count(*) FROM damaged.sqlite_master;");
    Schema.Step();
  } catch (const TStoreError& Error) {
    if (Error.Kind() == TStoreError::EKind::DiskFull) {
      throw;
    }
    Readable = false;
  }
  const bool HaveCopy = AttachNewestSoundCopy(Db, DataDir);

  for (const TTable& Table : Tables) {
    std::vector<TRange> Lost;
    std::int64_t Seq = 0;
    bool TableReadable = Readable;
    if (TableReadable) {
      try {
        TStatement Probe(Db, std::string("SELECT 1 FROM damaged.") + Table.Name + " LIMIT 0;");
        Probe.Step();
      } catch (const TStoreError&) {
        TableReadable = false;
      }
    }
    if (TableReadable) {
      const std::string Name = Table.Name;
      const auto Min = ReadNumber(Db, "SELECT min(rowid) FROM damaged." + Name + ";", Table.Name);
      const auto Max = ReadNumber(Db, "SELECT max(rowid) FROM damaged." + Name + ";", Table.Name);
      Seq = ReadNumber(Db, "SELECT seq FROM damaged.sqlite_sequence WHERE name = :n;", Table.Name).value_or(0);
      const std::int64_t Lo = std::min<std::int64_t>(Min.value_or(1), 1);
      const std::int64_t Hi = Max ? std::max(*Max, Seq) : (Seq > 0 ? Seq : std::numeric_limits<std::int64_t>::max());
      TSalvage Copy(Db, Table, "damaged");
      Copy.Run(Lo, Hi);
      Lost = std::move(Copy.Lost);
    } else {
      Lost.push_back({1, std::numeric_limits<std::int64_t>::max()});
    }
    if (!Table.Counted) {
      continue;
    }
    const std::int32_t Carried = CountRows(Db, Table.Name);
    if (HaveCopy) {
      const std::string Fill = std::string("INSERT OR IGNORE INTO main.") + Table.Name + "(" + Table.Columns +
                               ") SELECT " + Table.Columns + " FROM copy." + Table.Name +
                               " WHERE rowid BETWEEN :lo AND :hi;";
      for (const TRange& Range : Lost) {
        TStatement Restore(Db, Fill);
        Restore.Bind(":lo", Range.Lo).Bind(":hi", Range.Hi).Step();
      }
      Report.FromBackup += CountRows(Db, Table.Name) - Carried;
      Seq = std::max(Seq, ReadNumber(Db, "SELECT seq FROM copy.sqlite_sequence WHERE name = :n;", Table.Name)
                              .value_or(0));
    }
    // Ids are never given twice: the sequence goes on from the highest the library ever gave.
    if (Seq > 0) {
      RaiseSequence(Db, Table.Name, Seq);
    }
    (std::string_view(Table.Name) == "saved_jobs" ? Report.SavedJobs : Report.OfflineNotes) = Carried;
  }
  return Report;
}

} // namespace

void CreateLibrarySchema(TDatabase& Db) {
  // Deferred: on a file that has the tables these statements only read, so another
  // program's write lock does not keep the engine from starting.
  TTransaction Schema(Db, TTransaction::TBegin::Deferred);
  Db.Exec("CREATE TABLE IF NOT EXISTS kv_store (  k TEXT PRIMARY KEY,  v TEXT NOT NULL);");
  std::string SavedJobs = "CREATE TABLE IF NOT EXISTS saved_jobs (  id INTEGER PRIMARY KEY AUTOINCREMENT";
  for (const TSavedJobColumn& Column : SavedJobColumns) {
    SavedJobs.append(",  ").append(Column.Name).append(" ").append(Column.Declaration);
  }
  Db.Exec((SavedJobs + ");").c_str());
  Db.Exec(
      "CREATE TABLE IF NOT EXISTS offline_notes (  id INTEGER PRIMARY KEY AUTOINCREMENT,  title TEXT NOT NULL,  "
      "body TEXT NOT NULL DEFAULT '',  created_at TEXT NOT NULL);");
  Schema.Commit();
}

void ApplyLibrarySettings(TDatabase& Db) {
  Db.Exec("PRAGMA busy_timeout=5000;");
  // In the rollback journal's mode, FULL syncs the journal and the file but not the folder
  // once the journal is deleted: after a power cut the journal could come back and undo a
  // commit already answered. EXTRA syncs the folder too.
  Db.Exec("PRAGMA synchronous=EXTRA;");
}

std::optional<TLibraryRepair> RepairLibraryIfDamaged(const std::string& DataDir, std::time_t Now) {
  const std::string Path = DataDir + std::string(LibraryFileName);
  const std::string Marker = Path + std::string(DamageMarkerSuffix);
  struct stat Info {};
  if (::stat(Path.c_str(), &Info) != 0 && errno == ENOENT) {
    ::unlink(Marker.c_str());
    return std::nullopt;
  }
  if (!Exists(Marker) && PassesQuickCheck(Path)) {
    return std::nullopt;
  }

  // The new library is made whole under another name first: should that fail, the damaged
  // file is still where it was, for the next start to try again.
  const std::string Building = Path + ".repair";
  ::unlink(Building.c_str());
  ::unlink((Building + "-journal").c_str());
  const std::string Scratch = ScratchWithMagicRestored(Path);
  TLibraryRepair Report;
  try {
    Report = Salvage(Building, Scratch.empty() ? Path : Scratch, DataDir);
    if (!SyncPath(Building)) {
      throw std::system_error(errno, std::generic_category(), "cannot sync " + Building);
    }
  } catch (...) {
    if (!Scratch.empty()) {
      ::unlink(Scratch.c_str());
    }
    ::unlink(Building.c_str());
    throw;
  }
  if (!Scratch.empty()) {
    ::unlink(Scratch.c_str());
  }

  Report.DamagedCopy = DamagedCopyName(DataDir, Now);
  MoveFile(Path, DataDir + Report.DamagedCopy);
  // A journal left beside the new file would be played back into it: it goes with the copy.
  if (Exists(Path + "-journal")) {
    MoveFile(Path + "-journal", DataDir + Report.DamagedCopy + "-journal");
  }
  MoveFile(Building, Path);
  // The new library is in place; should the folder not sync, the next start finds one or the other.
  SyncPath(DataDir);
  ::unlink(Marker.c_str());
  return Report;
}

std::string DailyCopyName(std::time_t Now) {
  return std::string(CopyPrefix) + LocalTimeText(Now, "%Y%m%d") + std::string(CopySuffix);
}

std::vector<std::string> DailyCopies(const std::string& DataDir) {
  std::vector<std::string> Names;
  for (std::string& Name : FolderEntries(DataDir + std::string(CopiesFolder))) {
    // velmora-, eight digits, .sqlite3
    if (Name.size() == CopyPrefix.size() + 8 + CopySuffix.size() && Name.starts_with(CopyPrefix) &&
        Name.ends_with(CopySuffix) &&
        std::all_of(Name.begin() + CopyPrefix.size(), Name.begin() + CopyPrefix.size() + 8,
                    [](char C) { return C >= '0' && C <= '9'; })) {
      Names.push_back(std::move(Name));
    }
  }
  std::sort(Names.rbegin(), Names.rend());
  return Names;
}

} // namespace NVelmora
