#pragma once

#include <sys/types.h>

#include <optional>

namespace NVelmora {

// The user that owns the other end of a TCP connection over loopback, as the kernel's
// socket diagnostics tell it (one exact lookup of the connection's address pair over
// netlink; no privileges needed). Each thread keeps one netlink socket of its own.
// Nothing when the kernel cannot answer: no such facility, or the other end is gone.
std::optional<uid_t> PeerOwner(int ConnectedFd);

} // namespace NVelmora
