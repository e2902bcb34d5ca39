#include "platform/local_socket.h"
#include "platform/process.h"

#include "tests/support/failing_calls.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

// Each case makes some of the calls behind one operation fail once, or move fewer bytes,
// and the operation must still complete whole. Every fault must have met a call, so that
// no case passes without its fault.

class CapturedRunUnderFaults : public ::testing::TestWithParam<TFaultCase> {};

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

TEST(ChildProcessUnderFaults, AnInterruptedWaitIsRetriedForTheExitStatus) {
  TChildProcess Child("/bin/sh", {"-c", "exit 5"});
  TInjectedFaults Faults({FailWith(ECall::WaitPid, EINTR)});
  EXPECT_EQ(Child.Wait(), 5);
  EXPECT_EQ(Faults.Unused(), 0u);
}

TDeadline Soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(5); }

// A listener in a temporary folder and one connection to it, both ends accepted.
class LocalSocketPair : public ::testing::Test {
protected:
  void Connect(const std::vector<TFault>& Faults = {}) {
    Listener_ = ListenLocal(Path_);
    TInjectedFaults Armed(Faults);
    Client_ = ConnectLocal(Path_);
    ASSERT_TRUE(Client_);
    Server_ = AcceptLocal(Listener_.Get());
    ASSERT_TRUE(Server_);
    EXPECT_EQ(Armed.Unused(), 0u);
  }

  TTempDir Dir_;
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

} // namespace
} // namespace NVelmora::NTest
