#pragma once

#include "tests/support/environment.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace NVelmora::NTest {

// How a test starts a program: an argument vector (no shell, no PATH search) and standard
// input from /dev/null.
struct TSpawnOptions {
  std::vector<std::string> Argv;  // Argv[0] is the program's path
  TEnvChanges Env;                // applied to a copy of this process's environment
  std::string WorkDir;            // empty: the test's own
  std::string OutFile;            // standard output into this file, created or emptied
  int OutFd = -1;                 // or onto this descriptor (a pipe's write end)
  bool CloseOut = false;          // or closed; with none of the three it is the test's own
  std::string ErrFile;            // standard error into this file; empty: where standard output goes
  std::vector<std::pair<int, int>> MoreFds;  // {From, To}: From is To in the child
  bool OwnGroup = false;          // leads a process group of its own, which signals reach whole
};

// A program a test started; killed (SIGKILL, with its group) and reaped at the end.
class TSpawnedProcess {
public:
  // Throws std::runtime_error when the program cannot be started.
  explicit TSpawnedProcess(const TSpawnOptions& Spawn);
  ~TSpawnedProcess();
  TSpawnedProcess(const TSpawnedProcess&) = delete;
  TSpawnedProcess& operator=(const TSpawnedProcess&) = delete;

  pid_t Pid() const { return Pid_; }
  // The exit status (the code, or 128 + signal), or nullopt when it still runs after Limit.
  std::optional<int> WaitForExit(std::chrono::milliseconds Limit);
  // Sends Signal to the process, or with OwnGroup to its group, even once the leader has ended.
  void Signal(int Signal);
  // The exit status, however long that takes.
  int Wait();
  // Signal, then Wait.
  int Stop(int Signal);

private:
  bool TryReap(int Options);

  pid_t Pid_ = -1;
  bool OwnGroup_ = false;
  std::optional<int> ExitStatus_;  // once reaped
};

struct TToolRun {
  int Status = -1;     // the exit status (128 + signal for a signal), or -1 when it did not end in time
  std::string Output;  // standard output and standard error
};

// Runs a program (a full path) with Args, killing it when it has not ended after Limit.
TToolRun RunTool(const std::string& Program, const std::vector<std::string>& Args,
                 std::chrono::milliseconds Limit = std::chrono::seconds(10));

enum class EChildren {
  Running,   // still running
  Unreaped,  // ended, but not yet waited for: zombies
};

// How many children of Parent are in that state now.
int CountChildren(pid_t Parent, EChildren State);

// True while some live process has Needle in its command line (or, with InEnvironment,
// in its environment). Ended processes that are not reaped yet do not count. A process in
// the middle of its exec may show no command line yet: to wait for a child that was just
// started, count the children instead.
bool AnyProcessMentions(const std::string& Needle, bool InEnvironment = false);

} // namespace NVelmora::NTest
