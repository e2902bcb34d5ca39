#pragma once

#include "platform/unique_fd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace NVelmora {

// One request as the dispatcher sees it; nothing here is decoded but the query fields.
struct THttpRequest {
  std::string Method;  // as sent, never re-cased
  std::string Path;    // the target up to the first "?", not percent-decoded
  std::string Query;   // everything after the first "?", raw
  std::string Body;
  std::optional<std::string> Host;
  std::optional<std::string> Origin;
  std::optional<std::string> CacheControl;

  // The first query field of that name, decoded ("+" is a blank, "%XX" a byte).
  std::optional<std::string> QueryField(std::string_view Name) const;
};

// The content type of every JSON answer.
inline constexpr std::string_view JsonContentType = "application/json; charset=utf-8";

// The answers the server gives on its own: before any route runs, or when one fails.
enum class ERefusal {
  BadRequest,            // 400: the request could not be read as HTTP
  Forbidden,             // 403: another user's connection, a foreign host name or origin
  TooLarge,              // 413: a body over the server's limit
  HeaderFieldsTooLarge,  // 431: a header over the server's limit
  Unavailable,           // 503: the connection's user cannot be checked for the moment
  EngineError,           // 500: the request failed inside the engine
};

// The answer a route fills; the server sends it after the dispatcher returns.
struct THttpResponse {
  int Status = 200;
  std::string ContentType = "text/html";
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  // When set, the body is streamed from this file instead: FileSize bytes from its start.
  TUniqueFd File;
  std::uint64_t FileSize = 0;

  // Setting a name again replaces its value.
  void SetHeader(std::string_view Name, std::string_view Value);
  // Sets a text body, dropping any file.
  void SetText(std::string Text);
  void SetFile(TUniqueFd Fd, std::uint64_t Size);
  // A JSON answer: its content type, "Connection: close" and "Cache-Control: no-cache".
  void SetJson(int Status, std::string Text);
  void SetRefusal(ERefusal Refusal);
};

} // namespace NVelmora
