/*
 * Runs THttpServer in-process with a handler that counts its calls and a peer-owner lookup whose
 * answers are scripted per case, then checks the status of a single GET. The first lookup call
 * stands for the server's own trial connection, and every later call gets the case's Later answer.
 * Activate runs on its own thread and signals through a callback once it is listening. The main
 * thread waits for that signal, makes the request, then calls Deactivate and joins.
 */
#include "engine/http_server.h"

#include "tests/support/http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

namespace NVelmora::NTest {
namespace {

// Address starts zeroed, so bind asks for port 0 and the kernel picks a free port, which
// getsockname reads back. The socket is closed before returning so that the server can bind the
// port.
std::uint16_t FreePort() {
  const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Size = sizeof Address;
  ::bind(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address);
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Size);
  ::close(Fd);
  return ntohs(Address.sin_port);
}

enum class EOwner { Missing, Own, Other, Short };

// Missing is an empty answer and Own is the current effective user. Other is that user plus one.
// Short has no user and sets the second field, the temporary flag, to true.
TPeerOwner Owner(EOwner Kind) {
  switch (Kind) {
    case EOwner::Missing: return {};
    case EOwner::Own: return {::geteuid()};
    case EOwner::Other: return {::geteuid() + 1};
    case EOwner::Short: return {std::nullopt, true};
  }
  return {};
}

struct TPeerCase {
  const char* Name;
  EOwner AtStart;   // what the lookup says of the server's own trial connection
  EOwner Later;     // what it says of every later connection, trial or client
  int Status;
  // Prints the case's name in test output instead of its bytes.
  friend void PrintTo(const TPeerCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class PeerCheck : public ::testing::TestWithParam<TPeerCase> {};

TEST_P(PeerCheck, ServesOnlyTheOwnUserOnceTheKernelCanTellAndRunsNothingForOthers) {
  const TPeerCase& Case = GetParam();
  std::atomic<int> Lookups{0};
  std::atomic<int> Handled{0};
  THttpServer Server(
      [&](const THttpRequest&, THttpResponse& Response) {
        ++Handled;
        Response.SetText("served");
      },
      [&](int) { return Owner(Lookups++ == 0 ? Case.AtStart : Case.Later); });
  const std::uint16_t Port = FreePort();
  std::mutex Lock;
  std::condition_variable Ready;
  bool Listening = false;
  std::thread Engine([&] {
    Server.Activate(Port, [&] {
      std::lock_guard Guard(Lock);
      Listening = true;
      Ready.notify_all();
    });
  });
  {
    std::unique_lock Guard(Lock);
    // Waits up to five seconds for the listening callback; the ASSERT ends the test if the server
    // never gets there.
    ASSERT_TRUE(Ready.wait_for(Guard, std::chrono::seconds(5), [&] { return Listening; }));
  }
  const THttpAnswer Answer = Get(Port, "/api/health");
  Server.Deactivate();
  Engine.join();

  EXPECT_EQ(Answer.Status, Case.Status);
  // The handler may run only when the request is served; a refused connection must leave Handled
  // at 0.
  EXPECT_EQ(Handled.load(), Case.Status == 200 ? 1 : 0);
  if (Case.Status == 403) {
    EXPECT_EQ(Answer.Body, R"({"ok":false,"error":"Forbidden."})");
    EXPECT_EQ(Answer.Header("Content-Type"), "application/json; charset=utf-8");
  }
  if (Case.Status == 503) {
    EXPECT_EQ(Answer.Body, R"({"ok":false,"error":"The server is busy; try again in a moment."})");
    EXPECT_EQ(Answer.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(Answer.Header("Retry-After"), "1");
  }
}

// For example, Short then Own gives 200: a trial that ran out of descriptors is tried again rather
// than treated as final.
INSTANTIATE_TEST_SUITE_P(Engine, PeerCheck, ::testing::Values(
    TPeerCase{"NoSuchFacilityServesAsBefore", EOwner::Missing, EOwner::Missing, 200},
    TPeerCase{"TheOwnUserIsServed", EOwner::Own, EOwner::Own, 200},
    TPeerCase{"AnotherUserIsRefused", EOwner::Own, EOwner::Other, 403},
    TPeerCase{"ALookupThatFailsAfterTheFacilityWorkedRefuses", EOwner::Own, EOwner::Missing, 403},
    TPeerCase{"ALookupShortOfDescriptorsRefusesForTheMoment", EOwner::Own, EOwner::Short, 503},
    TPeerCase{"ATrialShortOfDescriptorsKeepsRefusingForTheMoment", EOwner::Short, EOwner::Short, 503},
    TPeerCase{"ATrialShortOfDescriptorsIsMadeAgainAtTheNextConnection", EOwner::Short, EOwner::Own, 200},
    TPeerCase{"ATrialThatNamesAnotherUserStillChecks", EOwner::Other, EOwner::Other, 403},
    TPeerCase{"ATrialShortOfDescriptorsThenAnotherUserRefuses", EOwner::Short, EOwner::Other, 403}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace NVelmora::NTest
