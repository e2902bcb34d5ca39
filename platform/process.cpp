#include "platform/process.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace NVelmora {
namespace {

std::vector<char*> MakeArgv(const std::string& Program, const std::vector<std::string>& Args) {
  std::vector<char*> Argv;
  Argv.reserve(Args.size() + 2);
  Argv.push_back(const_cast<char*>(Program.c_str()));
  for (const std::string& Arg : Args) {
    Argv.push_back(const_cast<char*>(Arg.c_str()));
  }
  Argv.push_back(nullptr);
  return Argv;
}

// glibc's posix_spawn reports a failed exec as its own result; these say that the
// process was created but the program could not run in it.
bool IsExecFailure(int Error) {
  switch (Error) {
    case ENOENT: case EACCES: case ENOEXEC: case EPERM: case ENOTDIR: case ELOOP: case ETXTBSY:
      return true;
    default:
      return false;
  }
}

int DecodeWaitStatus(int Status) {
  if (WIFEXITED(Status)) {
    return WEXITSTATUS(Status);
  }
  if (WIFSIGNALED(Status)) {
    return 128 + WTERMSIG(Status);
  }
  return -1;
}

int WaitForPid(pid_t Pid) {
  int Status = 0;
  while (::waitpid(Pid, &Status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return DecodeWaitStatus(Status);
}

class TSpawnActions {
public:
  TSpawnActions() {
    if (int Error = ::posix_spawn_file_actions_init(&Actions_)) {
      throw std::system_error(Error, std::generic_category(), "posix_spawn_file_actions_init");
    }
  }
  ~TSpawnActions() { ::posix_spawn_file_actions_destroy(&Actions_); }
  TSpawnActions(const TSpawnActions&) = delete;
  TSpawnActions& operator=(const TSpawnActions&) = delete;

  void Dup2(int From, int To) {
    if (int Error = ::posix_spawn_file_actions_adddup2(&Actions_, From, To)) {
      throw std::system_error(Error, std::generic_category(), "posix_spawn_file_actions_adddup2");
    }
  }
  posix_spawn_file_actions_t* Get() { return &Actions_; }

private:
  posix_spawn_file_actions_t Actions_;
};

// Spawns the program; returns the pid, or -1 with ExecError set when the exec failed.
pid_t Spawn(const std::string& Program, const std::vector<std::string>& Args,
            posix_spawn_file_actions_t* Actions, int& ExecError) {
  std::vector<char*> Argv = MakeArgv(Program, Args);
  // The program ignores SIGPIPE for itself; an ignored signal would pass on to the child
  // (and to a browser that xdg-open starts), so the child gets the default back.
  posix_spawnattr_t Attributes;
  ::posix_spawnattr_init(&Attributes);
  sigset_t Defaults;
  sigemptyset(&Defaults);
  sigaddset(&Defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&Attributes, &Defaults);
  ::posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t Pid = -1;
  ExecError = ::posix_spawn(&Pid, Program.c_str(), Actions, &Attributes, Argv.data(), environ);
  ::posix_spawnattr_destroy(&Attributes);
  if (ExecError == 0) {
    return Pid;
  }
  if (!IsExecFailure(ExecError)) {
    throw std::system_error(ExecError, std::generic_category(), "cannot start " + Program);
  }
  return -1;
}

// A pipe whose ends sit above descriptor Highest, so that no descriptor the child is given
// by number replaces one of them before it is handed on.
std::pair<TUniqueFd, TUniqueFd> MakePipe(int Highest) {
  std::array<int, 2> Fds{};
  if (::pipe2(Fds.data(), O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  std::pair<TUniqueFd, TUniqueFd> Ends{TUniqueFd(Fds[0]), TUniqueFd(Fds[1])};
  for (TUniqueFd* End : {&Ends.first, &Ends.second}) {
    if (End->Get() <= Highest) {
      TUniqueFd Moved(::fcntl(End->Get(), F_DUPFD_CLOEXEC, Highest + 1));
      if (!Moved) {
        throw std::system_error(errno, std::generic_category(), "fcntl");
      }
      *End = std::move(Moved);
    }
  }
  return Ends;
}

// While the calling thread writes to pipes whose reader may be gone, SIGPIPE waits for this
// thread alone, and one those writes raised is taken before the old mask is back: a closed
// pipe is then EPIPE whatever the rest of the process does with the signal.
class TSigPipeHeld {
public:
  TSigPipeHeld() {
    sigemptyset(&Pipe_);
    sigaddset(&Pipe_, SIGPIPE);
    sigset_t Pending;
    sigemptyset(&Pending);
    WasPending_ = ::sigpending(&Pending) == 0 && sigismember(&Pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &Pipe_, &Old_);
  }
  ~TSigPipeHeld() {
    if (Raised && !WasPending_) {
      const timespec Now{0, 0};
      while (::sigtimedwait(&Pipe_, nullptr, &Now) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &Old_, nullptr);
  }
  TSigPipeHeld(const TSigPipeHeld&) = delete;
  TSigPipeHeld& operator=(const TSigPipeHeld&) = delete;

  bool Raised = false;

private:
  sigset_t Pipe_;
  sigset_t Old_;
  bool WasPending_ = false;
};

struct TInputPipe {
  TUniqueFd Fd;  // the parent's end, non-blocking; closed once written or refused
  std::string_view Left;
};

// One write of what fits; the end is closed when all is written or the child will take no more.
void WriteSome(TInputPipe& Pipe, TSigPipeHeld& Held) {
  constexpr std::size_t MostAtOnce = 1 << 16;
  const ssize_t Wrote = ::write(Pipe.Fd.Get(), Pipe.Left.data(), std::min(Pipe.Left.size(), MostAtOnce));
  if (Wrote > 0) {
    Pipe.Left.remove_prefix(static_cast<std::size_t>(Wrote));
    if (Pipe.Left.empty()) {
      Pipe.Fd.Reset();
    }
  } else if (Wrote < 0 && errno != EINTR && errno != EAGAIN) {
    Held.Raised = Held.Raised || errno == EPIPE;
    Pipe.Fd.Reset();
  }
}

} // namespace

bool IsExistingFile(const std::string& Path) {
  struct stat Info {};
  return ::stat(Path.c_str(), &Info) == 0 && !S_ISDIR(Info.st_mode);
}

std::string FindProgram(const std::string& Name) {
  const char* Path = std::getenv("PATH");
  if (Path == nullptr || Name.empty()) {
    return {};
  }
  std::string_view Rest(Path);
  while (true) {
    const size_t Colon = Rest.find(':');
    const std::string_view Dir = Rest.substr(0, Colon);
    if (!Dir.empty()) {
      std::string Candidate(Dir);
      if (Candidate.back() != '/') {
        Candidate += '/';
      }
      Candidate += Name;
      if (IsExistingFile(Candidate)) {
        return Candidate;
      }
    }
    if (Colon == std::string_view::npos) {
      return {};
    }
    Rest.remove_prefix(Colon + 1);
  }
}

std::string FindProgramOr(const std::string& Name, const std::string& Fallback) {
  std::string Program = FindProgram(Name);
  if (Program.empty() && IsExistingFile(Fallback)) {
    Program = Fallback;
  }
  return Program;
}

TCapturedRun RunCaptured(const std::string& Program, const std::vector<std::string>& Args,
                         const std::vector<TChildInput>& Inputs) {
  int Highest = STDERR_FILENO;
  for (const TChildInput& Input : Inputs) {
    const auto SameFd = [&Input](const TChildInput& Other) { return Other.Fd == Input.Fd; };
    if (Input.Fd < 0 || Input.Fd == STDOUT_FILENO || Input.Fd == STDERR_FILENO ||
        std::count_if(Inputs.begin(), Inputs.end(), SameFd) != 1) {
      throw std::system_error(EINVAL, std::generic_category(), "input descriptor " + std::to_string(Input.Fd));
    }
    Highest = std::max(Highest, Input.Fd);
  }
  auto [ReadEnd, WriteEnd] = MakePipe(Highest);
  TSpawnActions Actions;
  Actions.Dup2(WriteEnd.Get(), STDOUT_FILENO);
  Actions.Dup2(WriteEnd.Get(), STDERR_FILENO);
  std::vector<TUniqueFd> ChildEnds;
  std::vector<TInputPipe> Pipes;
  for (const TChildInput& Input : Inputs) {
    auto [ChildEnd, ParentEnd] = MakePipe(Highest);
    // Written only when poll says there is room, so that no write holds up the draining.
    if (::fcntl(ParentEnd.Get(), F_SETFL, O_NONBLOCK) != 0) {
      throw std::system_error(errno, std::generic_category(), "fcntl");
    }
    Actions.Dup2(ChildEnd.Get(), Input.Fd);
    ChildEnds.push_back(std::move(ChildEnd));
    Pipes.push_back({std::move(ParentEnd), Input.Bytes});
  }
  int Error = 0;
  const pid_t Pid = Spawn(Program, Args, Actions.Get(), Error);
  if (Pid < 0) {
    throw std::system_error(Error, std::generic_category(), "cannot run " + Program);
  }
  // The parent's copies must go, or the read below never sees end of file and the child
  // never sees the end of its input.
  WriteEnd.Reset();
  ChildEnds.clear();
  for (TInputPipe& Pipe : Pipes) {
    if (Pipe.Left.empty()) {
      Pipe.Fd.Reset();
    }
  }

  TCapturedRun Run;
  std::optional<TSigPipeHeld> Held;
  if (!Pipes.empty()) {
    Held.emplace();
  }
  std::vector<pollfd> Polls;
  char Chunk[4096];
  while (true) {
    Polls.clear();
    if (ReadEnd) {
      Polls.push_back({ReadEnd.Get(), POLLIN, 0});
    }
    for (const TInputPipe& Pipe : Pipes) {
      if (Pipe.Fd) {
        Polls.push_back({Pipe.Fd.Get(), POLLOUT, 0});
      }
    }
    if (Polls.empty()) {
      break;
    }
    if (::poll(Polls.data(), Polls.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (const pollfd& Ready : Polls) {
      if (Ready.revents == 0) {
        continue;
      }
      if (Ready.fd == ReadEnd.Get()) {
        const ssize_t Got = ::read(ReadEnd.Get(), Chunk, sizeof Chunk);
        if (Got > 0) {
          Run.Output.append(Chunk, static_cast<size_t>(Got));
        } else if (Got == 0 || errno != EINTR) {
          ReadEnd.Reset();
        }
        continue;
      }
      for (TInputPipe& Pipe : Pipes) {
        if (Pipe.Fd.Get() == Ready.fd) {
          WriteSome(Pipe, *Held);
        }
      }
    }
  }
  // Anything still open here would keep the child waiting on us: closed, it lets it end.
  ReadEnd.Reset();
  Pipes.clear();
  Held.reset();
  Run.ExitStatus = WaitForPid(Pid);
  return Run;
}

TChildProcess::TChildProcess(const std::string& Program, const std::vector<std::string>& Args) {
  int Error = 0;
  Pid_ = Spawn(Program, Args, nullptr, Error);
  if (Pid_ < 0) {
    ExitStatus_ = 127;
  }
}

TChildProcess::TChildProcess(TChildProcess&& Other) noexcept
    : Pid_(std::exchange(Other.Pid_, -1)), ExitStatus_(Other.ExitStatus_) {}

TChildProcess::~TChildProcess() {
  if (Pid_ >= 0) {
    WaitForPid(Pid_);
  }
}

int TChildProcess::Wait() {
  if (Pid_ >= 0) {
    ExitStatus_ = WaitForPid(Pid_);
    Pid_ = -1;
  }
  return ExitStatus_;
}

void StartDetached(const std::string& Program, const std::vector<std::string>& Args) {
  int Error = 0;
  const pid_t Pid = Spawn(Program, Args, nullptr, Error);
  if (Pid >= 0) {
    std::thread([Pid] { WaitForPid(Pid); }).detach();
  }
}

bool OpenWithDesktop(const std::string& Address, const std::string& Fallback) {
  const std::string Opener = FindProgramOr("xdg-open", Fallback);
  if (Opener.empty()) {
    return false;
  }
  StartDetached(Opener, {Address});
  return true;
}

} // namespace NVelmora
