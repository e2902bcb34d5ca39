#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace NVelmora::NTest {

// The system calls a test binary linked with failing_calls.cpp can make fail. That file
// defines them, so the rooms' object files in the binary call its versions, which run the
// C library's own unless a fault is armed.
enum class ECall { Read, Write, Recv, Send, SendMsg, Poll, WaitPid, Accept4, Socket, Connect };  // Connect stays last

struct TFault {
  ECall Call = ECall::Read;
  int Error = 0;         // the call fails with this errno and does nothing
  std::size_t Most = 0;  // with no Error: the call reads or writes at most this many bytes
};

inline TFault FailWith(ECall Call, int Error) { return {Call, Error, 0}; }
inline TFault Shorten(ECall Call, std::size_t Most) { return {Call, 0, Most}; }

// One row of a table of cases: its name and the faults it arms.
struct TFaultCase {
  const char* Name;
  std::vector<TFault> Faults;
  friend void PrintTo(const TFaultCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

// Names each instantiated test after its case.
inline std::string FaultCaseName(const ::testing::TestParamInfo<TFaultCase>& Info) {
  return Info.param.Name;
}

// Arms Faults for the calling thread's next calls, each one for one call of its kind, in
// order; disarms what is left at the end of the scope.
class TInjectedFaults {
public:
  explicit TInjectedFaults(const std::vector<TFault>& Faults);
  ~TInjectedFaults();
  TInjectedFaults(const TInjectedFaults&) = delete;
  TInjectedFaults& operator=(const TInjectedFaults&) = delete;

  // How many of the armed faults no call has met yet.
  std::size_t Unused() const;
};

} // namespace NVelmora::NTest
