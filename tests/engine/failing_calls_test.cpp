#include "engine/http_server.h"

#include "platform/unique_fd.h"
#include "tests/support/failing_calls.h"
#include "tests/support/http_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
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

} // namespace
} // namespace NVelmora::NTest
