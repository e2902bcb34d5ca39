#pragma once

#include <string>
#include <string_view>

namespace NVelmora {

// curl is told to end its output with this marker and the HTTP status ("-w"), on a line
// of its own, so that the body and the status come back through one pipe.
inline constexpr std::string_view CurlStatusMarker = "__VLM_CODE__:";

struct TCurlOutcome {
  bool Reached = false;  // curl ended well and printed a status above 0
  int Status = 0;        // 0 when no status could be read
  std::string Body;      // trimmed
};

// Splits curl's output at the last status marker into the body before it and the status
// after it. Output without a marker is all body, with status 0. Never throws but for memory.
TCurlOutcome ParseCurlOutput(std::string_view Output, int ExitStatus);

} // namespace NVelmora
