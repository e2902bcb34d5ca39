// The only file that includes Beast: it is heavy to compile, so it stays behind THttpServer.
#include "engine/http_server.h"

#include "platform/unique_fd.h"

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

namespace NVelmora {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using TClock = std::chrono::steady_clock;

// The connection threads and the sockets they serve. Each idle thread waits in accept on
// the listener itself and serves what it accepts, so that no connection is handed from
// one thread to another; the kernel wakes one waiting thread per connection. A thread
// serves one connection at a time for that connection's whole life. Freeing the server
// waits for running connections through the pool, and the threads share it, so it
// outlives the server.
struct TWorkerPool {
  std::mutex Lock;
  std::condition_variable Changed;  // for the activation: no thread waits, accept failed, or a stop came
  std::condition_variable Drained;  // for the destructor: the last connection or thread ended
  std::unordered_set<int> Fds;      // every connection accepted and not yet closed
  std::size_t Waiting = 0;          // threads waiting in accept, counted from their start
  std::size_t Threads = 0;
  int Listener = -1;                // of the current activation; -1 between activations
  int ListenerError = 0;            // accept failed for good on it
};

namespace {

constexpr std::size_t HeaderLimit = 64 * 1024;
// Idle threads beyond this many end at once; the others end after IdleLimit, all but one,
// which stays for the next connection.
constexpr std::size_t MaxIdleThreads = 64;
constexpr auto IdleLimit = std::chrono::seconds(5);
// How long a server without any waiting thread waits before it tries again to start one.
constexpr auto ThreadRetry = std::chrono::milliseconds(10);
constexpr auto WriteIdleLimit = std::chrono::seconds(15);

// A blocking-looking stream over a non-blocking socket: every wait is a poll bounded by a
// deadline, since a plain blocking read would ignore any time limit.
class TSocketStream {
public:
  TSocketStream(int Fd, TClock::time_point ReadDeadline) : Fd_(Fd), ReadDeadline_(ReadDeadline) {}

