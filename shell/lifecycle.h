#pragma once

#include <string>

namespace NVelmora {

// Sets WEBKIT_DISABLE_DMABUF_RENDERER=1 unless it is set at all, and makes the
// application directory the working directory.
void PrepareEnvironment();

// Where the program keeps its data, ending in "/": "data/" in the application folder,
// unless that folder is missing and cannot be made there because the application folder is
// not writable (permission denied, a read-only file system); then "velmora/" in the user's
// data folder, $XDG_DATA_HOME when it is absolute, else ~/.local/share. The folder chosen
// is created private when missing. An existing data/ beside the program always wins.
std::string DataDirectory(const std::string& AppDir, const char* XdgDataHome, const char* Home);

// Run at start, under the folder's lock: makes the data folder 0700 and the library 0600 where
// this user owns them and they are open to others, and removes the request files of older
// versions and the scratch files of an interrupted repair.
void TidyDataFolder(const std::string& DataDir);

// The program's main sequence: data directory, engine, interface, stop. Gives the exit
// status of a normal end; errors pass out to the caller once the engine has been stopped.
int RunMain();

// Makes sure descriptors 0, 1 and 2 are open, so that no file the program opens (the
// database, say) can take the number of a closed standard stream and receive its output.
// A stream that was closed stays unusable: writes to it still fail.
void ReserveStandardStreams();

} // namespace NVelmora
