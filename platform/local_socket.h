#pragma once

#include "platform/unique_fd.h"

#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace NVelmora {

// Unix domain stream sockets between processes on this machine. Every descriptor is
// non-blocking and closed on exec; the timed reads and writes wait with poll.

using TDeadline = std::chrono::steady_clock::time_point;

// The longest path a socket address holds, its terminating NUL not counted.
inline constexpr std::size_t MaxLocalSocketPath = sizeof(sockaddr_un::sun_path) - 1;

// Listens at Path, replacing whatever file is there (the socket of a program that was
// killed), and lets only the owner connect. Throws std::system_error.
TUniqueFd ListenLocal(const std::string& Path);

// The next waiting connection, or an empty descriptor when there is none. Throws
// std::system_error on a failure of the listener itself.
TUniqueFd AcceptLocal(int Listener);

// A connection to the socket at Path; empty when nothing listens there.
TUniqueFd ConnectLocal(const std::string& Path);

// Writes all of Text before Deadline; false when the peer has gone or time ran out.
bool WriteAll(int Fd, std::string_view Text, TDeadline Deadline);

// The bytes up to the first line feed, which is dropped. Nothing when the peer closed
// first, more than Limit bytes came without a line feed, or Deadline passed.
std::optional<std::string> ReadLine(int Fd, std::size_t Limit, TDeadline Deadline);

} // namespace NVelmora