  template <class TBuffers>
  std::size_t read_some(const TBuffers& Buffers, beast::error_code& Ec) {
    Ec = {};
    for (auto It = boost::asio::buffer_sequence_begin(Buffers); It != boost::asio::buffer_sequence_end(Buffers); ++It) {
      const boost::asio::mutable_buffer Buffer = *It;
      if (Buffer.size() == 0) {
        continue;
      }
      while (true) {
        const ssize_t Got = ::recv(Fd_, Buffer.data(), Buffer.size(), 0);
        if (Got > 0) {
          return static_cast<std::size_t>(Got);
        }
        if (Got == 0) {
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
    return 0;
  }

  template <class TBuffers>
  std::size_t read_some(const TBuffers& Buffers) {
    beast::error_code Ec;
    const std::size_t Got = read_some(Buffers, Ec);
    if (Ec) {
      throw beast::system_error(Ec);
    }
    return Got;
  }

  template <class TBuffers>
  std::size_t write_some(const TBuffers& Buffers, beast::error_code& Ec) {
    Ec = {};
    iovec Parts[16];
    int Count = 0;
    for (auto It = boost::asio::buffer_sequence_begin(Buffers);
         It != boost::asio::buffer_sequence_end(Buffers) && Count < 16; ++It) {
      const boost::asio::const_buffer Buffer = *It;
      if (Buffer.size() != 0) {
        Parts[Count++] = iovec{const_cast<void*>(Buffer.data()), Buffer.size()};
      }
    }
    if (Count == 0) {
      return 0;
    }
    msghdr Message{};
    Message.msg_iov = Parts;
    Message.msg_iovlen = static_cast<std::size_t>(Count);
    while (true) {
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
      if (!Wait(POLLOUT, TClock::now() + WriteIdleLimit, Ec)) {
        return 0;
      }
    }
  }

  template <class TBuffers>
  std::size_t write_some(const TBuffers& Buffers) {
    beast::error_code Ec;
    const std::size_t Sent = write_some(Buffers, Ec);
    if (Ec) {
      throw beast::system_error(Ec);
    }
    return Sent;
  }

  void SetMoreFollows(bool More) { MoreFollows_ = More; }

  // Streams Size bytes of File with sendfile, the kernel copying page cache to socket.
  bool SendFile(int File, std::uint64_t Size) {
    off_t Offset = 0;
    beast::error_code Ec;
    while (static_cast<std::uint64_t>(Offset) < Size) {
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

  // Reads and drops what the peer still sends, for a short while, so that closing with
  // unread data does not reset the connection before the peer has read our answer.
  void Linger() {
    ::shutdown(Fd_, SHUT_WR);
    const auto Deadline = TClock::now() + std::chrono::seconds(2);
    char Sink[16384];
    beast::error_code Ec;
    for (std::size_t Total = 0; Total < (64u << 20);) {
      const ssize_t Got = ::recv(Fd_, Sink, sizeof Sink, 0);
      if (Got > 0) {
        Total += static_cast<std::size_t>(Got);
      } else if (Got == 0 || (errno != EAGAIN && errno != EINTR) || !Wait(POLLIN, Deadline, Ec)) {
        return;
      }
    }
  }

private:
  bool Wait(short Events, TClock::time_point Deadline, beast::error_code& Ec) {
    while (true) {
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
      if (Left <= 0) {
        Ec = beast::error::timeout;
        return false;
      }
      pollfd Poll{Fd_, Events, 0};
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

  int Fd_;
  TClock::time_point ReadDeadline_;
  bool MoreFollows_ = false;
};

void WriteResponse(TSocketStream& Stream, THttpResponse& Response) {
  beast::error_code Ec;
  if (Response.Status < 100 || Response.Status > 999) {
    Response.Status = 502;  // no status line can carry it
  }
  if (Response.File) {
    http::response<http::empty_body> Head{static_cast<http::status>(Response.Status), 11};
    Head.set(http::field::content_type, Response.ContentType);
    for (const auto& [Name, Value] : Response.Headers) {
      Head.set(Name, Value);
    }
    Head.content_length(Response.FileSize);
    http::response_serializer<http::empty_body> Serializer{Head};
    Stream.SetMoreFollows(Response.FileSize > 0);
    http::write_header(Stream, Serializer, Ec);
    Stream.SetMoreFollows(false);
    if (!Ec) {
      Stream.SendFile(Response.File.Get(), Response.FileSize);
    }
    Response.File.Reset();
    return;
  }
  http::response<http::string_body> Message{static_cast<http::status>(Response.Status), 11};
  Message.set(http::field::content_type, Response.ContentType);
  for (const auto& [Name, Value] : Response.Headers) {
    Message.set(Name, Value);
  }
  Message.body() = std::move(Response.Body);
  Message.prepare_payload();
  http::write(Stream, Message, Ec);
}

void Refuse(TSocketStream& Stream, ERefusal Refusal) {
  THttpResponse Response;
  Response.SetRefusal(Refusal);
  WriteResponse(Stream, Response);
  Stream.Linger();
}

bool IsTransientAcceptError(int Error) {
  switch (Error) {
    case EINTR: case ECONNABORTED: case EPROTO: case EAGAIN: case EPERM:
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
      return true;
    default:
      return false;
  }
}

} // namespace

THttpServer::THttpServer(THandler Handler, TOwnerLookup OwnerLookup)
    : Handler_(std::move(Handler)),
      OwnerLookup_(std::move(OwnerLookup)),
      User_(::geteuid()),
      Pool_(std::make_shared<TWorkerPool>()) {}

THttpServer::EOwnerCheck THttpServer::TryOwnerLookup() const {
  if (!OwnerLookup_) {
    return EOwnerCheck::Off;
  }
  // Any step short of the lookup failing leaves the question open: to switch the check off
  // for want of a socket would let every other user in.
  TUniqueFd Listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Size = sizeof Address;
  if (!Listener || ::bind(Listener.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0 ||
      ::listen(Listener.Get(), 1) != 0 ||
      ::getsockname(Listener.Get(), reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
    return EOwnerCheck::Undecided;
  }
  TUniqueFd Client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!Client || ::connect(Client.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
    return EOwnerCheck::Undecided;
  }
  const TUniqueFd Accepted(::accept4(Listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!Accepted) {
    return EOwnerCheck::Undecided;
  }
  const TPeerOwner Owner = OwnerLookup_(Accepted.Get());
  if (Owner.Temporary) {
    return EOwnerCheck::Undecided;
  }
  // A lookup that names anyone, even the wrong user, works enough to be trusted with a refusal.
  return Owner.User ? EOwnerCheck::On : EOwnerCheck::Off;
}

std::optional<ERefusal> THttpServer::CheckOwner(int Fd) {
  EOwnerCheck Check = CheckOwners_.load();
  if (Check == EOwnerCheck::Undecided) {
    Check = TryOwnerLookup();
    EOwnerCheck Expected = EOwnerCheck::Undecided;
    CheckOwners_.compare_exchange_strong(Expected, Check);
  }
  if (Check == EOwnerCheck::Off) {
    return std::nullopt;
  }
  if (Check == EOwnerCheck::Undecided) {
    return ERefusal::Unavailable;
  }
  const TPeerOwner Owner = OwnerLookup_(Fd);
  if (Owner.User == User_) {
    return std::nullopt;
  }
  return Owner.Temporary ? ERefusal::Unavailable : ERefusal::Forbidden;
}

THttpServer::~THttpServer() {
  std::unique_lock Lock(Pool_->Lock);
  if (!Pool_->Drained.wait_for(Lock, ShutdownGrace, [&] { return Pool_->Fds.empty(); })) {
    for (const int Fd : Pool_->Fds) {
      ::shutdown(Fd, SHUT_RDWR);
    }
    Pool_->Drained.wait(Lock, [&] { return Pool_->Fds.empty(); });
  }
  // Threads that served a connection leave once it ends, since no listener is left.
  Pool_->Drained.wait(Lock, [&] { return Pool_->Threads == 0; });
}

void THttpServer::Deactivate() {
  Stopping_.store(true);
  // Under the lock, so that an activation about to wait cannot miss it.
  std::lock_guard Guard(Pool_->Lock);
  Pool_->Changed.notify_all();
}

bool THttpServer::IsActive() const {
  return Active_.load();
}

std::size_t THttpServer::ThreadCount() const {
  std::lock_guard Guard(Pool_->Lock);
  return Pool_->Threads;
}

void THttpServer::Activate(std::uint16_t Port, const std::function<void()>& OnListening) {
  if (Stopping_.load()) {
    return;
  }
  TUniqueFd Listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!Listener) {
    throw std::system_error(errno, std::generic_category(), "socket");
  }
  const int On = 1;
  if (::setsockopt(Listener.Get(), SOL_SOCKET, SO_REUSEADDR, &On, sizeof On) != 0) {
    throw std::system_error(errno, std::generic_category(), "SO_REUSEADDR");
  }
  // A blocking accept gives up after this long, which is how an idle thread notices that
  // it has been idle too long.
  const timeval Idle{static_cast<time_t>(IdleLimit.count()), 0};
  if (::setsockopt(Listener.Get(), SOL_SOCKET, SO_RCVTIMEO, &Idle, sizeof Idle) != 0) {
    throw std::system_error(errno, std::generic_category(), "SO_RCVTIMEO");
  }
  // A connection is accepted once its request has begun to arrive, so that its thread
  // reads at once instead of sleeping in poll for the first bytes. One that sends nothing
  // is never given a thread.
  const int DeferSeconds = static_cast<int>(RequestDeadline.count());
  if (::setsockopt(Listener.Get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &DeferSeconds, sizeof DeferSeconds) != 0) {
    throw std::system_error(errno, std::generic_category(), "TCP_DEFER_ACCEPT");
  }
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(Port);
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(Listener.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
    throw std::system_error(errno, std::generic_category(), "bind port " + std::to_string(Port));
  }
  // The system's longest queue: a burst waits there for its threads instead of being reset.
  if (::listen(Listener.Get(), SOMAXCONN) != 0) {
    throw std::system_error(errno, std::generic_category(), "listen");
  }

  CheckOwners_.store(TryOwnerLookup());

  // Active is published before Stopping is read again, and a stopper sets Stopping before
  // it reads Active: one of the two always sees the other, so no stop is lost.
  Active_.store(true);
  struct TActiveReset {
    std::atomic<bool>& Flag;
    ~TActiveReset() { Flag.store(false); }
  } ActiveReset{Active_};

  std::unique_lock Lock(Pool_->Lock);
  Pool_->Listener = Listener.Get();
  Pool_->ListenerError = 0;
  // The first connection finds its thread waiting, and the server is ready only once it does.
  while (Pool_->Waiting == 0 && !StartThread() && !Stopping_.load()) {
    Pool_->Changed.wait_for(Lock, ThreadRetry);
  }
  if (OnListening) {
    Lock.unlock();
    OnListening();
    Lock.lock();
  }
  // The threads accept and serve; this one keeps a thread waiting while none can be
  // started by them, and ends the activation on a stop or when accept fails for good.
  while (!Stopping_.load() && Pool_->ListenerError == 0) {
    if (Pool_->Waiting == 0 && !StartThread()) {
      Pool_->Changed.wait_for(Lock, ThreadRetry);
      continue;
    }
    Pool_->Changed.wait(Lock, [&] { return Stopping_.load() || Pool_->ListenerError != 0 || Pool_->Waiting == 0; });
  }
  // Wakes every thread waiting in accept; the descriptor is closed only once none is left
  // in accept, so that its number cannot be reused under them.
  ::shutdown(Listener.Get(), SHUT_RD);
  Pool_->Changed.wait(Lock, [&] { return Pool_->Waiting == 0; });
  Pool_->Listener = -1;
  if (const int Error = Pool_->ListenerError; Error != 0 && !Stopping_.load()) {
    throw std::system_error(Error, std::generic_category(), "accept");
  }
}

bool THttpServer::StartThread() {
  ++Pool_->Waiting;
  ++Pool_->Threads;
  try {
    std::thread([this, Pool = Pool_, Listener = Pool_->Listener] { Work(*Pool, Listener); }).detach();
    return true;
  } catch (const std::system_error&) {
    --Pool_->Waiting;
    --Pool_->Threads;
    return false;
  }
}

// Runs counted in Waiting. The server is touched only while its listener is open or a
// connection of it runs; the destructor waits for both to end.
void THttpServer::Work(TWorkerPool& Pool, int Listener) {
  std::unique_lock Lock(Pool.Lock);
  while (Pool.Listener == Listener && !Stopping_.load()) {
    Lock.unlock();
    const int Fd = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    const int Error = errno;
    Lock.lock();
    if (Fd < 0) {
      if (Error == EAGAIN || Error == EWOULDBLOCK) {
        if (Pool.Waiting > 1) {
          break;  // idle too long, and another thread is waiting
        }
        continue;
      }
      if (Pool.Listener != Listener || Stopping_.load()) {
        break;  // shut for a stop
      }
      if (!IsTransientAcceptError(Error)) {
        Pool.ListenerError = Error;
        break;
      }
      if (Error == EMFILE || Error == ENFILE || Error == ENOBUFS || Error == ENOMEM) {
        // Out of resources: give running connections a moment to end.
        Pool.Changed.wait_for(Lock, ThreadRetry);
      }
      continue;
    }
    if (Stopping_.load()) {
      ::close(Fd);  // the wake-up connection, or one that came with the stop
      break;
    }
    --Pool.Waiting;
    Pool.Fds.insert(Fd);
    // Someone must be waiting in accept while this connection runs; if no thread can be
    // started now, the activating thread keeps trying.
    if (Pool.Waiting == 0 && !StartThread()) {
      Pool.Changed.notify_all();
    }
    Lock.unlock();
    try {
      ServeConnection(Fd);
    } catch (...) {
      // Out of memory at worst: the connection closes without an answer.
    }
    Lock.lock();
    // Closed under the lock: the destructor may be shutting the sockets in Fds, and the
    // number must not be reused before it has left the set.
    Pool.Fds.erase(Fd);
    ::close(Fd);
    if (Pool.Fds.empty()) {
      Pool.Drained.notify_all();
    }
    if (Pool.Listener != Listener || Stopping_.load() || Pool.Waiting >= MaxIdleThreads) {
      LeavePool(Pool);
      return;
    }
    ++Pool.Waiting;
  }
  if (--Pool.Waiting == 0) {
    Pool.Changed.notify_all();
  }
  LeavePool(Pool);
}

void THttpServer::LeavePool(TWorkerPool& Pool) {
  if (--Pool.Threads == 0) {
    Pool.Drained.notify_all();
  }
}

void THttpServer::ServeConnection(int Fd) {
  TSocketStream Stream(Fd, TClock::now() + RequestDeadline);
  // Another local user could otherwise act as this one: read the library, sign out, or
  // reach the service with the stored token.
  if (const std::optional<ERefusal> Refusal = CheckOwner(Fd)) {
    return Refuse(Stream, *Refusal);
  }
  beast::flat_buffer Buffer;
  http::request_parser<http::string_body> Parser;
  Parser.header_limit(HeaderLimit);
  Parser.body_limit(MaxBodyBytes);

  auto Fail = [&](const beast::error_code& Ec) {
    if (Ec == http::error::body_limit) {
      Refuse(Stream, ERefusal::TooLarge);
    } else if (Ec == http::error::header_limit) {
      Refuse(Stream, ERefusal::HeaderFieldsTooLarge);
    } else if (Ec != http::error::end_of_stream && Ec != beast::error::timeout &&
               Ec != boost::asio::error::eof && Ec.category() != beast::system_category()) {
      Refuse(Stream, ERefusal::BadRequest);
    }
  };

  beast::error_code Ec;
  http::read_header(Stream, Buffer, Parser, Ec);
  if (Ec) {
    return Fail(Ec);
  }
  const auto& Message = Parser.get();
  const auto Expect = Message.find(http::field::expect);
  if (Expect != Message.end() && beast::iequals(Expect->value(), "100-continue")) {
    static constexpr std::string_view Continue = "HTTP/1.1 100 Continue\r\n\r\n";
    boost::asio::write(Stream, boost::asio::buffer(Continue.data(), Continue.size()), Ec);
  }
  if (!Parser.is_done()) {
    http::read(Stream, Buffer, Parser, Ec);
    if (Ec) {
      return Fail(Ec);
    }
  }

  THttpRequest Request;
  Request.Method = std::string(Message.method_string());
  const std::string_view Target(Message.target().data(), Message.target().size());
  const std::size_t Question = Target.find('?');
  Request.Path = std::string(Target.substr(0, Question));
  if (Question != std::string_view::npos) {
    Request.Query = std::string(Target.substr(Question + 1));
  }
  if (const auto Host = Message.find(http::field::host); Host != Message.end()) {
    Request.Host = std::string(Host->value());
  }
  if (const auto Origin = Message.find(http::field::origin); Origin != Message.end()) {
    Request.Origin = std::string(Origin->value());
  }
  if (const auto CacheControl = Message.find(http::field::cache_control); CacheControl != Message.end()) {
    Request.CacheControl = std::string(CacheControl->value());
  }
  Request.Body = std::move(Parser.get().body());

  THttpResponse Response;
  try {
    Handler_(Request, Response);
  } catch (...) {
    Response = THttpResponse{};
    Response.Status = 500;
    Response.SetText("Internal Server Error");
  }
  WriteResponse(Stream, Response);
}

} // namespace NVelmora
