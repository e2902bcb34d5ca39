// With socket_stream.h, the only file that includes Beast: it is heavy to compile, so it
// stays behind THttpServer.
#include "engine/http_server.h"

#include "engine/socket_stream.h"
#include "engine/worker_pool.h"

#include "platform/unique_fd.h"

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace NVelmora {

namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

constexpr std::size_t HeaderLimit = 64 * 1024;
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

} // namespace

THttpServer::THttpServer(THandler Handler, TOwnerLookup OwnerLookup)
    : Handler_(std::move(Handler)),
      OwnerLookup_(std::move(OwnerLookup)),
      User_(::geteuid()),
      Pool_(std::make_shared<TWorkerPool>([this](int Fd) { ServeConnection(Fd); })) {}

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
  Pool_->Drain(ShutdownGrace);
}

void THttpServer::Deactivate() {
  Pool_->Stop();
}

bool THttpServer::IsActive() const {
  return Active_.load();
}

std::size_t THttpServer::ThreadCount() const {
  return Pool_->ThreadCount();
}

void THttpServer::Activate(std::uint16_t Port, const std::function<void()>& OnListening) {
  if (Pool_->IsStopping()) {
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
  const timeval Idle{static_cast<time_t>(TWorkerPool::IdleLimit.count()), 0};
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

  // Active is published before the pool reads its stop again, and a stopper stops the pool
  // before it reads Active: one of the two always sees the other, so no stop is lost.
  Active_.store(true);
  struct TActiveReset {
    std::atomic<bool>& Flag;
    ~TActiveReset() { Flag.store(false); }
  } ActiveReset{Active_};

  if (const int Error = Pool_->Run(Listener.Get(), OnListening); Error != 0) {
    throw std::system_error(Error, std::generic_category(), "accept");
  }
}

void THttpServer::ServeConnection(int Fd) {
  TSocketStream Stream(Fd, TSocketStream::TClock::now() + RequestDeadline);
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
    Response.SetRefusal(ERefusal::EngineError);
  }
  WriteResponse(Stream, Response);
}

} // namespace NVelmora
