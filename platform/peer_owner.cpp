#include "platform/peer_owner.h"

#include "platform/unique_fd.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace NVelmora {
namespace {

struct TRequest {
  nlmsghdr Header;
  inet_diag_req_v2 Query;
};

// Errors that say the system is short of descriptors or memory for now.
bool IsShortage(int Error) {
  return Error == EMFILE || Error == ENFILE || Error == ENOBUFS || Error == ENOMEM;
}

TUniqueFd OpenDiagSocket() {
  TUniqueFd Socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  // The kernel answers at once; the bound only keeps a lost answer from holding a thread.
  const timeval Limit{1, 0};
  if (Socket && ::setsockopt(Socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof Limit) != 0) {
    const int Error = errno;
    Socket.Reset();
    errno = Error;
  }
  return Socket;
}

// The calling thread's socket, or -1 with errno set. One that could not be opened is tried
// again at the next call: a failure while descriptors ran out must not outlast the shortage.
int DiagSocket() {
  thread_local TUniqueFd Socket;
  if (!Socket) {
    Socket = OpenDiagSocket();
  }
  return Socket.Get();
}

} // namespace

TPeerOwner PeerOwner(int ConnectedFd) {
  sockaddr_in Local{};
  sockaddr_in Peer{};
  socklen_t LocalSize = sizeof Local;
  socklen_t PeerSize = sizeof Peer;
  if (::getsockname(ConnectedFd, reinterpret_cast<sockaddr*>(&Local), &LocalSize) != 0 ||
      ::getpeername(ConnectedFd, reinterpret_cast<sockaddr*>(&Peer), &PeerSize) != 0 || Local.sin_family != AF_INET ||
      Peer.sin_family != AF_INET) {
    return {};
  }
  const int Socket = DiagSocket();
  if (Socket < 0) {
    return {std::nullopt, IsShortage(errno)};
  }

  // The other end's socket: its source is our peer, its destination is us.
  TRequest Request{};
  Request.Header.nlmsg_len = sizeof Request;
  Request.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  Request.Header.nlmsg_flags = NLM_F_REQUEST;
  static unsigned Sequence = 0;
  Request.Header.nlmsg_seq = __atomic_add_fetch(&Sequence, 1, __ATOMIC_RELAXED);
  Request.Query.sdiag_family = AF_INET;
  Request.Query.sdiag_protocol = IPPROTO_TCP;
  Request.Query.idiag_states = ~0u;
  Request.Query.id.idiag_sport = Peer.sin_port;
  Request.Query.id.idiag_dport = Local.sin_port;
  Request.Query.id.idiag_src[0] = Peer.sin_addr.s_addr;
  Request.Query.id.idiag_dst[0] = Local.sin_addr.s_addr;
  Request.Query.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  Request.Query.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl Kernel{};
  Kernel.nl_family = AF_NETLINK;
  ssize_t Sent = 0;
  do {
    Sent = ::sendto(Socket, &Request, sizeof Request, 0, reinterpret_cast<const sockaddr*>(&Kernel), sizeof Kernel);
  } while (Sent < 0 && errno == EINTR);
  if (Sent != static_cast<ssize_t>(sizeof Request)) {
    return {std::nullopt, Sent < 0 && IsShortage(errno)};
  }

  // The answer to this request: one inet_diag_msg, or an error message. Answers left over
  // from an earlier request that timed out carry another sequence number.
  alignas(nlmsghdr) char Buffer[8192];
  while (true) {
    const ssize_t Got = ::recv(Socket, Buffer, sizeof Buffer, 0);
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got <= 0) {
      return {std::nullopt, Got < 0 && IsShortage(errno)};
    }
    const auto Size = static_cast<std::size_t>(Got);
    for (std::size_t Offset = 0; Offset + sizeof(nlmsghdr) <= Size;) {
      const auto* Message = reinterpret_cast<const nlmsghdr*>(Buffer + Offset);
      if (Message->nlmsg_len < sizeof(nlmsghdr) || Message->nlmsg_len > Size - Offset) {
        break;
      }
      Offset += NLMSG_ALIGN(Message->nlmsg_len);
      if (Message->nlmsg_seq != Request.Header.nlmsg_seq) {
        continue;
      }
      if (Message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          Message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return {};  // NLMSG_ERROR: no such socket, or no such facility
      }
      const auto* Answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(Message));
      return {static_cast<uid_t>(Answer->idiag_uid)};
    }
  }
}

} // namespace NVelmora
