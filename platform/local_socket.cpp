/*
 * Unix-domain stream sockets for a local channel: ListenLocal binds and listens, AcceptLocal and
 * ConnectLocal give connections, and WriteAll and ReadLine move text over them until a deadline.
 * Sockets made here are non-blocking and close-on-exec, so WaitReady's poll is the only place that
 * waits. Setup failures throw std::system_error carrying errno; an idle accept, a refused connect
 * or a failed transfer gives an empty descriptor, false or none.
 */
#include "platform/local_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace NVelmora {
namespace {

// Takes errno as it is at the throw, so it must follow the failing call directly, or errno must be
// set first.
[[noreturn]] void Fail(const std::string& What) {
  throw std::system_error(errno, std::generic_category(), What);
}

bool MakeAddress(const std::string& Path, sockaddr_un& Address) {
  if (Path.empty() || Path.size() > MaxLocalSocketPath) {
    return false;
  }
  // Zeroed before the copy, so every byte after the path is zero; an empty path is refused.
  Address = {};
  Address.sun_family = AF_UNIX;
  std::memcpy(Address.sun_path, Path.data(), Path.size());
  return true;
}

TUniqueFd NewSocket() {
  return TUniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// Waits until Fd is ready for Events or Deadline passes; false on time-out or a poll failure.
bool WaitReady(int Fd, short Events, TDeadline Deadline) {
  while (true) {
    // Recomputed each round, so an EINTR never lengthens the total wait.
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0) {
      return false;
    }
    pollfd Poll{Fd, Events, 0};
    // duration_cast truncates: 2.7 ms left becomes 2, and the extra millisecond makes poll wait 3,
    // so it does not wake just before the deadline and spin.
    const int Ready = ::poll(&Poll, 1, static_cast<int>(Left.count()) + 1);
    if (Ready > 0) {
      return true;
    }
    // A time-out (0) loops back and ends at the Left check.
    if (Ready < 0 && errno != EINTR) {
      return false;
    }
  }
}

} // namespace

TUniqueFd ListenLocal(const std::string& Path) {
  sockaddr_un Address;
  if (!MakeAddress(Path, Address)) {
    errno = ENAMETOOLONG;
    Fail("cannot listen at " + Path);
  }
  TUniqueFd Listener = NewSocket();
  if (!Listener) {
    Fail("cannot create a local socket");
  }
  // Removes a socket file left by an earlier listener, since bind fails on an existing path;
  // ENOENT means there was none.
  if (::unlink(Path.c_str()) != 0 && errno != ENOENT) {
    Fail("cannot replace " + Path);
  }
  if (::bind(Listener.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) != 0) {
    Fail("cannot bind " + Path);
  }
  // Connecting takes write permission on the socket file: the owner's only.
  if (::chmod(Path.c_str(), 0600) != 0 || ::listen(Listener.Get(), 8) != 0) {
    Fail("cannot listen at " + Path);
  }
  return Listener;
}

TUniqueFd AcceptLocal(int Listener) {
  while (true) {
    TUniqueFd Connection(::accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (Connection) {
      return Connection;
    }
    // EAGAIN means nothing is pending on the non-blocking listener; errors other than these three
    // throw.
    switch (errno) {
      case EINTR:
      case ECONNABORTED:
        continue;
      case EAGAIN:
        return {};
      default:
        Fail("cannot accept a local connection");
    }
  }
}

TUniqueFd ConnectLocal(const std::string& Path) {
  sockaddr_un Address;
  if (!MakeAddress(Path, Address)) {
    return {};
  }
  TUniqueFd Connection = NewSocket();
  if (!Connection) {
    return {};
  }
  // A local connect completes at once or fails at once (EAGAIN: the listener's queue is full).
  int Rc = 0;
  do {
    Rc = ::connect(Connection.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof(Address));
  } while (Rc != 0 && errno == EINTR);
  return Rc == 0 ? std::move(Connection) : TUniqueFd();
}

bool WriteAll(int Fd, std::string_view Text, TDeadline Deadline) {
  while (!Text.empty()) {
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE; a zero send or any
    // other error gives false.
    const ssize_t Sent = ::send(Fd, Text.data(), Text.size(), MSG_NOSIGNAL);
    if (Sent > 0) {
      Text.remove_prefix(static_cast<std::size_t>(Sent));
    } else if (Sent < 0 && errno == EINTR) {
      continue;
    } else if (Sent < 0 && errno == EAGAIN) {
      if (!WaitReady(Fd, POLLOUT, Deadline)) {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

std::optional<std::string> ReadLine(int Fd, std::size_t Limit, TDeadline Deadline) {
  std::string Line;
  char Buffer[256];
  while (true) {
    const ssize_t Got = ::recv(Fd, Buffer, sizeof(Buffer), 0);
    if (Got > 0) {
      Line.append(Buffer, static_cast<std::size_t>(Got));
      if (const std::size_t End = Line.find('\n'); End != std::string::npos) {
        // Limit counts the bytes before the newline: with Limit 4, "abcd\n" passes and "abcde\n"
        // fails; anything after the first newline is dropped.
        if (End > Limit) {
          return std::nullopt;
        }
        Line.resize(End);
        return Line;
      }
      // Stops once more than Limit bytes arrive without a newline, so the buffer stays bounded;
      // end of file also gives none.
      if (Line.size() > Limit) {
        return std::nullopt;
      }
    } else if (Got < 0 && errno == EINTR) {
      continue;
    } else if (Got < 0 && errno == EAGAIN) {
      if (!WaitReady(Fd, POLLIN, Deadline)) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
}

} // namespace NVelmora
