#pragma once

// Beast reads requests from and writes answers to this stream; only the server includes it.
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>

#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace NVelmora {

// A blocking-looking stream over a non-blocking socket: every wait is a poll bounded by a
// deadline, since a plain blocking read would ignore any time limit. Reads end at the
// request's deadline; each write may wait up to WriteIdleLimit for the peer to read.
class TSocketStream {
public:
  using TClock = std::chrono::steady_clock;
  static constexpr auto WriteIdleLimit = std::chrono::seconds(15);

  TSocketStream(int Fd, TClock::time_point ReadDeadline) : Fd_(Fd), ReadDeadline_(ReadDeadline) {}

  // Beast's SyncReadStream: reads into the first buffer that has room.
  template <class TBuffers>
  std::size_t read_some(const TBuffers& Buffers, boost::beast::error_code& Ec) {
    Ec = {};
    for (auto It = boost::asio::buffer_sequence_begin(Buffers); It != boost::asio::buffer_sequence_end(Buffers); ++It) {
      const boost::asio::mutable_buffer Buffer = *It;
      if (Buffer.size() != 0) {
        return Read(Buffer.data(), Buffer.size(), Ec);
      }
    }
    return 0;
  }

  template <class TBuffers>
  std::size_t read_some(const TBuffers& Buffers) {
    boost::beast::error_code Ec;
    const std::size_t Got = read_some(Buffers, Ec);
    if (Ec) {
      throw boost::beast::system_error(Ec);
    }
    return Got;
  }

  // Beast's SyncWriteStream: sends up to sixteen buffers in one call.
  template <class TBuffers>
  std::size_t write_some(const TBuffers& Buffers, boost::beast::error_code& Ec) {
    Ec = {};
    iovec Parts[MaxParts];
    std::size_t Count = 0;
    for (auto It = boost::asio::buffer_sequence_begin(Buffers);
         It != boost::asio::buffer_sequence_end(Buffers) && Count < MaxParts; ++It) {
      const boost::asio::const_buffer Buffer = *It;
      if (Buffer.size() != 0) {
        Parts[Count++] = iovec{const_cast<void*>(Buffer.data()), Buffer.size()};
      }
    }
    return Count == 0 ? 0 : Write(Parts, Count, Ec);
  }

  template <class TBuffers>
  std::size_t write_some(const TBuffers& Buffers) {
    boost::beast::error_code Ec;
    const std::size_t Sent = write_some(Buffers, Ec);
    if (Ec) {
      throw boost::beast::system_error(Ec);
    }
    return Sent;
  }

  // Holds back a short write for what follows (MSG_MORE), such as the head before a file.
  void SetMoreFollows(bool More) { MoreFollows_ = More; }

  // Streams Size bytes of File with sendfile, the kernel copying page cache to socket.
  bool SendFile(int File, std::uint64_t Size);

  // Reads and drops what the peer still sends, for a short while, so that closing with
  // unread data does not reset the connection before the peer has read our answer.
  void Linger();

private:
  static constexpr std::size_t MaxParts = 16;

  std::size_t Read(void* Data, std::size_t Size, boost::beast::error_code& Ec);
  std::size_t Write(iovec* Parts, std::size_t Count, boost::beast::error_code& Ec);
  bool Wait(short Events, TClock::time_point Deadline, boost::beast::error_code& Ec);

  int Fd_;
  TClock::time_point ReadDeadline_;
  bool MoreFollows_ = false;
};

} // namespace NVelmora
