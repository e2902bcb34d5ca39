// The C library's inline checking wrappers of read and recv would clash with the
// definitions below.
#undef _FORTIFY_SOURCE

#include "tests/support/failing_calls.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace NVelmora::NTest {
namespace {

// Sized from ECall's last member, which is why Connect must stay last.
constexpr std::size_t CallKinds = static_cast<std::size_t>(ECall::Connect) + 1;
constexpr std::size_t MostArmed = 4;

// Per thread, so that only the test's own calls fail, never those of threads it does not know.
struct TArmed {
  // For each kind, a queue of up to MostArmed faults with its front at index 0; Count says how
  // many are live.
  TFault Faults[CallKinds][MostArmed] = {};
  std::size_t Count[CallKinds] = {};
};
// Each thread starts with no faults armed.
thread_local TArmed Armed;

// Uses the next fault armed for Call: true, with errno set, when the call is to fail; else
// Size is cut to the fault's limit. Without a fault, false and Size as it was.
bool Fails(ECall Call, std::size_t& Size) {
  const auto Kind = static_cast<std::size_t>(Call);
  if (Armed.Count[Kind] == 0) {
    return false;
  }
  // Takes the front fault and shifts the rest down one, so faults fire in the order they were
  // armed; with A and B armed, A fires now and B becomes the front.
  const TFault Fault = Armed.Faults[Kind][0];
  std::copy(Armed.Faults[Kind] + 1, Armed.Faults[Kind] + Armed.Count[Kind], Armed.Faults[Kind]);
  --Armed.Count[Kind];
  if (Fault.Error != 0) {
    errno = Fault.Error;
    return true;
  }
  // A shortening fault lets the call through with a smaller size: Shorten(ECall::Write, 10) turns
  // a 100-byte write into one of at most 10 bytes.
  Size = std::min(Size, Fault.Most);
  return false;
}

bool Fails(ECall Call) {
  // The largest size_t, so a shortening fault changes nothing for calls that carry no size, though
  // it is still used up.
  std::size_t Whole = static_cast<std::size_t>(-1);
  return Fails(Call, Whole);
}

// The C library's own function of that name.
template <class TFn>
TFn* Real(const char* Name) {
  // RTLD_NEXT skips this object and finds the next definition, the C library's, so the wrappers
  // below do not call themselves.
  void* Found = ::dlsym(RTLD_NEXT, Name);
  if (Found == nullptr) {
    std::abort();
  }
  return reinterpret_cast<TFn*>(Found);
}

} // namespace

TInjectedFaults::TInjectedFaults(const std::vector<TFault>& Faults) {
  for (const TFault& Fault : Faults) {
    const auto Kind = static_cast<std::size_t>(Fault.Call);
    // A fifth fault of one kind would not fit its queue.
    if (Armed.Count[Kind] == MostArmed) {
      std::abort();
    }
    Armed.Faults[Kind][Armed.Count[Kind]++] = Fault;
  }
}

TInjectedFaults::~TInjectedFaults() {
  // Clears the thread's queues, including faults armed by any other TInjectedFaults still alive on
  // the same thread.
  std::fill(std::begin(Armed.Count), std::end(Armed.Count), 0);
}

std::size_t TInjectedFaults::Unused() const {
  std::size_t Left = 0;
  for (const std::size_t Count : Armed.Count) {
    Left += Count;
  }
  return Left;
}

} // namespace NVelmora::NTest

using NVelmora::NTest::ECall;
using NVelmora::NTest::Fails;
using NVelmora::NTest::Real;

extern "C" {

ssize_t read(int Fd, void* Buffer, size_t Size) {
  // Looked up once, on the first call.
  static auto* const Next = Real<ssize_t(int, void*, size_t)>("read");
  return Fails(ECall::Read, Size) ? -1 : Next(Fd, Buffer, Size);
}

ssize_t write(int Fd, const void* Buffer, size_t Size) {
  static auto* const Next = Real<ssize_t(int, const void*, size_t)>("write");
  return Fails(ECall::Write, Size) ? -1 : Next(Fd, Buffer, Size);
}

ssize_t recv(int Fd, void* Buffer, size_t Size, int Flags) {
  static auto* const Next = Real<ssize_t(int, void*, size_t, int)>("recv");
  return Fails(ECall::Recv, Size) ? -1 : Next(Fd, Buffer, Size, Flags);
}

ssize_t send(int Fd, const void* Buffer, size_t Size, int Flags) {
  static auto* const Next = Real<ssize_t(int, const void*, size_t, int)>("send");
  return Fails(ECall::Send, Size) ? -1 : Next(Fd, Buffer, Size, Flags);
}

ssize_t sendmsg(int Fd, const struct msghdr* Message, int Flags) {
  static auto* const Next = Real<ssize_t(int, const struct msghdr*, int)>("sendmsg");
  constexpr std::size_t Whole = static_cast<std::size_t>(-1);
  std::size_t Size = Whole;
  if (Fails(ECall::SendMsg, Size)) {
    return -1;
  }
  // With no shortening fault, the message goes through untouched.
  if (Size == Whole) {
    return Next(Fd, Message, Flags);
  }
  // The same message, cut after Size bytes.
  iovec Pieces[16];
  struct msghdr Cut = *Message;
  Cut.msg_iov = Pieces;
  Cut.msg_iovlen = 0;
  // Copies at most 16 pieces, each cut to what Size still allows; two pieces of 8 bytes with Size
  // 10 become 8 and 2.
  for (std::size_t I = 0; I < Message->msg_iovlen && I < std::size(Pieces) && Size > 0; ++I) {
    Pieces[I] = Message->msg_iov[I];
    Pieces[I].iov_len = std::min(Pieces[I].iov_len, Size);
    Size -= Pieces[I].iov_len;
    ++Cut.msg_iovlen;
  }
  return Next(Fd, &Cut, Flags);
}

int poll(struct pollfd* Fds, nfds_t Count, int Timeout) {
  static auto* const Next = Real<int(struct pollfd*, nfds_t, int)>("poll");
  // poll, waitpid, accept4, socket and connect carry no byte count, so only a fault with an errno
  // affects them.
  return Fails(ECall::Poll) ? -1 : Next(Fds, Count, Timeout);
}

pid_t waitpid(pid_t Pid, int* Status, int Options) {
  static auto* const Next = Real<pid_t(pid_t, int*, int)>("waitpid");
  return Fails(ECall::WaitPid) ? -1 : Next(Pid, Status, Options);
}

int accept4(int Fd, struct sockaddr* Address, socklen_t* Size, int Flags) {
  static auto* const Next = Real<int(int, struct sockaddr*, socklen_t*, int)>("accept4");
  return Fails(ECall::Accept4) ? -1 : Next(Fd, Address, Size, Flags);
}

int socket(int Domain, int Type, int Protocol) {
  static auto* const Next = Real<int(int, int, int)>("socket");
  return Fails(ECall::Socket) ? -1 : Next(Domain, Type, Protocol);
}

int connect(int Fd, const struct sockaddr* Address, socklen_t Size) {
  static auto* const Next = Real<int(int, const struct sockaddr*, socklen_t)>("connect");
  return Fails(ECall::Connect) ? -1 : Next(Fd, Address, Size);
}

} // extern "C"
