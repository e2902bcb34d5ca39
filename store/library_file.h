#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace NVelmora {

class TDatabase;

// The library's file in the data folder.
inline constexpr std::string_view LibraryFileName = "velmora.sqlite3";
// A damaged library is kept aside under this prefix, its local date and time and, when that
// name is taken, a number.
inline constexpr std::string_view DamagedCopyPrefix = "velmora.sqlite3.damaged-";
// Made beside the library by a connection that met damage while the program ran (see
// TDatabase::WatchForDamage): the next start repairs the file whatever its check says.
inline constexpr std::string_view DamageMarkerSuffix = ".needs-repair";
// The daily copies, in the data folder: backups/velmora-<yyyymmdd>.sqlite3.
inline constexpr std::string_view CopiesFolder = "backups/";

// Creates the three tables where they are missing, in one transaction. Throws TStoreError.
void CreateLibrarySchema(TDatabase& Db);

// The connection's settings for the life of the program: a 5 s wait for another program's
// lock, and commits that are on disk, directory entries included, when they return.
void ApplyLibrarySettings(TDatabase& Db);

// What a start did with a damaged library.
struct TLibraryRepair {
  std::string DamagedCopy;  // its file name in the data folder
  std::int32_t SavedJobs = 0;      // carried over from the damaged file
  std::int32_t OfflineNotes = 0;
  std::int32_t FromBackup = 0;     // notes and saved jobs brought back from the newest daily copy
};

// Checks the library in DataDir (ending in "/"): it is damaged when SQLite finds it not a
// database or corrupt, when its quick check is not "ok", or when the damage marker is there.
// A damaged library is replaced by a new one holding every row SQLite can still read from it,
// ids and sequences kept, plus the notes and saved jobs its unreadable parts held as far as
// the newest sound daily copy has them; the damaged file (and its journal) is kept aside
// unchanged. Gives what was done, or nothing for a sound or missing library. Throws
// TStoreError or std::system_error when the file can be neither opened nor moved aside.
std::optional<TLibraryRepair> RepairLibraryIfDamaged(const std::string& DataDir, std::time_t Now);

// The name of the daily copy for the local day of Now: "velmora-<yyyymmdd>.sqlite3".
std::string DailyCopyName(std::time_t Now);

// The newest daily copies in DataDir's copies folder, newest first: their file names.
std::vector<std::string> DailyCopies(const std::string& DataDir);

} // namespace NVelmora
