/*
 * Serves HTTP/1.1 on a loopback socket. The constructor binds the socket and starts one acceptor
 * thread. That thread gives each accepted socket its own detached thread, which reads requests
 * with Beast, passes each one to the handler and writes the answer. All threads hold TShared
 * through a shared_ptr, so it stays alive while any thread is still ending, even after
 * THttpService is gone. Lock guards Running, Open and Stopped, and Changed wakes Wait and the
 * destructor. Stop must finish before the destructor waits, because until then the acceptor can
 * still add connections.
 */
#include "tools/demo-service/http_service.h"

#include "tools/demo-service/contract.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>

namespace NVelmora::NService {

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

struct THttpService::TShared {
  TServiceHandler Handler;
  THttpServiceOptions Options;
  // -1 until the constructor binds; Stop closes it only after the acceptor thread has been joined.
  int Listener = -1;

  std::mutex Lock;
  std::condition_variable Changed;
  bool Stopped = false;
  std::size_t Running = 0;  // connection threads not yet ended
  std::set<int> Open;       // their sockets, until each thread closes its own

  std::mutex StopLock;      // one Stop at a time joins the acceptor
};

namespace {

// Headers are copied in arrival order with duplicates kept; path, API-root flag and query come
// from SplitTarget on the raw target.
TServiceRequest ToServiceRequest(const http::request<http::string_body>& Message) {
  TServiceRequest Request;
  Request.Method = std::string(Message.method_string());
  Request.Target = std::string(Message.target());
  TTarget Split = SplitTarget(Request.Target);
  Request.Path = std::move(Split.Path);
  Request.UnderApiRoot = Split.UnderApiRoot;
  Request.Query = std::move(Split.Query);
  Request.Body = Message.body();
  for (const auto& Field : Message) {
    Request.Headers.emplace_back(std::string(Field.name_string()), std::string(Field.value()));
  }
  return Request;
}

// Binds IPv4 loopback only, so no other machine can connect; port 0 lets the kernel choose, and
// BoundPort reads the choice back.
int Listen(std::uint16_t Port) {
  const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) {
    throw std::system_error(errno, std::generic_category(), "socket");
  }
  // A service started again on the port it had must not wait for the old connections' TIME_WAIT.
  const int On = 1;
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Address.sin_port = htons(Port);
  if (::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On) != 0 ||
      ::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || ::listen(Fd, 64) != 0) {
    // errno is saved before close, which could overwrite it.
    const int Error = errno;
    ::close(Fd);
    throw std::system_error(Error, std::generic_category(), "cannot listen on 127.0.0.1:" + std::to_string(Port));
  }
  return Fd;
}

// With Port 0 this returns the kernel's pick, not 0; the constructor stores it for Port().
std::uint16_t BoundPort(int Fd) {
  sockaddr_in Address{};
  socklen_t Size = sizeof Address;
  if (::getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
    throw std::system_error(errno, std::generic_category(), "getsockname");
  }
  return ntohs(Address.sin_port);
}

} // namespace

std::optional<std::string> TServiceRequest::Header(std::string_view Name) const {
  for (const auto& [Key, Value] : Headers) {
    // Equal lengths are required first, so "Auth" never matches "Authorization" while
    // "authorization" does.
    if (Key.size() == Name.size() && ::strncasecmp(Key.data(), Name.data(), Name.size()) == 0) {
      return Value;
    }
  }
  return std::nullopt;
}

THttpService::THttpService(TServiceHandler Handler, THttpServiceOptions Options)
    : Shared_(std::make_shared<TShared>()) {
  Shared_->Handler = std::move(Handler);
  Shared_->Options = Options;
  Shared_->Listener = Listen(Options.Port);
  // Once Listen has succeeded the socket must be closed here, because a throwing constructor never
  // runs the destructor.
  try {
    Port_ = BoundPort(Shared_->Listener);
    // The thread gets its own copy of the shared_ptr, so TShared outlives this object if the
    // thread is still running.
    Acceptor_ = std::thread([Shared = Shared_] { AcceptLoop(Shared); });
  } catch (...) {
    ::close(Shared_->Listener);
    throw;
  }
}

THttpService::~THttpService() {
  Stop();
  std::unique_lock Guard(Shared_->Lock);
  // A connection waiting for its next request sees the end of its input and ends; one inside
  // the handler still writes its answer.
  for (const int Fd : Shared_->Open) {
    ::shutdown(Fd, SHUT_RD);
  }
  // Stop has already joined the acceptor, so Running can only fall, and this wait ends once every
  // connection thread has finished.
  Shared_->Changed.wait(Guard, [&] { return Shared_->Running == 0; });
}

