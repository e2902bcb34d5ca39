// The decoding of query fields. Input: the field name, a newline, then the raw query.
#include "engine/http.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace NVelmora;
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  const std::size_t Newline = Input.find('\n');
  const std::string_view Name = Input.substr(0, Newline);
  THttpRequest Request;
  if (Newline != std::string_view::npos) {
    Request.Query = std::string(Input.substr(Newline + 1));
  }
  const auto Value = Request.QueryField(Name);
  // Decoding only ever shortens: "%XX" is one byte, "+" one blank.
  if (Value && Value->size() > Request.Query.size()) {
    NFuzz::Fail("a decoded value longer than its query");
  }
  return 0;
}
