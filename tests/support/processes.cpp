/*
 * Starts child processes with posix_spawn, with redirected standard streams and, optionally, a
 * process group of their own. TSpawnedProcess reaps its child with waitpid and caches the decoded
 * status, so later waits and signals know the child is gone. RunTool spawns a tool with its output
 * on a pipe and reads it until the tool closes it or a deadline passes. CountChildren and
 * AnyProcessMentions scan the numeric entries of /proc, reading each process's state and parent
 * from its stat file.
 */
#include "tests/support/processes.h"

#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace NVelmora::NTest {
namespace {

namespace fs = std::filesystem;

// The exit code for a normal exit, otherwise 128 plus the signal; SIGKILL (9) gives 137.
int DecodeStatus(int Status) {
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

// State and parent from /proc/<pid>/stat; the command name may hold spaces and brackets.
bool ReadStat(const fs::path& Dir, char& State, pid_t& Parent) {
  const std::string Stat = ReadFile((Dir / "stat").string());
  // The last ')' closes the command name even when the name contains one. In "12 (a) b) S 45 ..."
  // the state 'S' is two characters past it and the parent 45 starts four past it.
  const std::size_t Close = Stat.rfind(')');
  if (Close == std::string::npos || Close + 4 >= Stat.size()) {
    return false;
  }
  State = Stat[Close + 2];
  Parent = static_cast<pid_t>(std::atoi(Stat.c_str() + Close + 4));
  return true;
}

template <class TFn>
void ForEachProcess(TFn&& Visit) {
  std::error_code Ignored;
  // The error_code makes an unreadable /proc give no entries instead of throwing; only all-digit
  // names are processes.
  for (const fs::directory_entry& Entry : fs::directory_iterator("/proc", Ignored)) {
    const std::string Name = Entry.path().filename().string();
    if (!Name.empty() && Name.find_first_not_of("0123456789") == std::string::npos) {
      Visit(Entry.path());
    }
  }
}

// Z is a zombie and X a process already dead; neither is running.
bool IsEnded(char State) {
  return State == 'Z' || State == 'X';
}

class TFileActions {
public:
  TFileActions() { ::posix_spawn_file_actions_init(&Actions_); }
  ~TFileActions() { ::posix_spawn_file_actions_destroy(&Actions_); }
  TFileActions(const TFileActions&) = delete;
  TFileActions& operator=(const TFileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &Actions_; }

private:
  posix_spawn_file_actions_t Actions_;
};

class TSpawnAttributes {
public:
  TSpawnAttributes() { ::posix_spawnattr_init(&Attributes_); }
  ~TSpawnAttributes() { ::posix_spawnattr_destroy(&Attributes_); }
  TSpawnAttributes(const TSpawnAttributes&) = delete;
  TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;
  posix_spawnattr_t* Get() { return &Attributes_; }

private:
  posix_spawnattr_t Attributes_;
};

} // namespace

TSpawnedProcess::TSpawnedProcess(const TSpawnOptions& Spawn) : OwnGroup_(Spawn.OwnGroup) {
  if (Spawn.Argv.empty()) {
    throw std::runtime_error("nothing to start");
  }
  TFileActions Actions;
  ::posix_spawn_file_actions_addopen(Actions.Get(), 0, "/dev/null", O_RDONLY, 0);
  // For stdout, OutFile wins over OutFd, which wins over CloseOut; with none of them stdout is
  // inherited.
  if (!Spawn.OutFile.empty()) {
    ::posix_spawn_file_actions_addopen(Actions.Get(), 1, Spawn.OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (Spawn.OutFd >= 0) {
    ::posix_spawn_file_actions_adddup2(Actions.Get(), Spawn.OutFd, 1);
  } else if (Spawn.CloseOut) {
    ::posix_spawn_file_actions_addclose(Actions.Get(), 1);
  }
  // Actions run in the order added, so a stderr dup of fd 1 follows wherever stdout was just sent.
  if (!Spawn.ErrFile.empty()) {
    ::posix_spawn_file_actions_addopen(Actions.Get(), 2, Spawn.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (Spawn.CloseOut) {
    ::posix_spawn_file_actions_addclose(Actions.Get(), 2);
  } else {
    ::posix_spawn_file_actions_adddup2(Actions.Get(), 1, 2);
  }
  for (const auto& [From, To] : Spawn.MoreFds) {
    ::posix_spawn_file_actions_adddup2(Actions.Get(), From, To);
  }
  if (!Spawn.WorkDir.empty()) {
    ::posix_spawn_file_actions_addchdir_np(Actions.Get(), Spawn.WorkDir.c_str());
  }
  TSpawnAttributes Attributes;
  // Group 0 makes the child's pid its group id, so Signal can reach the whole group through -Pid_.
  if (Spawn.OwnGroup) {
    ::posix_spawnattr_setflags(Attributes.Get(), POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(Attributes.Get(), 0);
  }

  // posix_spawn takes non-const char pointers, so it gets copies that must live until the call
  // returns.
  std::vector<std::string> Args = Spawn.Argv;
  std::vector<char*> Argv;
  for (std::string& Arg : Args) {
    Argv.push_back(Arg.data());
  }
  Argv.push_back(nullptr);
  std::vector<std::string> Env = EnvironmentWith(Spawn.Env);
  std::vector<char*> EnvP;
  for (std::string& Item : Env) {
    EnvP.push_back(Item.data());
  }
  EnvP.push_back(nullptr);
  // posix_spawn does no PATH search, so Argv[0] must be a path to the program.
  if (const int Error = ::posix_spawn(&Pid_, Argv[0], Actions.Get(), Attributes.Get(), Argv.data(), EnvP.data())) {
    throw std::runtime_error("cannot start " + Spawn.Argv[0] + ": " + std::strerror(Error));
  }
}

TSpawnedProcess::~TSpawnedProcess() {
  // A child in its own group is signalled even after it was reaped, since members of its group may
  // still run; Stop then blocks in Wait.
  if (!ExitStatus_ || OwnGroup_) {
    Stop(SIGKILL);
  }
}

// With WNOHANG, waitpid gives 0 while the child runs and ExitStatus_ stays empty. Once set, the
// status is kept and never asked for again.
bool TSpawnedProcess::TryReap(int Options) {
  if (ExitStatus_) {
    return true;
  }
  int Status = 0;
  pid_t Done = -1;
  do {
    Done = ::waitpid(Pid_, &Status, Options);
  } while (Done < 0 && errno == EINTR);
  if (Done == Pid_) {
    ExitStatus_ = DecodeStatus(Status);
  }
  return ExitStatus_.has_value();
}

// Gives nullopt when the child is still running after Limit.
std::optional<int> TSpawnedProcess::WaitForExit(std::chrono::milliseconds Limit) {
  WaitUntil([&] { return TryReap(WNOHANG); }, Limit);
  return ExitStatus_;
}

void TSpawnedProcess::Signal(int Signal) {
  // The group may outlive its leader; a lone process that was reaped has no pid any more.
  if (OwnGroup_) {
    ::kill(-Pid_, Signal);
  } else if (!ExitStatus_) {
    ::kill(Pid_, Signal);
  }
}

// Blocks until the child ends; -1 when waitpid gives no status.
int TSpawnedProcess::Wait() {
  TryReap(0);
  return ExitStatus_.value_or(-1);
}

int TSpawnedProcess::Stop(int Signal) {
  this->Signal(Signal);
  return Wait();
}

TToolRun RunTool(const std::string& Program, const std::vector<std::string>& Args, std::chrono::milliseconds Limit) {
  int Fds[2];
  // O_CLOEXEC keeps both ends out of other children. The tool gets the write end as its stdout
  // through dup2, and the descriptor dup2 makes does not carry the flag.
  if (::pipe2(Fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  TToolRun Run;
  std::optional<TSpawnedProcess> Tool;
  TSpawnOptions Spawn;
  Spawn.Argv = {Program};
  Spawn.Argv.insert(Spawn.Argv.end(), Args.begin(), Args.end());
  Spawn.OutFd = Fds[1];
  try {
    Tool.emplace(Spawn);
  } catch (const std::runtime_error& Error) {
    // A start failure comes back as the output text, and Status is not set.
    Run.Output = Error.what();
  }
  // The read below sees the end of the output only once no writer is left but the tool.
  ::close(Fds[1]);
  const auto Deadline = std::chrono::steady_clock::now() + Limit;
  bool TimedOut = false;
  while (Tool) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0) {
      TimedOut = true;
      break;
    }
    pollfd Poll{Fds[0], POLLIN, 0};
    if (::poll(&Poll, 1, static_cast<int>(Left.count())) < 0 && errno != EINTR) {
      break;
    }
    char Chunk[4096];
    const ssize_t Got = ::read(Fds[0], Chunk, sizeof Chunk);
    if (Got > 0) {
      Run.Output.append(Chunk, static_cast<std::size_t>(Got));
    } else if (Got == 0 || (errno != EINTR && errno != EAGAIN)) {
      break;
    }
  }
  ::close(Fds[0]);
  // A tool that timed out is killed, and Status is not set.
  if (Tool && TimedOut) {
    Tool->Stop(SIGKILL);
  } else if (Tool) {
    Run.Status = Tool->Wait();
  }
  return Run;
}

int CountChildren(pid_t Parent, EChildren State) {
  int Count = 0;
  ForEachProcess([&](const fs::path& Dir) {
    char Now = 0;
    pid_t Of = 0;
    // Unreaped counts children that are zombies or dead; any other State counts those still
    // running. A parent with one running child and one zombie gives 1 either way.
    if (ReadStat(Dir, Now, Of) && Of == Parent && IsEnded(Now) == (State == EChildren::Unreaped)) {
      ++Count;
    }
  });
  return Count;
}

bool AnyProcessMentions(const std::string& Needle, bool InEnvironment) {
  bool Found = false;
  ForEachProcess([&](const fs::path& Dir) {
    char State = 0;
    pid_t Parent = 0;
    // Skips all work once a match is found, and skips processes whose stat cannot be read or that
    // have ended.
    if (Found || !ReadStat(Dir, State, Parent) || IsEnded(State)) {
      return;
    }
    Found = ReadFile((Dir / (InEnvironment ? "environ" : "cmdline")).string()).find(Needle) != std::string::npos;
  });
  return Found;
}

} // namespace NVelmora::NTest
