#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace NVelmora::NService {

struct TServiceRequest {
  std::string Method;
  std::string Target;  // as sent, query included
  std::string Path;    // after the API root when under it, else the whole path; no query
  bool UnderApiRoot = false;
  std::string Query;
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;

  // The first header of that name, compared without regard to letter case.
  std::optional<std::string> Header(std::string_view Name) const;
};

struct TServiceAnswer {
  int Status = 200;
  std::string ContentType = "application/json";
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;
};

struct THttpServiceOptions {
  std::uint16_t Port = 0;  // 0 picks a free one
  // False: one request per connection, each answer ending with "Connection: close".
  bool KeepAlive = true;
  std::uint64_t BodyLimit = 1 << 20;
};

// Called on the connection's thread; a handler that throws ends the connection unanswered.
using TServiceHandler = std::function<TServiceAnswer(const TServiceRequest&)>;

// HTTP/1.1 on 127.0.0.1, one thread per connection. A HEAD request gets the headers of the
// answer, with the length of the body it would carry, and no body.
class THttpService {
public:
  // Throws std::system_error when the port cannot be bound.
  THttpService(TServiceHandler Handler, THttpServiceOptions Options);
  // Stops, then waits for every connection to end; connections idle between requests are
  // ended, a request being handled is answered first.
  ~THttpService();
  THttpService(const THttpService&) = delete;
  THttpService& operator=(const THttpService&) = delete;

  std::uint16_t Port() const { return Port_; }
  // Stops listening for good: later connections are refused. Callable from any thread.
  void Stop();
  // Blocks until Stop is called.
  void Wait();

private:
  struct TShared;
  static void AcceptLoop(const std::shared_ptr<TShared>& Shared);
  static void ServeConnection(const std::shared_ptr<TShared>& Shared, int Fd);

  std::shared_ptr<TShared> Shared_;
  std::uint16_t Port_ = 0;
  std::thread Acceptor_;
};

} // namespace NVelmora::NService
