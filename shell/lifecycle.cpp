#include "shell/lifecycle.h"

#include "engine/daily_copies.h"
#include "engine/uapi.h"
#include "platform/files.h"
#include "shell/run_modes.h"
#include "shell/single_instance.h"
#include "shell/window_state.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace NVelmora {
namespace {

constexpr std::uint16_t FirstPort = 19029;
// Far longer than binding takes even on a loaded machine; after it the port is read as it is.
constexpr auto ReadinessLimit = std::chrono::seconds(5);
constexpr int WindowWidth = 1340;
constexpr int WindowHeight = 860;
// How long a later launch waits for the running program to answer.
constexpr auto HandOffTime = std::chrono::seconds(2);
constexpr auto HandOffRetry = std::chrono::milliseconds(20);

// "2 s" for two seconds: a time as the reports print it.
std::string SecondsText(std::chrono::steady_clock::duration Time) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%g s", std::chrono::duration<double>(Time).count());
  return Text;
}

} // namespace

void ReserveStandardStreams() {
  for (int Fd = 0; Fd <= 2; ++Fd) {
    if (::fcntl(Fd, F_GETFD) == -1) {
      // Opened for the other direction, so that using the closed stream still fails.
      const int Placeholder = ::open("/dev/null", Fd == 0 ? O_WRONLY : O_RDONLY);
      if (Placeholder >= 0 && Placeholder != Fd) {
        ::close(Placeholder);
      }
    }
  }
}

void PrepareEnvironment() {
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
  const std::string AppDir = ExecutableDirectory();
  if (::chdir(AppDir.c_str()) != 0) {
    // Nothing to report: the program runs on from wherever it was started.
  }
}

std::string DataDirectory(const std::string& AppDir, const char* XdgDataHome, const char* Home) {
  const std::string Beside = AppDir + "data";
  struct stat Info {};
  if (::stat(Beside.c_str(), &Info) == 0 || errno != ENOENT) {
    return Beside + "/";  // a plain file of that name fails later, as before
  }
  // Created private: the database holds the user's bearer token.
  if (::mkdir(Beside.c_str(), 0700) == 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) {
    return Beside + "/";
  }
  std::string Base;
  if (XdgDataHome != nullptr && XdgDataHome[0] == '/') {
    Base = XdgDataHome;
  } else {
    const passwd* Entry = Home != nullptr && Home[0] != '\0' ? nullptr : ::getpwuid(::getuid());
    Base = std::string(Entry != nullptr ? Entry->pw_dir : (Home != nullptr ? Home : "")) + "/.local/share";
  }
  const std::string Own = Base + "/velmora";
  EnsureDirectory(Own, 0700);
  return Own + "/";
}

void TidyDataFolder(const std::string& DataDir) {
  const uid_t Self = ::geteuid();
  // A folder copied or made under a usual umask is open to every local user, and so would be
  // the bearer token in the library. Someone else's folder or file is left as it is.
  const auto MakePrivate = [Self](const std::string& Path, mode_t Private) {
    struct stat Info {};
    if (::lstat(Path.c_str(), &Info) == 0 && Info.st_uid == Self && (Info.st_mode & 077) != 0 &&
        (S_ISDIR(Info.st_mode) || S_ISREG(Info.st_mode))) {
      ::chmod(Path.c_str(), Private);
    }
  };
  MakePrivate(DataDir, 0700);
  for (const char* Suffix : {"", "-journal"}) {
    MakePrivate(DataDir + std::string(LibraryFileName) + Suffix, 0600);
  }
  // Request bodies an older version wrote to files (a sign-in's password among them), and the
  // scratch files of a repair that was cut short. The folder's lock keeps every other
  // program of this folder away, so none of them is in use.
  const std::string Library(LibraryFileName);
  for (const std::string& Name : FolderEntries(DataDir)) {
    const bool RequestFile = Name.starts_with("req_") && Name.ends_with(".tmp");
    const bool RepairScratch = Name == Library + ".repair" || Name == Library + ".repair-journal" ||
                               Name == Library + ".scratch";
    if (RequestFile || RepairScratch) {
      ::unlink((DataDir + Name).c_str());
    }
  }
}

int RunMain() {
  const std::string AppDir = ExecutableDirectory();
  const std::string DataDir = DataDirectory(AppDir, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  const TInstancePaths Paths = InstancePaths(AppDir, DataDir);
  const bool Headless = IsHeadless();

  // A later launch hands over to the program that holds the folder's lock and ends. The lock
  // can come free meanwhile (that program was ending): this launch then runs in its place.
  // The running program may still be starting, so a socket that does not answer yet is asked again.
  TUniqueFd FolderLock;
  const TDeadline HandOffDeadline = std::chrono::steady_clock::now() + HandOffTime;
  const std::string Request = LaunchRequest(Headless, std::getenv("DESKTOP_STARTUP_ID"), RequestedPage());
  while (!(FolderLock = TryLockFile(Paths.Lock))) {
    if (const std::optional<std::string> Reply = AskRunningProgram(Paths.Socket, Request, HandOffDeadline)) {
      FinishHandOff(*Reply);
      return 0;
    }
    if (std::chrono::steady_clock::now() >= HandOffDeadline) {
      throw std::runtime_error("the velmora that holds " + Paths.Lock + " did not answer on " + Paths.Socket +
                               " within " + SecondsText(HandOffTime));
    }
    std::this_thread::sleep_for(HandOffRetry);
  }

  TidyDataFolder(DataDir);
  // However the interface ends, normally or by an exception, freeing the engine stops it: it
  // ends serving, waits for its thread and running requests, then closes the database.
  TVelmoraApiServer Engine(AppDir, FirstPort, DataDir);
  if (const std::optional<TLibraryRepair>& Repair = Engine.Store().Repair()) {
    std::fprintf(stderr,
                 "velmora: the library %s%s was damaged and has been repaired: %d saved jobs and %d notes were carried "
                 "over, %d more came back from the daily copy, and the damaged file is kept as %s\n",
                 DataDir.c_str(), std::string(LibraryFileName).c_str(), Repair->SavedJobs, Repair->OfflineNotes,
                 Repair->FromBackup, Repair->DamagedCopy.c_str());
  }
  Engine.Start();
  if (Engine.WaitForReadiness(ReadinessLimit) == TVelmoraApiServer::EReadiness::NoPort) {
    throw std::runtime_error("no port from " + std::to_string(FirstPort) + " to " + std::to_string(FirstPort + TVelmoraApiServer::Activations - 1) +
                             " could be bound");
  }
  const std::string Url = "http://127.0.0.1:" + std::to_string(Engine.Port.load()) + "/";
  // Its first check comes after the banner and the window's first page; it stops before the engine.
  TDailyCopies Copies(Engine);
  // Later launches find the program from here on; the lock alone keeps them from starting a
  // second engine even when the socket cannot be made.
  std::optional<TInstanceServer> Instance;
  try {
    Instance.emplace(Paths.Socket,
                     [Url, Headless](const std::string& Asked) { return AnswerLaunch(Asked, Url, Headless); });
  } catch (const std::system_error&) {
  }
  LaunchInterface("Velmora", Url, AppDir, DataDir, WindowWidth, WindowHeight,
                  Headless ? TWindowMemory{} : RememberedWindow(Engine));
  return 0;
}

} // namespace NVelmora
