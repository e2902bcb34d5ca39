// Time from exec to the banner line of a headless program, over several starts.
//
//   startup_bench PROGRAM [RUNS]
//
// Each run starts PROGRAM --headless with its standard output on a pipe, stops the clock
// when the first line feed arrives, then kills the program and waits for it, so that the
// next run starts as the only copy. Prints every run and the median, minimum and maximum.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

int main(int Argc, char** Argv) {
  if (Argc < 2) {
    std::fprintf(stderr, "usage: startup_bench PROGRAM [RUNS]\n");
    return 2;
  }
  const int Runs = Argc > 2 ? std::atoi(Argv[2]) : 20;
  std::vector<double> Times;
  for (int Run = 0; Run < Runs; ++Run) {
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0) {
      return 1;
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
    char Headless[] = "--headless";
    char* Args[] = {Argv[1], Headless, nullptr};
    pid_t Pid = -1;
    const auto Start = std::chrono::steady_clock::now();
    if (::posix_spawn(&Pid, Argv[1], &Actions, nullptr, Args, environ) != 0) {
      std::fprintf(stderr, "startup_bench: cannot start %s\n", Argv[1]);
      return 1;
    }
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[1]);
    std::string Line;
    char Chunk[256];
    pollfd Poll{Pipe[0], POLLIN, 0};
    while (Line.find('\n') == std::string::npos && ::poll(&Poll, 1, 10000) > 0) {
      const ssize_t Got = ::read(Pipe[0], Chunk, sizeof Chunk);
      if (Got <= 0) {
        break;
      }
      Line.append(Chunk, static_cast<std::size_t>(Got));
    }
    const double Millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    ::close(Pipe[0]);
    if (Line.find("listening at") == std::string::npos) {
      std::fprintf(stderr, "startup_bench: no banner in run %d\n", Run + 1);
      return 1;
    }
    Times.push_back(Millis);
  }
  std::vector<double> Sorted = Times;
  std::sort(Sorted.begin(), Sorted.end());
  std::printf("exec to banner over %d starts: median %.1f ms, min %.1f ms, max %.1f ms\n", Runs,
              Sorted[Sorted.size() / 2], Sorted.front(), Sorted.back());
  return 0;
}