void THttpService::Stop() {
  // Concurrent Stops queue here; after the first, Acceptor_ is no longer joinable and later calls
  // return at once.
  std::lock_guard Once(Shared_->StopLock);
  if (!Acceptor_.joinable()) {
    return;
  }
  ::shutdown(Shared_->Listener, SHUT_RDWR);  // wakes the blocked accept
  Acceptor_.join();
  ::close(Shared_->Listener);
  std::lock_guard Guard(Shared_->Lock);
  Shared_->Stopped = true;
  Shared_->Changed.notify_all();
}

void THttpService::Wait() {
  std::unique_lock Guard(Shared_->Lock);
  Shared_->Changed.wait(Guard, [&] { return Shared_->Stopped; });
}

void THttpService::AcceptLoop(const std::shared_ptr<TShared>& Shared) {
  while (true) {
    const int Fd = ::accept4(Shared->Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (Fd < 0) {
      // These errors concern a single pending connection or an interrupted call, so accepting goes
      // on.
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) {
        continue;
      }
      return;  // shut down by Stop, or the listener is unusable
    }
    {
      // Counted before the thread exists, so the destructor's wait also covers a thread that has
      // not started yet.
      std::lock_guard Guard(Shared->Lock);
      ++Shared->Running;
      Shared->Open.insert(Fd);
    }
    try {
      std::thread([Shared, Fd] { ServeConnection(Shared, Fd); }).detach();
    } catch (const std::system_error&) {
      // No thread for it: the client sees the connection close.
      std::lock_guard Guard(Shared->Lock);
      // Reverses the bookkeeping above under the same lock, then wakes any waiter in case Running
      // reached 0.
      Shared->Open.erase(Fd);
      ::close(Fd);
      --Shared->Running;
      Shared->Changed.notify_all();
    }
  }
}

void THttpService::ServeConnection(const std::shared_ptr<TShared>& Shared, int Fd) {
  boost::asio::io_context Context;
  tcp::socket Socket(Context);
  boost::system::error_code Ec;
  Socket.assign(tcp::v4(), Fd, Ec);
  if (!Ec) {
    boost::beast::flat_buffer Buffer;
    bool More = true;
    while (More) {
      // A fresh parser per request, since one parser reads one message; Buffer keeps bytes already
      // read of a pipelined next request.
      http::request_parser<http::string_body> Parser;
      Parser.body_limit(Shared->Options.BodyLimit);
      // A body over BodyLimit, a malformed request or the peer closing all set Ec and end the
      // connection without an answer.
      http::read(Socket, Buffer, Parser, Ec);
      if (Ec) {
        break;
      }
      const http::request<http::string_body>& Message = Parser.get();
      TServiceAnswer Answer;
      try {
        Answer = Shared->Handler(ToServiceRequest(Message));
      } catch (const std::exception&) {
        break;
      }
      // The handler's integer status is cast as it is, and the reply uses the request's HTTP
      // version.
      http::response<http::string_body> Response{static_cast<http::status>(Answer.Status), Message.version()};
      Response.set(http::field::content_type, Answer.ContentType);
      for (const auto& [Name, Value] : Answer.Headers) {
        Response.set(Name, Value);
      }
      // Kept open only when the options allow it and the client asked; an HTTP/1.0 request without
      // a Keep-Alive header ends after this reply.
      Response.keep_alive(Shared->Options.KeepAlive && Message.keep_alive());
      Response.body() = std::move(Answer.Body);
      // Content-Length is set from the full body, so a HEAD reply carries the length even though
      // only the header is written.
      Response.prepare_payload();
      if (Message.method() == http::verb::head) {
        http::response_serializer<http::string_body> Serializer{Response};
        http::write_header(Socket, Serializer, Ec);
      } else {
        http::write(Socket, Response, Ec);
      }
      More = !Ec && Response.keep_alive();
    }
    Socket.shutdown(tcp::socket::shutdown_send, Ec);
  }
  // Erasing and closing under Lock keeps the destructor's shutdown loop from seeing a descriptor
  // number after it is closed.
  std::lock_guard Guard(Shared->Lock);
  Shared->Open.erase(Fd);
  // Closed under the lock, so that the destructor never shuts down a number already reused.
  if (Socket.is_open()) {
    Socket.close(Ec);
  } else {
    ::close(Fd);
  }
  --Shared->Running;
  Shared->Changed.notify_all();
}

} // namespace NVelmora::NService
