#pragma once

#include "tools/demo-service/contract.h"
#include "tools/demo-service/http_service.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace NVelmora::NTest {

struct TScriptedAnswer {
  int Status = 200;
  std::string Body = "{}";
  std::string ContentType = "application/json";
};

TScriptedAnswer Answer(int Status, std::string Body, const char* ContentType = "application/json");

// What the fake got, as the demo service reads its requests: Path is after the API root.
using TRecordedRequest = NService::TServiceRequest;

// A stand-in for the public service on 127.0.0.1 and a free port, reached by the real curl.
// It serves through the demo service's THttpService, one request per connection. Answers are
// scripted per method and path (the part after the API root); everything it gets is
// recorded. Unscripted requests get 404 with a JSON error object. A method and path can be
// held: their requests are recorded on arrival and then wait, unanswered, until the test
// releases them, so that a test acts while a request is surely in flight.
class TFakeService {
public:
  TFakeService();
  ~TFakeService();
  TFakeService(const TFakeService&) = delete;
  TFakeService& operator=(const TFakeService&) = delete;

  std::uint16_t Port() const { return Server_->Port(); }
  // "http://127.0.0.1:<port>/api/v1", the value for VLM_API_BASE.
  std::string ApiBase() const;

  // Any answer, also one the service never gives, for the client's handling of failures.
  void Script(const std::string& Method, const std::string& Path, TScriptedAnswer Answer);
  // An answer on one of the contract's routes, at its method and path (followed by Slug for a
  // route that takes one); throws std::invalid_argument for a status the contract does not
  // give that route, or a slug that does not fit it.
  void Script(NService::ERoute Route, TScriptedAnswer Answer, const std::string& Slug = "");
  // Holds the requests to Method and Path that arrive from now on, until Release.
  void Hold(const std::string& Method, const std::string& Path);
  // Waits (bounded) until Count requests are being held; false when fewer came within Limit.
  bool AwaitHeld(std::size_t Count = 1, std::chrono::milliseconds Limit = std::chrono::seconds(10));
  // Answers the held requests to Method and Path, and stops holding new ones.
  void Release(const std::string& Method, const std::string& Path);
  std::vector<TRecordedRequest> Requests() const;
  void ClearRequests();
  // Stops listening for good: later connections are refused, as with a service that is down.
  // Requests being held still wait for Release, or for the end of the service.
  void Stop();

private:
  struct TState;

  std::shared_ptr<TState> State_;
  std::unique_ptr<NService::THttpService> Server_;
};

// A stand-in for curl: a shell script named "curl" in Dir() that records its arguments, the
// request body it reads from its standard input ("@-") and the header lines it reads from a
// descriptor ("@/dev/fd/N"), prints the scripted output and exits with the scripted status.
// Put Dir() first on PATH.
class TFakeCurl {
public:
  TFakeCurl();
  ~TFakeCurl();
  const std::string& Dir() const { return Dir_; }
  void SetOutput(const std::string& Output, int ExitStatus = 0);
  // The arguments of the last run (without the program name); empty when it never ran.
  std::vector<std::string> Args() const;
  bool Ran() const;
  // What the last run read; empty when it read nothing.
  std::string RequestBody() const;
  std::string HeaderFile() const;

private:
  std::string Dir_;
};

} // namespace NVelmora::NTest
