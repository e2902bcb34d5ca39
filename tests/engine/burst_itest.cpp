/*
 * Starts velmora against a fake service whose GET /jobs answer is held back. It then occupies
 * threads with twenty slow requests and, while they wait, fires 400 health checks. The test
 * expects every connection to get a 200, the thread count to rise, and later to fall back to its
 * idle value. ThreadsOf reads the kernel's per-process status, and Burst queues all connections
 * before any request is sent. The order matters: the slow burst must be held at the service before
 * the quick burst starts, and released before its results are collected.
 */
#include "tests/support/fake_service.h"
#include "tests/support/http_client.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

// Gives -1 when the status file cannot be read or has no Threads line, for example once the
// process has gone.
int ThreadsOf(pid_t Pid) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(Status, Line)) {
    if (Line.rfind("Threads:", 0) == 0) {
      // "Threads:" is eight characters, so a line "Threads:\t23" leaves "\t23", and stoi skips the
      // tab to give 23.
      return std::stoi(Line.substr(8));
    }
  }
  return -1;
}

// Opens Count connections at once and only then sends each its request, so that they all
// wait in the listen queue together; gives the status of each answer (0: reset or none).
std::vector<int> Burst(std::uint16_t Port, int Count, const std::string& Target) {
  std::vector<int> Fds;
  for (int I = 0; I < Count; ++I) {
    // A failed Connect is kept as a negative entry, so each later vector stays aligned with Count
    // and that slot reports status 0.
    Fds.push_back(Connect(Port));
  }
  // Connection: close makes the server end the stream after its answer, which is what lets the
  // read loop below stop at recv returning 0.
  const std::string Request = "GET " + Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  for (const int Fd : Fds) {
    if (Fd >= 0) {
      ::send(Fd, Request.data(), Request.size(), MSG_NOSIGNAL);
    }
  }
  std::vector<int> Statuses;
  for (const int Fd : Fds) {
    std::string Raw;
    char Chunk[4096];
    ssize_t Got = 0;
    pollfd Poll{Fd, POLLIN, 0};
    // Reading stops on an orderly close, an error, or 30 s without data; whatever arrived by then
    // is parsed.
    while (Fd >= 0 && ::poll(&Poll, 1, 30000) > 0 && (Got = ::recv(Fd, Chunk, sizeof Chunk, 0)) > 0) {
      Raw.append(Chunk, static_cast<std::size_t>(Got));
    }
    Statuses.push_back(ParseAnswer(Raw).Status);
    if (Fd >= 0) {
      ::close(Fd);
    }
  }
  return Statuses;
}

TEST(Burst, EveryConnectionIsAnsweredBesideSlowOnesAndTheThreadsFallBackAfterwards) {
  TFakeService Service;
  Service.Script("GET", "/jobs", Answer(200, R"({"jobs":[]})"));
  Service.Hold("GET", "/jobs");
  TVelmoraProcess Velmora(AgainstService(Service.ApiBase()));
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  const int Idle = ThreadsOf(Velmora.Pid());

  // Requests that hold their threads, waiting for the service, all through the burst.
  auto Slow = std::async(std::launch::async, [&] { return Burst(Velmora.Port(), 20, "/api/v1/jobs"); });
  // Without this wait the quick burst could start before the slow requests hold their threads, and
  // the test would prove nothing about serving beside them.
  ASSERT_TRUE(Service.AwaitHeld(20, 30s)) << "the slow requests did not all reach the service";
  const std::vector<int> Quick = Burst(Velmora.Port(), 400, "/api/health");
  EXPECT_EQ(std::count(Quick.begin(), Quick.end(), 200), 400);
  // Must come before Slow.get(), which otherwise blocks while the service still holds the answers.
  Service.Release("GET", "/jobs");
  const std::vector<int> Held = Slow.get();
  EXPECT_EQ(std::count(Held.begin(), Held.end(), 200), 20);
  // Measured right after the bursts, before idle threads have had time to go.
  EXPECT_GT(ThreadsOf(Velmora.Pid()), Idle) << "the burst should have needed threads";

  // Polls every 50 ms for up to 15 s.
  EXPECT_TRUE(WaitUntil([&] { return ThreadsOf(Velmora.Pid()) <= Idle; }, 15s, 50ms));
  // Equality also catches a count that fell below the idle baseline.
  EXPECT_EQ(ThreadsOf(Velmora.Pid()), Idle) << "idle threads were left after the burst";
}

} // namespace
} // namespace NVelmora::NTest
