#pragma once

#include <sys/types.h>

#include <optional>

namespace NVelmora {

// What the kernel's socket diagnostics told of the other end of a TCP connection.
struct TPeerOwner {
  std::optional<uid_t> User;  // nothing when the kernel did not tell
  // The question could not be put for want of a descriptor or of memory: a moment later it
  // may work, so nothing is known of the other end.
  bool Temporary = false;
};

// The user that owns the other end of a TCP connection over loopback (one exact lookup of the
// connection's address pair over netlink; no privileges needed). Each thread keeps one
// netlink socket of its own, and a thread that could not open it tries again at its next call.
// No user when the kernel cannot answer: no such facility, or the other end is gone.
TPeerOwner PeerOwner(int ConnectedFd);

} // namespace NVelmora
