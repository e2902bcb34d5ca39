#pragma once

#include <map>
#include <memory>
#include <string>

struct sqlite3_vfs;

namespace NVelmora::NTest {

// A SQLite VFS over the ordinary one that keeps the disk's promises and no more: a write or a
// truncate reaches the platter when its file is synced, and a file's name (its creation or
// its deletion) when its folder is, which SQLite does on a journal's first sync and in a
// delete it asks to be made durable. At the chosen sync the power goes: that sync and every
// later call fail, and what was not synced by then is what a power cut loses. While it is
// installed it is SQLite's default VFS, so the store's own code runs over it unchanged.
class TPowerCutVfs {
public:
  // CutAt: the sync (counted from 1) at which the power goes; 0 for never.
  explicit TPowerCutVfs(int CutAt);
  // Puts the ordinary VFS back as the default. Every connection over this one must be closed.
  ~TPowerCutVfs();
  TPowerCutVfs(const TPowerCutVfs&) = delete;
  TPowerCutVfs& operator=(const TPowerCutVfs&) = delete;

  int Syncs() const { return Syncs_; }
  bool PowerIsOff() const { return PowerOff_; }
  // Writes into Folder (ending in "/") the files as a machine would find them after the cut:
  // each name that reached the disk, with its content as last synced.
  void WriteWhatSurvived(const std::string& Folder) const;

  // The VFS's state, kept per file as the disk knows it. Public for the VFS's functions.
  struct TNode {
    std::string Synced;
  };
  bool Sync(std::string_view Why);  // a sync point: false once the power is off
  void OpenedFile(const std::string& Path, bool Created);
  std::shared_ptr<TNode> NodeOf(const std::string& Path);
  void Deleted(const std::string& Path);
  void SyncFolder();

  sqlite3_vfs* Real;

private:
  std::unique_ptr<sqlite3_vfs> Vfs_;
  int CutAt_;
  int Syncs_ = 0;
  bool PowerOff_ = false;
  std::map<std::string, std::shared_ptr<TNode>> Names_;    // as the program sees the folder
  std::map<std::string, std::shared_ptr<TNode>> Durable_;  // as the disk has it
};

} // namespace NVelmora::NTest
