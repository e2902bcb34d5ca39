/*
 * Thin POSIX helpers for the program's files: creating directory chains, finding the executable's
 * folder, syncing to disk, listing a folder and taking a non-blocking exclusive lock. The
 * functions share only the IsDirectory check and TUniqueFd, which closes each descriptor it owns.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

namespace NVelmora {
namespace {

bool IsDirectory(const std::string& Path) {
  struct stat Info {};
  return ::stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

} // namespace

bool EnsureDirectory(const std::string& Path, mode_t LeafMode) {
  // An empty path gives false; an existing directory gives true and keeps its mode.
  if (Path.empty() || IsDirectory(Path)) {
    return !Path.empty();
  }
  std::string_view Trimmed(Path);
  // Trailing slashes go first so that rfind finds the parent: "a/b/" becomes "a/b", parent "a"; a
  // lone "/" is kept.
  while (Trimmed.size() > 1 && Trimmed.back() == '/') {
    Trimmed.remove_suffix(1);
  }
  const size_t Slash = Trimmed.rfind('/');
  if (Slash != std::string_view::npos && Slash > 0) {
    // Parents get 0755 and the result is ignored, since the mkdir below fails anyway when a parent
    // is missing.
    EnsureDirectory(std::string(Trimmed.substr(0, Slash)), 0755);
  }
  // EEXIST is accepted because the path may appear after the first check; the final IsDirectory
  // still refuses a file of that name.
  if (::mkdir(std::string(Trimmed).c_str(), LeafMode) != 0 && errno != EEXIST) {
    return false;
  }
  return IsDirectory(Path);
}

std::string ExecutableDirectory() {
  // realpath resolves every link and "."/".." part of the path the kernel recorded.
  char Resolved[PATH_MAX];
  if (::realpath("/proc/self/exe", Resolved) == nullptr) {
    return "/";
  }
  std::string Dir(Resolved);
  // The trailing slash is kept: "/opt/app/bin" gives "/opt/app/".
  Dir.erase(Dir.rfind('/') + 1);
  return Dir;
}

bool SyncPath(const std::string& Path) {
  const TUniqueFd File(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  return File && ::fsync(File.Get()) == 0;
}

std::vector<std::string> FolderEntries(const std::string& Folder) {
  std::vector<std::string> Names;
  std::unique_ptr<DIR, int (*)(DIR*)> Dir(::opendir(Folder.c_str()), &::closedir);
  if (!Dir) {
    return Names;
  }
  while (const dirent* Entry = ::readdir(Dir.get())) {
    const std::string_view Name = Entry->d_name;
    if (Name != "." && Name != "..") {
      Names.emplace_back(Name);
    }
  }
  return Names;
}

TUniqueFd TryLockFile(const std::string& Path) {
  TUniqueFd File(::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!File) {
    throw std::system_error(errno, std::generic_category(), "cannot open " + Path);
  }
  // EINTR retries; EWOULDBLOCK gives an empty descriptor, which closes the file.
  while (::flock(File.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return {};
    }
    if (errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "cannot lock " + Path);
    }
  }
  return File;
}

} // namespace NVelmora
