#include "tests/support/fake_service.h"

#include "tests/support/temp_dir.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <strings.h>

namespace NVelmora::NTest {

namespace http = boost::beast::http;

using TRoute = std::pair<std::string, std::string>;  // method and path

struct TFakeService::TState {
  mutable std::mutex Lock;
  std::map<TRoute, TScriptedAnswer> Scripts;
  std::vector<TRecordedRequest> Requests;
  std::size_t Running = 0;
  std::condition_variable Idle;
  std::set<TRoute> Held;
  std::size_t Waiting = 0;  // requests being held right now
  std::condition_variable Gate;
};

TScriptedAnswer Answer(int Status, std::string Body, const char* ContentType) {
  TScriptedAnswer Scripted;
  Scripted.Status = Status;
  Scripted.Body = std::move(Body);
  Scripted.ContentType = ContentType;
  return Scripted;
}

std::optional<std::string> TRecordedRequest::Header(const std::string& Name) const {
  for (const auto& [Key, Value] : Headers) {
    if (::strcasecmp(Key.c_str(), Name.c_str()) == 0) {
      return Value;
    }
  }
  return std::nullopt;
}

TFakeService::TFakeService() : State_(std::make_shared<TState>()) {
  Listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Size = sizeof Address;
  if (Listener_ < 0 || ::bind(Listener_, reinterpret_cast<sockaddr*>(&Address), Size) != 0 ||
      ::listen(Listener_, 64) != 0 || ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
    throw std::runtime_error("fake service cannot listen");
  }
  Port_ = ntohs(Address.sin_port);
  Acceptor_ = std::make_unique<std::thread>([this] { AcceptLoop(); });
}

TFakeService::~TFakeService() {
  Stop();
  std::unique_lock Lock(State_->Lock);
  // A test that ended early may have left requests held.
  State_->Held.clear();
  State_->Gate.notify_all();
  State_->Idle.wait(Lock, [&] { return State_->Running == 0; });
}

std::string TFakeService::ApiBase() const {
  return "http://127.0.0.1:" + std::to_string(Port_) + "/api/v1";
}

void TFakeService::Script(const std::string& Method, const std::string& Path, TScriptedAnswer Answer) {
  std::lock_guard Guard(State_->Lock);
  State_->Scripts[{Method, Path}] = std::move(Answer);
}

void TFakeService::Hold(const std::string& Method, const std::string& Path) {
  std::lock_guard Guard(State_->Lock);
  State_->Held.insert({Method, Path});
}

bool TFakeService::AwaitHeld(std::size_t Count, std::chrono::milliseconds Limit) {
  std::unique_lock Lock(State_->Lock);
  return State_->Gate.wait_for(Lock, Limit, [&] { return State_->Waiting >= Count; });
}

void TFakeService::Release(const std::string& Method, const std::string& Path) {
  std::lock_guard Guard(State_->Lock);
  State_->Held.erase({Method, Path});
  State_->Gate.notify_all();
}

std::vector<TRecordedRequest> TFakeService::Requests() const {
  std::lock_guard Guard(State_->Lock);
  return State_->Requests;
}

void TFakeService::ClearRequests() {
  std::lock_guard Guard(State_->Lock);
  State_->Requests.clear();
}

void TFakeService::Stop() {
  if (Listener_ >= 0) {
    ::shutdown(Listener_, SHUT_RDWR);  // wakes the blocked accept
    Acceptor_->join();
    ::close(Listener_);
    Listener_ = -1;
  }
}

void TFakeService::AcceptLoop() {
  while (true) {
    const int Fd = ::accept4(Listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (Fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      return;
    }
    {
      std::lock_guard Guard(State_->Lock);
      ++State_->Running;
    }
    std::thread([State = State_, Fd] {
      try {
        boost::asio::io_context Context;
        boost::asio::ip::tcp::socket Socket(Context);
        Socket.assign(boost::asio::ip::tcp::v4(), Fd);
        boost::beast::flat_buffer Buffer;
        http::request_parser<http::string_body> Parser;
        Parser.body_limit(64ull << 20);
        http::read(Socket, Buffer, Parser);
        const auto& Message = Parser.get();

        TRecordedRequest Request;
        Request.Method = std::string(Message.method_string());
        Request.Target = std::string(Message.target());
        const std::size_t Question = Request.Target.find('?');
        Request.Path = Request.Target.substr(0, Question);
        if (Request.Path.rfind("/api/v1", 0) == 0) {
          Request.Path.erase(0, 7);
        }
        if (Question != std::string::npos) {
          Request.Query = Request.Target.substr(Question + 1);
        }
        Request.Body = Message.body();
        for (const auto& Field : Message) {
          Request.Headers.emplace_back(std::string(Field.name_string()), std::string(Field.value()));
        }
        const TRoute Route{Request.Method, Request.Path};
        TScriptedAnswer Answer{404, R"({"error":"not scripted"})", "application/json"};
        {
          std::unique_lock Lock(State->Lock);
          State->Requests.push_back(Request);
          if (State->Held.count(Route) != 0) {
            ++State->Waiting;
            State->Gate.notify_all();
            State->Gate.wait(Lock, [&] { return State->Held.count(Route) == 0; });
            --State->Waiting;
          }
          // The script as it is when the answer goes out: a held request gets what the
          // test scripted while holding it.
          if (const auto It = State->Scripts.find(Route); It != State->Scripts.end()) {
            Answer = It->second;
          }
        }
        http::response<http::string_body> Response{static_cast<http::status>(Answer.Status), 11};
        Response.set(http::field::content_type, Answer.ContentType);
        Response.set(http::field::connection, "close");
        Response.body() = Answer.Body;
        Response.prepare_payload();
        if (Request.Method == "HEAD") {
          // As a real server answers HEAD: the length of the body it would send, and no body.
          http::response_serializer<http::string_body> Serializer{Response};
          http::write_header(Socket, Serializer);
        } else {
          http::write(Socket, Response);
        }
        Socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send);
      } catch (const std::exception&) {
        // A client that hung up early: nothing to answer.
      }
      std::lock_guard Guard(State->Lock);
      --State->Running;
      State->Idle.notify_all();
    }).detach();
  }
}

namespace {

std::string MakeTempDir() {
  const char* Base = std::getenv("TMPDIR");
  std::string Template = std::string(Base != nullptr && *Base != '\0' ? Base : "/tmp") + "/velmora-curl-XXXXXX";
  if (::mkdtemp(Template.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return Template;
}

} // namespace

TFakeCurl::TFakeCurl() : Dir_(MakeTempDir()) {
  const std::string Script = "d='" + Dir_ + "'\n"
                             ": > \"$d/args\"\n"
                             "for a in \"$@\"; do\n"
                             "  printf '%s\\0' \"$a\" >> \"$d/args\"\n"
                             "  case \"$a\" in\n"
                             "    @-) cat > \"$d/body\";;\n"
                             "    @/dev/fd/*) cat \"${a#@}\" > \"$d/headers\";;\n"
                             "  esac\n"
                             "done\n"
                             "cat \"$d/output\"\n"
                             "exit \"$(cat \"$d/status\")\"\n";
  WriteScript(Dir_ + "/curl", Script);
  SetOutput("{}\n__VLM_CODE__:200", 0);
}

TFakeCurl::~TFakeCurl() {
  std::error_code Ignored;
  std::filesystem::remove_all(Dir_, Ignored);
}

void TFakeCurl::SetOutput(const std::string& Output, int ExitStatus) {
  WriteFile(Dir_ + "/output", Output);
  WriteFile(Dir_ + "/status", std::to_string(ExitStatus));
  std::error_code Ignored;
  for (const char* Name : {"/args", "/body", "/headers"}) {
    std::filesystem::remove(Dir_ + Name, Ignored);
  }
}

bool TFakeCurl::Ran() const {
  return std::filesystem::exists(Dir_ + "/args");
}

std::vector<std::string> TFakeCurl::Args() const {
  std::vector<std::string> Args;
  const std::string Raw = Ran() ? ReadFile(Dir_ + "/args") : std::string();
  std::size_t Start = 0;
  for (std::size_t Nul = Raw.find('\0'); Nul != std::string::npos; Nul = Raw.find('\0', Start)) {
    Args.push_back(Raw.substr(Start, Nul - Start));
    Start = Nul + 1;
  }
  return Args;
}

std::string TFakeCurl::RequestBody() const {
  return std::filesystem::exists(Dir_ + "/body") ? ReadFile(Dir_ + "/body") : std::string();
}

std::string TFakeCurl::HeaderFile() const {
  return std::filesystem::exists(Dir_ + "/headers") ? ReadFile(Dir_ + "/headers") : std::string();
}

} // namespace NVelmora::NTest
