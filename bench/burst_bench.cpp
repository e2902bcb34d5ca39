// A burst of simultaneous connections, one request each, as a page's cold load or many
// clients at once make it: every connection is opened before any request is sent.
//
//   burst_bench PORT COUNT [PATH]
//
// Prints how many got a complete answer with status 200, how many were reset or got
// nothing, and the 50th and 99th percentile and the longest time from connect to the end
// of the answer. Bounded: a connection that has no answer after 60 s counts as lost.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TConnection {
  int Fd = -1;
  TClock::time_point Start;
  double Millis = -1;
  std::string Answer;
  bool Done = false;
};

} // namespace

int main(int Argc, char** Argv) {
  if (Argc < 3) {
    std::fprintf(stderr, "usage: burst_bench PORT COUNT [PATH]\n");
    return 2;
  }
  const int Port = std::atoi(Argv[1]);
  const int Count = std::atoi(Argv[2]);
  const std::string Path = Argc > 3 ? Argv[3] : "/api/health";
  rlimit Files{};
  ::getrlimit(RLIMIT_NOFILE, &Files);
  Files.rlim_cur = Files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &Files);

  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<std::uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<TConnection> Connections(static_cast<std::size_t>(Count));
  for (TConnection& Connection : Connections) {
    Connection.Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    Connection.Start = TClock::now();
    if (::connect(Connection.Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0 &&
        errno != EINPROGRESS) {
      Connection.Done = true;
    }
  }
  const std::string Request = "GET " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::vector<bool> Sent(Connections.size(), false);
  const auto Deadline = TClock::now() + std::chrono::seconds(60);
  std::size_t Left = Connections.size();
  while (Left > 0 && TClock::now() < Deadline) {
    std::vector<pollfd> Polls;
    std::vector<std::size_t> Index;
    for (std::size_t I = 0; I < Connections.size(); ++I) {
      if (!Connections[I].Done) {
        Polls.push_back({Connections[I].Fd, static_cast<short>(Sent[I] ? POLLIN : POLLOUT), 0});
        Index.push_back(I);
      }
    }
    Left = Polls.size();
    if (Left == 0 || ::poll(Polls.data(), Polls.size(), 100) <= 0) {
      continue;
    }
    for (std::size_t P = 0; P < Polls.size(); ++P) {
      TConnection& Connection = Connections[Index[P]];
      if (Polls[P].revents == 0) {
        continue;
      }
      if (!Sent[Index[P]]) {
        Sent[Index[P]] = ::send(Connection.Fd, Request.data(), Request.size(), MSG_NOSIGNAL) ==
                         static_cast<ssize_t>(Request.size());
        Connection.Done = !Sent[Index[P]];
        continue;
      }
      char Chunk[16384];
      const ssize_t Got = ::recv(Connection.Fd, Chunk, sizeof Chunk, 0);
      if (Got > 0) {
        Connection.Answer.append(Chunk, static_cast<std::size_t>(Got));
      } else if (Got == 0 || errno != EAGAIN) {
        Connection.Done = true;
        Connection.Millis = std::chrono::duration<double, std::milli>(TClock::now() - Connection.Start).count();
      }
    }
  }
  std::vector<double> Times;
  int Answered = 0;
  for (TConnection& Connection : Connections) {
    if (Connection.Answer.rfind("HTTP/1.1 200", 0) == 0) {
      ++Answered;
      Times.push_back(Connection.Millis);
    }
    ::close(Connection.Fd);
  }
  std::sort(Times.begin(), Times.end());
  auto At = [&](double Share) { return Times.empty() ? 0.0 : Times[std::min(Times.size() - 1, static_cast<std::size_t>(Share * Times.size()))]; };
  std::printf("answered %d of %d, lost %d, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", Answered, Count, Count - Answered,
              At(0.5), At(0.99), Times.empty() ? 0.0 : Times.back());
  return 0;
}
