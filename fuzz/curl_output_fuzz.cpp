// curl's output and exit status, split into reached, status and body as RemoteRequest does.
// Input: the first byte is the exit status, the rest curl's output.
#include "fuzz/fuzz_support.h"
#include "remote/curl_output.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace NVelmora;
  if (Size == 0) {
    return 0;
  }
  const int ExitStatus = Data[0];
  const std::string_view Output(reinterpret_cast<const char*>(Data + 1), Size - 1);
  const TCurlOutcome Outcome = ParseCurlOutput(Output, ExitStatus);
  if (Outcome.Reached != (ExitStatus == 0 && Outcome.Status > 0)) {
    NFuzz::Fail("reached disagrees with the exit status and the status");
  }
  if (Outcome.Body.size() > Output.size() || Output.find(Outcome.Body) == std::string_view::npos) {
    NFuzz::Fail("the body is not a piece of the output");
  }
  if (!Outcome.Body.empty() && (static_cast<unsigned char>(Outcome.Body.front()) <= 32 ||
                                static_cast<unsigned char>(Outcome.Body.back()) <= 32)) {
    NFuzz::Fail("the body is not trimmed");
  }
  return 0;
}
