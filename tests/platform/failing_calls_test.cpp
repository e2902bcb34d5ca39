/*
 * Checks that platform operations built on system calls finish whole when injected faults
 * interrupt calls or shorten them. It covers RunCaptured and TChildProcess, connecting and
 * accepting on a local socket, WriteAll and ReadLine over that socket, and PeerOwner when its
 * socket call fails. TInjectedFaults arms a list of faults for as long as it lives. Each test
 * reads Unused while the faults are still armed, so a case whose fault met no call fails.
 */
#include "platform/local_socket.h"
#include "platform/peer_owner.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

#include "tests/support/failing_calls.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace NVelmora::NTest {
namespace {

// Each case makes some of the calls behind one operation fail once, or move fewer bytes,
// and the operation must still complete whole. Every fault must have met a call, so that
// no case passes without its fault.

class CapturedRunUnderFaults : public ::testing::TestWithParam<TFaultCase> {};

// The script writes to stdout and stderr in turn. Expecting "out err end" shows that both streams
// reach one Output in write order, and exit 3 shows that the status is kept.
TEST_P(CapturedRunUnderFaults, GivesTheWholeOutputAndTheExitStatus) {
  TCapturedRun Run;
  {
    TInjectedFaults Faults(GetParam().Faults);
    Run = RunCaptured("/bin/sh", {"-c", "printf 'out '; printf 'err' >&2; printf ' end'; exit 3"});
    EXPECT_EQ(Faults.Unused(), 0u);
  }
  EXPECT_EQ(Run.Output, "out err end");
  EXPECT_EQ(Run.ExitStatus, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, CapturedRunUnderFaults,
    ::testing::Values(TFaultCase{"PollInterrupted", {FailWith(ECall::Poll, EINTR)}},
                      TFaultCase{"ReadInterrupted", {FailWith(ECall::Read, EINTR)}},
                      TFaultCase{"ShortReads", {Shorten(ECall::Read, 1), Shorten(ECall::Read, 2)}},
                      TFaultCase{"WaitInterrupted", {FailWith(ECall::WaitPid, EINTR)}}),
    FaultCaseName);

// The same with input on two pipes, one of them larger than a pipe holds: every byte of
// both must reach the child, which echoes them into its output.
class CapturedRunWithInputUnderFaults : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(CapturedRunWithInputUnderFaults, DeliversEveryInputWhole) {
  // Body is 300009 bytes. cat drains stdin before it reads fd 3, so the output holds Body first
  // and then Header.
  const std::string Body = "body " + std::string(300000, 'b') + " end";
  const std::string Header = "Authorization: Bearer t\n";
  TCapturedRun Run;
  {
    TInjectedFaults Faults(GetParam().Faults);
    // Each pair gives a child descriptor and its input: 0 is stdin, and 3 is an extra pipe that
    // the script reads with <&3.
    Run = RunCaptured("/bin/sh", {"-c", "cat; cat <&3; exit 3"}, {{0, Body}, {3, Header}});
    EXPECT_EQ(Faults.Unused(), 0u);
  }
  // Prints sizes only, so that a 300 KB body does not land in the failure message.
  EXPECT_TRUE(Run.Output == Body + Header) << Run.Output.size() << " bytes of " << (Body + Header).size();
  EXPECT_EQ(Run.ExitStatus, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, CapturedRunWithInputUnderFaults,
    ::testing::Values(TFaultCase{"WriteInterrupted", {FailWith(ECall::Write, EINTR)}},
                      TFaultCase{"WriteWouldBlock", {FailWith(ECall::Write, EAGAIN)}},
                      TFaultCase{"ShortWrites", {Shorten(ECall::Write, 1), Shorten(ECall::Write, 7)}},
                      TFaultCase{"PollInterrupted", {FailWith(ECall::Poll, EINTR)}}),
    FaultCaseName);

TEST(ChildProcessUnderFaults, AnInterruptedWaitIsRetriedForTheExitStatus) {
  // The child is started before the fault is armed, so only the waitpid inside Wait can meet the
  // EINTR.
  TChildProcess Child("/bin/sh", {"-c", "exit 5"});
  TInjectedFaults Faults({FailWith(ECall::WaitPid, EINTR)});
  EXPECT_EQ(Child.Wait(), 5);
  EXPECT_EQ(Faults.Unused(), 0u);
}

// A deadline five seconds ahead for the socket reads and writes.
TDeadline Soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(5); }

// A listener in a temporary folder and one connection to it, both ends accepted.
class LocalSocketPair : public ::testing::Test {
protected:
  void Connect(const std::vector<TFault>& Faults = {}) {
    // The listener is made before the faults are armed, so only the connect and the accept can
    // meet them.
    Listener_ = ListenLocal(Path_);
    TInjectedFaults Armed(Faults);
    Client_ = ConnectLocal(Path_);
    ASSERT_TRUE(Client_);
    Server_ = AcceptLocal(Listener_.Get());
    ASSERT_TRUE(Server_);
    EXPECT_EQ(Armed.Unused(), 0u);
  }

  TTempDir Dir_;
  // Members are initialised in declaration order, so Dir_ exists before its path is read here.
  std::string Path_ = Dir_.Path() + "socket";
  TUniqueFd Listener_;
  TUniqueFd Client_;
  TUniqueFd Server_;
};

TEST_F(LocalSocketPair, InterruptedConnectAndAcceptAreRetried) {
  Connect({FailWith(ECall::Connect, EINTR), FailWith(ECall::Accept4, EINTR)});
  ASSERT_TRUE(WriteAll(Client_.Get(), "ping\n", Soon()));
  EXPECT_EQ(ReadLine(Server_.Get(), 64, Soon()), "ping");
}

class LineUnderFaults : public LocalSocketPair, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(LineUnderFaults, ArrivesWhole) {
  Connect();
  const std::string Line = "launch --startup-id=abc-123 and some more words";
  std::optional<std::string> Got;
  {
    TInjectedFaults Faults(GetParam().Faults);
    EXPECT_TRUE(WriteAll(Client_.Get(), Line + "\n", Soon()));
    // The result is compared with Line, so ReadLine returns the line without its newline; 1024 is
    // the most it reads.
    Got = ReadLine(Server_.Get(), 1024, Soon());
    EXPECT_EQ(Faults.Unused(), 0u);
  }
  EXPECT_EQ(Got, Line);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, LineUnderFaults,
    ::testing::Values(
        TFaultCase{"SendInterrupted", {FailWith(ECall::Send, EINTR)}},
        TFaultCase{"ShortSends", {Shorten(ECall::Send, 3), Shorten(ECall::Send, 1)}},
        TFaultCase{"SendWouldBlockThenPollInterrupted", {FailWith(ECall::Send, EAGAIN), FailWith(ECall::Poll, EINTR)}},
        TFaultCase{"RecvInterrupted", {FailWith(ECall::Recv, EINTR)}},
        TFaultCase{"ShortRecvs", {Shorten(ECall::Recv, 2), Shorten(ECall::Recv, 5)}},
        TFaultCase{"RecvWouldBlockThenPollInterrupted", {FailWith(ECall::Recv, EAGAIN), FailWith(ECall::Poll, EINTR)}}),
    FaultCaseName);

// A loopback TCP connection: the listener, the client's end and the accepted end.
struct TLoopbackPair {
  // Both sockets are made in the member initialisers, and Accepted stays empty if any step in the
  // constructor fails.
  TUniqueFd Listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  TUniqueFd Client{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  TUniqueFd Accepted;

  TLoopbackPair() {
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof Address;
    if (::bind(Listener.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0 &&
        ::listen(Listener.Get(), 1) == 0 &&
        ::getsockname(Listener.Get(), reinterpret_cast<sockaddr*>(&Address), &Size) == 0 &&
        ::connect(Client.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0) {
      // connect finishes against the listen backlog before any accept, so connecting and accepting
      // on one thread does not block.
      Accepted.Reset(::accept4(Listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
  }
};

// A fresh thread has not opened its netlink socket yet, so the fault meets that first socket call.
template <class TFn>
void OnFreshThread(TFn Fn) {
  // Joined at once, so Fn has finished before this returns and the references it captured are
  // still alive.
  std::thread(Fn).join();
}

struct TSocketFailure {
  const char* Name;
  int Error;
  // Whether the lookup should report the failure as temporary.
  bool Temporary;
  friend void PrintTo(const TSocketFailure& Case, std::ostream* Out) { *Out << Case.Name; }
};

class PeerOwnerSocketFails : public ::testing::TestWithParam<TSocketFailure> {};

TEST_P(PeerOwnerSocketFails, TellsWhetherItIsTemporaryAndOpensTheSocketAtTheNextLookup) {
  const TLoopbackPair Pair;
  ASSERT_TRUE(Pair.Accepted);
  bool Answers = false;
  // Probes without faults first; the test is skipped where the lookup gives no owner at all.
  OnFreshThread([&] { Answers = PeerOwner(Pair.Accepted.Get()).User.has_value(); });
  if (!Answers) {
    GTEST_SKIP() << "the kernel gives no socket owners here";
  }
  TPeerOwner First;
  TPeerOwner Second;
  // Starts at 1, so the check fails if the thread never reached the assignment.
  std::size_t Unused = 1;
  OnFreshThread([&] {
    TInjectedFaults Faults({FailWith(ECall::Socket, GetParam().Error)});
    First = PeerOwner(Pair.Accepted.Get());
    Unused = Faults.Unused();
    // The single fault is used up by the first lookup, so this one must open its socket again and
    // find the current user.
    Second = PeerOwner(Pair.Accepted.Get());
  });
  EXPECT_EQ(Unused, 0u);
  EXPECT_EQ(First.User, std::nullopt);
  EXPECT_EQ(First.Temporary, GetParam().Temporary);
  EXPECT_EQ(Second.User, ::geteuid());
  EXPECT_FALSE(Second.Temporary);
}

// Running out of descriptors or buffers is temporary, while EPROTONOSUPPORT is not.
INSTANTIATE_TEST_SUITE_P(
    Platform, PeerOwnerSocketFails,
    ::testing::Values(TSocketFailure{"ProcessOutOfDescriptors", EMFILE, true},
                      TSocketFailure{"SystemOutOfDescriptors", ENFILE, true},
                      TSocketFailure{"OutOfBuffers", ENOBUFS, true},
                      TSocketFailure{"NoSuchFacility", EPROTONOSUPPORT, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace NVelmora::NTest
