/*
 * Implements the power-cut VFS. Each SQLite file call goes through a TFile wrapper, which forwards
 * it to the ordinary VFS's file stored right after it and fails with an I/O error once the power
 * is off. Every sync is counted through TPowerCutVfs::Sync. A file sync records the file's current
 * content as its node's Synced copy and does not sync the real disk, while a folder sync copies
 * the current name map into the durable one. Open and Delete keep the name map in step with the
 * files SQLite creates and removes, so WriteWhatSurvived can rebuild the folder as the disk would
 * hold it after the cut.
 */
#include "tests/store/power_cut_vfs.h"

#include "tests/support/temp_dir.h"

#include <sqlite3.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace NVelmora::NTest {
namespace {

// One open file: SQLite's base, then the ordinary VFS's file, whose size the ordinary VFS gives.
struct TFile {
  // Must come first, so that a sqlite3_file pointer and a TFile pointer can be cast into each
  // other.
  sqlite3_file Base;
  TPowerCutVfs* Vfs;
  // Shared with the VFS's maps, so a sync through this handle updates the content that both maps
  // point to.
  std::shared_ptr<TPowerCutVfs::TNode> Node;
  bool SyncFolderOnFirstSync;  // a journal made by this open, as the ordinary VFS does it
  // The real file sits right after the TFile in the block SQLite allocates, which is why szOsFile
  // adds the size of TFile.
  sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

TPowerCutVfs* Of(sqlite3_vfs* Vfs) { return static_cast<TPowerCutVfs*>(Vfs->pAppData); }
TFile* Of(sqlite3_file* File) { return reinterpret_cast<TFile*>(File); }

// Reads the whole file through the ordinary VFS; if it cannot get the size or read the file, it
// throws.
std::string ContentOf(sqlite3_file* Real) {
  sqlite3_int64 Size = 0;
  if (Real->pMethods->xFileSize(Real, &Size) != SQLITE_OK) {
    throw std::runtime_error("size");
  }
  std::string Content(static_cast<std::size_t>(Size), '\0');
  if (Size > 0 && Real->pMethods->xRead(Real, Content.data(), static_cast<int>(Size), 0) != SQLITE_OK) {
    throw std::runtime_error("read");
  }
  return Content;
}

// Closes the real file only if it was given methods, then drops this handle's share of the node.
int Close(sqlite3_file* File) {
  TFile* F = Of(File);
  const int Rc = F->Real()->pMethods != nullptr ? F->Real()->pMethods->xClose(F->Real()) : SQLITE_OK;
  F->Node.reset();
  return Rc;
}

int Read(sqlite3_file* File, void* Buffer, int Amount, sqlite3_int64 Offset) {
  TFile* F = Of(File);
  if (F->Vfs->PowerIsOff()) {
    return SQLITE_IOERR_READ;
  }
  return F->Real()->pMethods->xRead(F->Real(), Buffer, Amount, Offset);
}

int Write(sqlite3_file* File, const void* Buffer, int Amount, sqlite3_int64 Offset) {
  TFile* F = Of(File);
  if (F->Vfs->PowerIsOff()) {
    return SQLITE_IOERR_WRITE;
  }
  return F->Real()->pMethods->xWrite(F->Real(), Buffer, Amount, Offset);
}

int Truncate(sqlite3_file* File, sqlite3_int64 Size) {
  TFile* F = Of(File);
  if (F->Vfs->PowerIsOff()) {
    return SQLITE_IOERR_TRUNCATE;
  }
  return F->Real()->pMethods->xTruncate(F->Real(), Size);
}

// The ordinary file is not synced: the model, not the machine's disk, decides what survives.
int Sync(sqlite3_file* File, int) {
  TFile* F = Of(File);
  if (!F->Vfs->Sync("file")) {
    return SQLITE_IOERR_FSYNC;
  }
  F->Node->Synced = ContentOf(F->Real());
  // The first sync of a newly created journal counts as a second sync point, for the folder, and
  // makes the journal's name durable.
  if (F->SyncFolderOnFirstSync) {
    F->SyncFolderOnFirstSync = false;
    if (!F->Vfs->Sync("folder")) {
      return SQLITE_IOERR_DIR_FSYNC;
    }
    F->Vfs->SyncFolder();
  }
  return SQLITE_OK;
}

int FileSize(sqlite3_file* File, sqlite3_int64* Size) {
  return Of(File)->Real()->pMethods->xFileSize(Of(File)->Real(), Size);
}

int Lock(sqlite3_file* File, int Level) {
  TFile* F = Of(File);
  if (F->Vfs->PowerIsOff()) {
    return SQLITE_IOERR_LOCK;
  }
  return F->Real()->pMethods->xLock(F->Real(), Level);
}

// Forwards even after the cut, so SQLite can still release its locks.
int Unlock(sqlite3_file* File, int Level) {
  return Of(File)->Real()->pMethods->xUnlock(Of(File)->Real(), Level);
}

int CheckReservedLock(sqlite3_file* File, int* Out) {
  return Of(File)->Real()->pMethods->xCheckReservedLock(Of(File)->Real(), Out);
}

int FileControl(sqlite3_file* File, int Op, void* Arg) {
  return Of(File)->Real()->pMethods->xFileControl(Of(File)->Real(), Op, Arg);
}

int SectorSize(sqlite3_file* File) {
  return Of(File)->Real()->pMethods->xSectorSize(Of(File)->Real());
}

int DeviceCharacteristics(sqlite3_file* File) {
  return Of(File)->Real()->pMethods->xDeviceCharacteristics(Of(File)->Real());
}

// Version 1: no shared memory and no memory map, which the rollback journal does not use.
const sqlite3_io_methods Methods = {1,         Close,       Read,       Write,   Truncate,
                                    Sync,      FileSize,    Lock,       Unlock,  CheckReservedLock,
                                    FileControl, SectorSize, DeviceCharacteristics, nullptr, nullptr,
                                    nullptr,   nullptr,     nullptr,    nullptr};

// pMethods is cleared first, so an open that fails leaves SQLite nothing to close.
int Open(sqlite3_vfs* Vfs, const char* Name, sqlite3_file* File, int Flags, int* OutFlags) {
  TPowerCutVfs* Self = Of(Vfs);
  TFile* F = Of(File);
  F->Base.pMethods = nullptr;
  if (Self->PowerIsOff()) {
    return SQLITE_IOERR;
  }
  std::memset(F->Real(), 0, static_cast<std::size_t>(Self->Real->szOsFile));
  // Existence is checked before xOpen, because xOpen may create the file.
  int Exists = 0;
  if (Name != nullptr) {
    Self->Real->xAccess(Self->Real, Name, SQLITE_ACCESS_EXISTS, &Exists);
  }
  const int Rc = Self->Real->xOpen(Self->Real, Name, F->Real(), Flags, OutFlags);
  if (Rc != SQLITE_OK) {
    return Rc;
  }
  F->Vfs = Self;
  // SQLite hands over raw memory, so the shared_ptr has to be constructed in place before it is
  // assigned.
  new (&F->Node) std::shared_ptr<TPowerCutVfs::TNode>();
  if (Name != nullptr) {
    Self->OpenedFile(Name, Exists == 0);
    F->Node = Self->NodeOf(Name);
    // A file that was already there and has no synced copy yet takes its present content as what
    // is on disk.
    if (Exists != 0 && F->Node->Synced.empty()) {
      F->Node->Synced = ContentOf(F->Real());
    }
  } else {
    // A nameless file gets a private node that is in no map, so it never survives a cut.
    F->Node = std::make_shared<TPowerCutVfs::TNode>();
  }
  F->SyncFolderOnFirstSync = Exists == 0 && (Flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
  F->Base.pMethods = &Methods;
  return SQLITE_OK;
}

int Delete(sqlite3_vfs* Vfs, const char* Name, int SyncDir) {
  TPowerCutVfs* Self = Of(Vfs);
  if (Self->PowerIsOff()) {
    return SQLITE_IOERR_DELETE;
  }
  // The real delete never asks for a folder sync; the model's folder state decides instead.
  const int Rc = Self->Real->xDelete(Self->Real, Name, 0);
  if (Rc != SQLITE_OK) {
    return Rc;
  }
  // The name leaves the program's view but stays durable until a folder sync, so a cut before that
  // sync brings the file back.
  Self->Deleted(Name);
  if (SyncDir != 0) {
    if (!Self->Sync("folder")) {
      return SQLITE_IOERR_DIR_FSYNC;
    }
    Self->SyncFolder();
  }
  return SQLITE_OK;
}

int Access(sqlite3_vfs* Vfs, const char* Name, int Flags, int* Out) {
  return Of(Vfs)->Real->xAccess(Of(Vfs)->Real, Name, Flags, Out);
}
int FullPathname(sqlite3_vfs* Vfs, const char* Name, int Size, char* Out) {
  return Of(Vfs)->Real->xFullPathname(Of(Vfs)->Real, Name, Size, Out);
}
int Randomness(sqlite3_vfs* Vfs, int Size, char* Out) { return Of(Vfs)->Real->xRandomness(Of(Vfs)->Real, Size, Out); }
int Sleep(sqlite3_vfs* Vfs, int Micros) { return Of(Vfs)->Real->xSleep(Of(Vfs)->Real, Micros); }
int CurrentTime(sqlite3_vfs* Vfs, double* Out) { return Of(Vfs)->Real->xCurrentTime(Of(Vfs)->Real, Out); }
int GetLastError(sqlite3_vfs* Vfs, int Size, char* Out) {
  return Of(Vfs)->Real->xGetLastError(Of(Vfs)->Real, Size, Out);
}
int CurrentTimeInt64(sqlite3_vfs* Vfs, sqlite3_int64* Out) {
  return Of(Vfs)->Real->xCurrentTimeInt64(Of(Vfs)->Real, Out);
}

} // namespace

// Real is whatever default VFS exists at construction; this VFS then replaces it as the default.
TPowerCutVfs::TPowerCutVfs(int CutAt) : Real(sqlite3_vfs_find(nullptr)), Vfs_(new sqlite3_vfs{}), CutAt_(CutAt) {
  sqlite3_vfs& V = *Vfs_;
  // Version 2 is enough to include xCurrentTimeInt64.
  V.iVersion = 2;
  V.szOsFile = static_cast<int>(sizeof(TFile)) + Real->szOsFile;
  V.mxPathname = Real->mxPathname;
  V.zName = "velmora-power-cut";
  // Used by Of to get from the sqlite3_vfs back to this object.
  V.pAppData = this;
  V.xOpen = Open;
  V.xDelete = Delete;
  V.xAccess = Access;
  V.xFullPathname = FullPathname;
  V.xRandomness = Randomness;
  V.xSleep = Sleep;
  V.xCurrentTime = CurrentTime;
  V.xGetLastError = GetLastError;
  V.xCurrentTimeInt64 = CurrentTimeInt64;
  if (sqlite3_vfs_register(Vfs_.get(), /*makeDflt=*/1) != SQLITE_OK) {
    throw std::runtime_error("cannot register the power-cut VFS");
  }
}

TPowerCutVfs::~TPowerCutVfs() {
  sqlite3_vfs_unregister(Vfs_.get());
  // Makes the ordinary VFS the default again.
  sqlite3_vfs_register(Real, /*makeDflt=*/1);
}

// Syncs_ starts at 0 and reaches at least 1 on the first call, so a CutAt of 0 never cuts. Once
// the power is off, further calls are not counted.
bool TPowerCutVfs::Sync(std::string_view) {
  if (PowerOff_) {
    return false;
  }
  if (++Syncs_ == CutAt_) {
    PowerOff_ = true;
    return false;
  }
  return true;
}

void TPowerCutVfs::OpenedFile(const std::string& Path, bool Created) {
  // A created file, or a name seen for the first time, gets a new node; reopening a known name
  // keeps the node it already has.
  if (Created || !Names_.count(Path)) {
    auto Node = std::make_shared<TNode>();
    Names_[Path] = Node;
    // A file that was there before it was first opened here came from outside the model,
    // made by the program before SQLite opened it: it counts as on disk.
    if (!Created) {
      Durable_[Path] = Node;
    }
  }
}

std::shared_ptr<TPowerCutVfs::TNode> TPowerCutVfs::NodeOf(const std::string& Path) {
  // Open calls OpenedFile first, so the name is always present here.
  return Names_.at(Path);
}

void TPowerCutVfs::Deleted(const std::string& Path) {
  Names_.erase(Path);
}

void TPowerCutVfs::SyncFolder() {
  // Copies the whole map: every current name and the node it shares becomes durable, and names
  // deleted since the last folder sync disappear from the durable map.
  Durable_ = Names_;
}

void TPowerCutVfs::WriteWhatSurvived(const std::string& Folder) const {
  for (const auto& [Path, Node] : Durable_) {
    // Keeps only the part after the last '/'. A file that was never synced is written empty.
    WriteFile(Folder + Path.substr(Path.rfind('/') + 1), Node->Synced);
  }
}

} // namespace NVelmora::NTest
