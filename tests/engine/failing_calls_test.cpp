#include "engine/http_server.h"

#include "platform/unique_fd.h"
#include "tests/support/failing_calls.h"
#include "tests/support/http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace NVelmora::NTest {
namespace {

// Each case makes some of the socket calls behind one connection fail once, or move fewer
// bytes; the handler must still get the whole request and the peer the whole answer.
// Every fault must have met a call, so that no case passes without its fault.

class ConnectionUnderFaults : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(ConnectionUnderFaults, ServesTheWholeRequestAndSendsTheWholeAnswer) {
  int Fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds), 0);
  TUniqueFd Client(Fds[0]);
  TUniqueFd Server(Fds[1]);
  // As the server's own accepted sockets are.
  ASSERT_EQ(::fcntl(Server.Get(), F_SETFL, O_NONBLOCK), 0);

  std::string Seen;
  THttpServer Http([&Seen](const THttpRequest& Request, THttpResponse& Response) {
    Seen = Request.Method + " " + Request.Path + " " + Request.Body;
    Response.Status = 201;
    Response.ContentType = "application/json";
    Response.SetText(R"({"echo":")" + Request.Body + R"("})");
  });
  const std::string Body = "note-" + std::string(120, 'x');
  const std::string Request = "POST /api/echo?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string(Body.size()) + "\r\n\r\n" + Body;
  ASSERT_EQ(::send(Client.Get(), Request.data(), Request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(Request.size()));
  {
    TInjectedFaults Faults(GetParam().Faults);
    Http.ServeConnection(Server.Get());
    EXPECT_EQ(Faults.Unused(), 0u);
  }
  Server.Reset();

  std::string Raw;
  char Chunk[4096];
  for (ssize_t Got = 0; (Got = ::read(Client.Get(), Chunk, sizeof Chunk)) > 0;) {
    Raw.append(Chunk, static_cast<std::size_t>(Got));
  }
  const THttpAnswer Answer = ParseAnswer(Raw);
  EXPECT_EQ(Seen, "POST /api/echo " + Body);
  EXPECT_EQ(Answer.Status, 201);
  EXPECT_EQ(Answer.Header("Content-Type"), "application/json");
  EXPECT_EQ(Answer.Body, R"({"echo":")" + Body + R"("})");
  EXPECT_EQ(Answer.Header("Content-Length"), std::to_string(Answer.Body.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ConnectionUnderFaults,
    ::testing::Values(
        TFaultCase{"RecvInterrupted", {FailWith(ECall::Recv, EINTR)}},
        TFaultCase{"ShortRecvs", {Shorten(ECall::Recv, 5), Shorten(ECall::Recv, 40)}},
        TFaultCase{"RecvWouldBlockThenPollInterrupted", {FailWith(ECall::Recv, EAGAIN), FailWith(ECall::Poll, EINTR)}},
        TFaultCase{"SendInterrupted", {FailWith(ECall::SendMsg, EINTR)}},
        TFaultCase{"ShortSends", {Shorten(ECall::SendMsg, 7), Shorten(ECall::SendMsg, 60)}},
        TFaultCase{"SendWouldBlockThenPollInterrupted",
                   {FailWith(ECall::SendMsg, EAGAIN), FailWith(ECall::Poll, EINTR)}}),
    FaultCaseName);

// One connection over loopback served on the calling thread with Faults armed; gives what its
// client read back, and in Unused how many of the faults no call met.
THttpAnswer ServeOneOverLoopback(THttpServer& Http, const std::vector<TFault>& Faults, std::size_t& Unused) {
  const TUniqueFd Listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const TUniqueFd Client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Size = sizeof Address;
  if (::bind(Listener.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0 ||
      ::listen(Listener.Get(), 1) != 0 ||
      ::getsockname(Listener.Get(), reinterpret_cast<sockaddr*>(&Address), &Size) != 0 ||
      ::connect(Client.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
    return {};
  }
  TUniqueFd Server(::accept4(Listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  const std::string Request = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(Client.Get(), Request.data(), Request.size(), MSG_NOSIGNAL);
  // A refusal waits for the client to finish sending; this one has finished.
  ::shutdown(Client.Get(), SHUT_WR);
  {
    TInjectedFaults Armed(Faults);
    Http.ServeConnection(Server.Get());
    Unused = Armed.Unused();
  }
  Server.Reset();
  std::string Raw;
  char Chunk[4096];
  for (ssize_t Got = 0; (Got = ::read(Client.Get(), Chunk, sizeof Chunk)) > 0;) {
    Raw.append(Chunk, static_cast<std::size_t>(Got));
  }
  return ParseAnswer(Raw);
}

// A connection thread that cannot open its netlink socket for want of descriptors answers
// 503 and runs nothing; at its next connection it opens the socket and serves its user.
TEST(PeerCheckUnderFaults, ASocketShortOfDescriptorsRefusesForTheMomentAndIsOpenedAgain) {
  int Handled = 0;
  THttpServer Http([&Handled](const THttpRequest&, THttpResponse& Response) {
    ++Handled;
    Response.SetText("served");
  });
  // An activation turns the check on where the kernel can tell; the port is any free one.
  std::thread Engine([&Http] { Http.Activate(0, [&Http] { Http.Deactivate(); }); });
  Engine.join();

  THttpAnswer Refused;
  THttpAnswer Served;
  std::size_t Unused = 1;
  std::size_t None = 0;
  // A fresh thread, as a new connection thread has no netlink socket yet.
  std::thread([&] {
    Refused = ServeOneOverLoopback(Http, {FailWith(ECall::Socket, EMFILE)}, Unused);
    Served = ServeOneOverLoopback(Http, {}, None);
  }).join();
  if (Served.Status == 200 && Refused.Status == 200) {
    GTEST_SKIP() << "the kernel gives no socket owners here, so nothing is checked";
  }
  EXPECT_EQ(Unused, 0u);
  EXPECT_EQ(Refused.Status, 503);
  EXPECT_EQ(Refused.Body, R"({"ok":false,"error":"The server is busy; try again in a moment."})");
  EXPECT_EQ(Served.Status, 200);
  EXPECT_EQ(Served.Body, "served");
  EXPECT_EQ(Handled, 1);
}

} // namespace
} // namespace NVelmora::NTest
