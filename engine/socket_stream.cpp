/*
 * Carries out TSocketStream's system calls on a non-blocking socket. Read, Write and SendFile
 * retry on EINTR, and on EAGAIN they wait in Wait for readiness before trying again. Linger drains
 * the peer after a half close. Wait turns a deadline into poll timeouts and reports
 * beast::error::timeout once it passes. All reads share the one deadline fixed at construction,
 * while each write wait gets a fresh WriteIdleLimit.
 */
#include "engine/socket_stream.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace NVelmora {

namespace beast = boost::beast;

std::size_t TSocketStream::Read(void* Data, std::size_t Size, beast::error_code& Ec) {
  while (true) {
    const ssize_t Got = ::recv(Fd_, Data, Size, 0);
    if (Got > 0) {
      return static_cast<std::size_t>(Got);
    }
    if (Got == 0) {
      // A zero-byte recv means the peer closed its side. Beast takes asio's eof as the end of the
      // stream.
      Ec = boost::asio::error::eof;
      return 0;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      Ec.assign(errno, beast::system_category());
      return 0;
    }
    if (!Wait(POLLIN, ReadDeadline_, Ec)) {
      return 0;
    }
  }
}

std::size_t TSocketStream::Write(iovec* Parts, std::size_t Count, beast::error_code& Ec) {
  msghdr Message{};
  Message.msg_iov = Parts;
  Message.msg_iovlen = Count;
  while (true) {
    // MSG_NOSIGNAL makes writing to a closed peer fail with EPIPE instead of raising SIGPIPE. A
    // short send returns its count, and Beast calls again for the rest.
    const ssize_t Sent = ::sendmsg(Fd_, &Message, MSG_NOSIGNAL | (MoreFollows_ ? MSG_MORE : 0));
    if (Sent >= 0) {
      return static_cast<std::size_t>(Sent);
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      Ec.assign(errno, beast::system_category());
      return 0;
    }
    // The deadline is set afresh for each wait, so a slow peer that keeps reading is not cut off.
    // A write fails only after WriteIdleLimit passes with no room.
    if (!Wait(POLLOUT, TClock::now() + WriteIdleLimit, Ec)) {
      return 0;
    }
  }
}

bool TSocketStream::SendFile(int File, std::uint64_t Size) {
  off_t Offset = 0;
  beast::error_code Ec;
  while (static_cast<std::uint64_t>(Offset) < Size) {
    // Each call is capped at 1 GiB, and sendfile advances Offset itself: 3 GiB takes at least
    // three calls.
    const std::size_t Chunk = static_cast<std::size_t>(std::min<std::uint64_t>(Size - Offset, 1u << 30));
    const ssize_t Sent = ::sendfile(Fd_, File, &Offset, Chunk);
    if (Sent > 0) {
      continue;
    }
    if (Sent == 0) {
      return false;  // the file shrank after it was opened
    }
    if (errno == EINTR) {
      continue;
    }
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Wait(POLLOUT, TClock::now() + WriteIdleLimit, Ec)) {
      return false;
    }
  }
  return true;
}

void TSocketStream::Linger() {
  ::shutdown(Fd_, SHUT_WR);
  const auto Deadline = TClock::now() + std::chrono::seconds(2);
  char Sink[16384];
  beast::error_code Ec;
  // Draining stops at 64 MiB, after 2 seconds, at end of stream, or on an error, whichever comes
  // first.
  for (std::size_t Total = 0; Total < (64u << 20);) {
    const ssize_t Got = ::recv(Fd_, Sink, sizeof Sink, 0);
    if (Got > 0) {
      Total += static_cast<std::size_t>(Got);
    } else if (Got == 0 || (errno != EAGAIN && errno != EINTR) || !Wait(POLLIN, Deadline, Ec)) {
      return;
    }
  }
}

bool TSocketStream::Wait(short Events, TClock::time_point Deadline, beast::error_code& Ec) {
  while (true) {
    // Left is truncated to whole milliseconds: with 0.9 ms left it is 0 and the wait times out.
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    if (Left <= 0) {
      Ec = beast::error::timeout;
      return false;
    }
    pollfd Poll{Fd_, Events, 0};
    // A single poll waits at most 60 seconds. A timeout or EINTR loops back to check the deadline
    // again. POLLERR or POLLHUP also count as ready, and the next call then reports the error.
    const int Ready = ::poll(&Poll, 1, static_cast<int>(std::min<long long>(Left, 60000)));
    if (Ready > 0) {
      return true;
    }
    if (Ready < 0 && errno != EINTR) {
      Ec.assign(errno, beast::system_category());
      return false;
    }
  }
}

} // namespace NVelmora
