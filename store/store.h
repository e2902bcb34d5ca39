#pragma once

#include "store/library_file.h"
#include "store/rows.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace NVelmora {

class TDatabase;

// The library: the one connection to the database and the lock that keeps it to one thread
// at a time. It has no store operations of its own: they are members of TStoreGroup, which
// holds the lock, so that a store call made without the lock does not compile.
class TStore {
public:
  // Opens the library in DataDir (ending in "/"), making the folder first and repairing a
  // damaged file (RepairLibraryIfDamaged). Throws TStoreError or std::system_error.
  explicit TStore(const std::string& DataDir);
  ~TStore();
  TStore(const TStore&) = delete;
  TStore& operator=(const TStore&) = delete;

  // What opening did with a damaged library; nothing for a sound or a new one.
  const std::optional<TLibraryRepair>& Repair() const { return Repair_; }

private:
  friend class TStoreGroup;

  void OpenDatabase(const std::string& DataDir);

  std::mutex Lock_;
  std::unique_ptr<TDatabase> Db_;
  std::optional<TLibraryRepair> Repair_;
};

// One group of store calls, and the only door to the store: holds the store's lock for its
// life and, before letting it go, ends the transaction that the group's reads left open, so
// that no lock on the file outlives the group. A write commits before it returns, or rolls
// back and throws TStoreError. Never held across a call to another party (RemoteRequest).
class TStoreGroup {
public:
  explicit TStoreGroup(TStore& Store);
  ~TStoreGroup();
  TStoreGroup(const TStoreGroup&) = delete;
  TStoreGroup& operator=(const TStoreGroup&) = delete;

  std::string KvGet(const std::string& Key, const std::string& Default);
  void KvSet(const std::string& Key, const std::string& Value);
  // Several keys in one transaction: all of them are stored, or none.
  void KvSet(const std::vector<std::pair<std::string, std::string>>& Pairs);
  void KvDelete(const std::string& Key);
  // Several keys in one transaction.
  void KvDelete(const std::vector<std::string>& Keys);
  // Changes whenever anything stored may have changed, through the engine or another
  // program; within one store group it belongs to what the group reads.
  std::uint32_t StoreVersion();

  // The newest ListedJobs saved jobs, newest first.
  std::vector<TSavedJob> SavedJobs();
  // Removes the saved job of Job's trimmed slug, or saves Job (its title trimmed, the slug
  // standing in for a blank one; its id and time of saving are the store's). Gives false,
  // and touches nothing, for a blank slug; Saved tells the new state.
  bool ToggleSavedJob(const TSavedJob& Job, bool& Saved);
  // The service's full answer for a saved job is kept while the job is among the saved jobs
  // listed, and dropped with it. Storing gives false, and stores nothing, for another job.
  bool StoreSavedJobCopy(const std::string& Slug, const std::string& Body, std::int64_t StoredAt);
  // The copy and its time of storing (seconds since the epoch, as text); nothing when none.
  std::optional<std::pair<std::string, std::string>> SavedJobCopy(const std::string& Slug);

  // The newest ListedNotes notes, newest first.
  std::vector<TOfflineNote> OfflineNotes();
  // Gives the new note's id; title and body are stored trimmed.
  std::int32_t AddOfflineNote(std::string_view Title, std::string_view Body);
  void DeleteOfflineNote(std::int32_t Id);

  // The connection itself, for work that no operation above covers (the daily copy's online
  // backup). Use it only while the group lives.
  TDatabase& Database() { return *Store_.Db_; }

private:
  TStore& Store_;
  std::lock_guard<std::mutex> Guard_;
};

// How many saved jobs and notes the library lists; older ones stay stored, unlisted.
inline constexpr std::int64_t ListedJobs = 120;
inline constexpr std::int64_t ListedNotes = 100;

} // namespace NVelmora
