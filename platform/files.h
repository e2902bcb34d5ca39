#pragma once

#include "platform/unique_fd.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace NVelmora {

// Creates Path and any missing parents. Only a directory created here gets LeafMode;
// an existing one is left as it is. False when Path is not a directory afterwards.
bool EnsureDirectory(const std::string& Path, mode_t LeafMode);

// The absolute directory of the running executable, links resolved, ending in "/".
std::string ExecutableDirectory();

// Syncs the file or folder Path to disk; false, with errno set, when it cannot be opened or synced.
bool SyncPath(const std::string& Path);

// The names in Folder, "." and ".." left out; none when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& Folder);

// Opens Path (created with mode 0600 when missing, closed on exec) and takes an exclusive
// advisory lock on it without waiting. Gives the locked descriptor, which holds the lock
// until it is closed or the process ends in any way; an empty one when another open file
// holds the lock. Throws std::system_error when the file cannot be opened or locked.
TUniqueFd TryLockFile(const std::string& Path);

} // namespace NVelmora
