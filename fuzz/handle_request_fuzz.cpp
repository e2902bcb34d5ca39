// One request through the dispatcher, its routes and the store, on an engine of its own in
// a temporary application folder. The service root has a scheme the transport refuses, so
// every remote call fails at once as it does offline and no curl is started.
//
// Input: "METHOD TARGET" on the first line, then "Host: ..." and "Origin: ..." lines up to
// an empty line, then the body. The engine's own origin is http://127.0.0.1:19029.
#include "engine/uapi.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace NVelmora;

constexpr std::uint16_t FuzzPort = 19029;

// One engine per process, as in the program; its folder goes when the run ends.
struct TFuzzEngine {
  NFuzz::TScratchDir Dir{"velmora-handle-request"};
  TVelmoraApiServer Engine{Dir.Path(), FuzzPort};
};

TVelmoraApiServer& Engine() {
  static TFuzzEngine State;
  return State.Engine;
}

std::string_view NextLine(std::string_view& Rest) {
  const std::size_t End = Rest.find('\n');
  const std::string_view Line = Rest.substr(0, End);
  Rest.remove_prefix(End == std::string_view::npos ? Rest.size() : End + 1);
  return Line;
}

THttpRequest ParseInput(std::string_view Rest) {
  THttpRequest Request;
  const std::string_view First = NextLine(Rest);
  const std::size_t Blank = First.find(' ');
  Request.Method = std::string(First.substr(0, Blank));
  const std::string_view Target = Blank == std::string_view::npos ? "/" : First.substr(Blank + 1);
  const std::size_t Question = Target.find('?');
  Request.Path = std::string(Target.substr(0, Question));
  if (Question != std::string_view::npos) {
    Request.Query = std::string(Target.substr(Question + 1));
  }
  while (!Rest.empty()) {
    const std::string_view Line = NextLine(Rest);
    if (Line.empty()) {
      Request.Body = std::string(Rest);
      break;
    }
    if (Line.rfind("Host: ", 0) == 0) {
      Request.Host = std::string(Line.substr(6));
    } else if (Line.rfind("Origin: ", 0) == 0) {
      Request.Origin = std::string(Line.substr(8));
    }
  }
  return Request;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("VLM_API_BASE", "ftp://fuzz.invalid/api/v1", 1);
  Engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const THttpRequest Request = ParseInput(std::string_view(reinterpret_cast<const char*>(Data), Size));
  // This route hands a fixed address to xdg-open (found outside PATH too) on every call;
  // nothing of the request reaches it.
  if (Request.Method == "GET" && Request.Path == "/api/auth/google-start") {
    return 0;
  }
  THttpResponse Response;
  HandleRequest(Engine(), Request, Response);
  if (Response.Status < 100 || Response.Status > 599) {
    NFuzz::Fail("an answer without a valid status");
  }
  return 0;
}
