/*
 * Takes dated copies of the library database, one a day, on a thread of their own. TakeDailyCopy
 * reads SQLite's change counter under a store group and stops when the newest copy is for this day
 * or a later one, or was taken at the same counter. Otherwise it copies the database a few pages
 * at a time into a ".part" file, stamps the counter into the copy's user_version, syncs it,
 * renames it into place and deletes copies past KeptCopies. TDailyCopies runs that check once
 * after FirstCheck and then every CheckInterval, until its destructor stops it.
 */
#include "engine/daily_copies.h"

#include "engine/uapi.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "store/library_file.h"
#include "store/sqlite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

namespace NVelmora {
namespace {

constexpr auto CheckInterval = std::chrono::hours(1);
// Between two steps the store is let go this long, so that waiting requests get it first.
constexpr auto StepPause = std::chrono::milliseconds(1);

// SQLite's file change counter, which every commit to the file moves, by this program or
// another. Read under a store group, whose read lock keeps any writer from changing it meanwhile.
std::int64_t ChangeCounter(TStoreGroup& Store, const std::string& DataDir) {
  Store.StoreVersion();
  TUniqueFd File(::open((DataDir + std::string(LibraryFileName)).c_str(), O_RDONLY | O_CLOEXEC));
  unsigned char Bytes[4] = {};
  // Bytes 24 to 27 of the SQLite header hold the counter, big-endian. A file that cannot be opened
  // or is too short gives -1.
  if (!File || ::pread(File.Get(), Bytes, sizeof Bytes, 24) != static_cast<ssize_t>(sizeof Bytes)) {
    return -1;
  }
  // Bytes[0] is widened first because 0x80 shifted by 24 does not fit an int. Bytes 00 00 01 02
  // give 258.
  return (std::int64_t{Bytes[0]} << 24) | (Bytes[1] << 16) | (Bytes[2] << 8) | Bytes[3];
}

// The change counter a copy was taken at, kept in the copy's user_version.
std::int64_t CopiedCounter(const std::string& Path) {
  try {
    TDatabase Copy(FileUri(Path, "mode=ro"), /*Uris=*/true);
    TStatement Read(Copy, "PRAGMA user_version;");
    return Read.Step() ? Read.Int64(0) : -1;
  } catch (const TStoreError&) {
    return -1;
  }
}

// Uses errno from the failed sync, so the caller's catch can remove the part file and rethrow.
void SyncOrThrow(const std::string& Path) {
  if (!SyncPath(Path)) {
    throw std::system_error(errno, std::generic_category(), "cannot sync " + Path);
  }
}

// Only names with the "velmora-" prefix and a part or part-journal ending are removed, so other
// files in the folder stay.
void RemoveUnfinishedCopies(const std::string& Folder) {
  for (const std::string& Name : FolderEntries(Folder)) {
    if (Name.starts_with("velmora-") && (Name.ends_with(".sqlite3.part") || Name.ends_with(".sqlite3.part-journal"))) {
      ::unlink((Folder + Name).c_str());
    }
  }
}

} // namespace

bool TakeDailyCopy(TVelmoraApiServer& Engine, std::time_t Now, const std::function<void()>& BetweenSteps) {
  const std::string Folder = Engine.DataDir + std::string(CopiesFolder);
  if (!EnsureDirectory(Folder, 0700)) {
    throw std::system_error(errno, std::generic_category(), "cannot make " + Folder);
  }
  const std::string Name = DailyCopyName(Now);
  std::int64_t Counter = 0;
  {
    TStoreGroup Store(Engine.Store());
    Counter = ChangeCounter(Store, Engine.DataDir);
  }
  const std::vector<std::string> Copies = DailyCopies(Engine.DataDir);
  // Names compare as text, so a newest copy named for today or later stops here. So does an
  // unchanged library: its counter equals the stamp.
  if (!Copies.empty() && (Copies.front() >= Name || CopiedCounter(Folder + Copies.front()) == Counter)) {
    return false;
  }

  // A copy under way when the program was killed is left unfinished; it is never a copy.
  RemoveUnfinishedCopies(Folder);
  // The copy carries this name until it is complete, so an interrupted copy never looks finished.
  const std::string Building = Folder + Name + ".part";
  std::optional<TOnlineCopy> Copy;
  try {
    {
      TStoreGroup Store(Engine.Store());
      Copy.emplace(Store.Database(), Building);
    }
    // Each step takes its own store group, so waiting requests get the store between steps, after
    // the StepPause sleep.
    for (bool Done = false; !Done;) {
      {
        TStoreGroup Store(Engine.Store());
        Done = Copy->Step(PagesPerStep);
        if (Done) {
          // Read again under the same group as the last step, so the stamp matches the state the
          // copy ended with, even if writes landed between steps.
          Counter = ChangeCounter(Store, Engine.DataDir);
        }
      }
      if (!Done) {
        if (BetweenSteps) {
          BetweenSteps();
        }
        std::this_thread::sleep_for(StepPause);
      }
    }
    Copy->Target().Exec(("PRAGMA user_version=" + std::to_string(Counter) + ";").c_str());
    {
      TStoreGroup Store(Engine.Store());
      // The copy is closed while the store is held, because closing it still touches the source
      // database.
      Copy.reset();
    }
    SyncOrThrow(Building);
    if (::rename(Building.c_str(), (Folder + Name).c_str()) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot name " + Folder + Name);
    }
    // Syncing the folder makes the rename itself durable. After a crash there is either the part
    // file or the finished copy.
    SyncOrThrow(Folder);
  } catch (...) {
    // On any failure the copy is closed under the store, the part file and its journal are
    // removed, and the error goes on to the caller.
    if (Copy) {
      TStoreGroup Store(Engine.Store());
      Copy.reset();
    }
    ::unlink(Building.c_str());
    ::unlink((Building + "-journal").c_str());
    throw;
  }
  const std::vector<std::string> Kept = DailyCopies(Engine.DataDir);
  // The list is newest first. With eight copies, index 7, the oldest, is deleted.
  for (std::size_t I = KeptCopies; I < Kept.size(); ++I) {
    ::unlink((Folder + Kept[I]).c_str());
  }
  return true;
}

// Lock_, Wake_ and Stopping_ are declared before Thread_, so they exist before Run starts.
TDailyCopies::TDailyCopies(TVelmoraApiServer& Engine, std::chrono::milliseconds FirstCheck)
    : Engine_(Engine), Thread_([this, FirstCheck] { Run(FirstCheck); }) {}

TDailyCopies::~TDailyCopies() {
  {
    std::lock_guard Guard(Lock_);
    // Set under the lock, so the stop cannot slip in between Run's predicate check and its sleep.
    Stopping_ = true;
  }
  Wake_.notify_all();
  // Run sees the stop only while it waits, so the join also waits out any copy under way.
  Thread_.join();
}

void TDailyCopies::Run(std::chrono::milliseconds FirstCheck) {
  bool Reported = false;
  std::chrono::steady_clock::duration Wait = FirstCheck;
  for (;;) {
    {
      std::unique_lock Guard(Lock_);
      // The predicate is rechecked on every wake-up. A spurious wake-up neither stops the thread
      // nor takes a copy early.
      if (Wake_.wait_for(Guard, Wait, [this] { return Stopping_; })) {
        return;
      }
    }
    Wait = CheckInterval;
    try {
      TakeDailyCopy(Engine_, std::time(nullptr));
    } catch (const std::exception& Error) {
      // Only the first failure in the thread's life is printed. Later ones stay silent, even after
      // a success in between.
      if (!Reported) {
        std::fprintf(stderr, "velmora: the daily copy of the library could not be written: %s\n", Error.what());
        Reported = true;
      }
    }
  }
}

} // namespace NVelmora
