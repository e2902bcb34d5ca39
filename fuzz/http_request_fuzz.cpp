// The bytes of one connection, fed through a socketpair into the server's own request
// reader; a stand-in handler answers, so only the reading and the answering are exercised.
#include "engine/http_server.h"
#include "fuzz/fuzz_support.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <stdexcept>
#include <string_view>

namespace {

using namespace NVelmora;

// Far below what a socketpair buffers, so that the whole input is written before the
// server reads and no writer thread is needed.
constexpr std::size_t MaxInput = 64 * 1024;

THttpServer& Server() {
  static THttpServer Instance([](const THttpRequest& Request, THttpResponse& Response) {
    if (Request.Path == "/throw") {
      throw std::runtime_error("stand-in handler failure");
    }
    Response.ContentType = "text/plain";
    Response.SetHeader("X-Method", Request.Method);
    Response.SetText(Request.Path + "?" + Request.Query + "\n" + Request.Body);
  });
  return Instance;
}

bool WriteAll(int Fd, std::string_view Bytes) {
  while (!Bytes.empty()) {
    const ssize_t Written = ::write(Fd, Bytes.data(), Bytes.size());
    if (Written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    Bytes.remove_prefix(static_cast<std::size_t>(Written));
  }
  return true;
}

std::string ReadAll(int Fd) {
  std::string Out;
  char Chunk[4096];
  while (true) {
    const ssize_t Got = ::read(Fd, Chunk, sizeof Chunk);
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got <= 0) {
      return Out;
    }
    Out.append(Chunk, static_cast<std::size_t>(Got));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size > MaxInput) {
    return 0;
  }
  int Ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends) != 0) {
    NFuzz::Fail("socketpair");
  }
  TUniqueFd Client(Ends[0]);
  TUniqueFd ServerEnd(Ends[1]);
  // Accepted sockets are non-blocking; the reader waits in poll.
  if (::fcntl(ServerEnd.Get(), F_SETFL, O_NONBLOCK) != 0) {
    NFuzz::Fail("fcntl");
  }
  // The client ends its sending, so an incomplete request ends in end of file, not in the
  // server's read deadline.
  if (!WriteAll(Client.Get(), std::string_view(reinterpret_cast<const char*>(Data), Size)) ||
      ::shutdown(Client.Get(), SHUT_WR) != 0) {
    NFuzz::Fail("writing the request");
  }
  Server().ServeConnection(ServerEnd.Get());
  ServerEnd.Reset();
  const std::string Answer = ReadAll(Client.Get());
  if (!Answer.empty() && Answer.rfind("HTTP/1.1 ", 0) != 0) {
    NFuzz::Fail("the answer does not begin with a status line");
  }
  return 0;
}
