/*
 * Reads query fields and fills the answer the server writes: headers replaced in place, a body of
 * text or a file but never both, JSON answers, and the server's fixed refusals.
 */
#include "engine/http.h"

#include "platform/text.h"

namespace NVelmora {

std::optional<std::string> THttpRequest::QueryField(std::string_view Name) const {
  std::string_view Rest(Query);
  while (!Rest.empty()) {
    const std::size_t Amp = Rest.find('&');
    const std::string_view Pair = Rest.substr(0, Amp);
    const std::size_t Equals = Pair.find('=');
    // Names are decoded before comparing, and the first match wins. For "a&a=1", field "a" gives
    // an empty string, because the first pair has no "=".
    if (DecodeQueryPart(Pair.substr(0, Equals)) == Name) {
      return Equals == std::string_view::npos ? std::string() : DecodeQueryPart(Pair.substr(Equals + 1));
    }
    if (Amp == std::string_view::npos) {
      break;
    }
    Rest.remove_prefix(Amp + 1);
  }
  return std::nullopt;
}

void THttpResponse::SetHeader(std::string_view Name, std::string_view Value) {
  // A linear, case-sensitive search. "connection" would be added beside "Connection" instead of
  // replacing it.
  for (auto& [Existing, Old] : Headers) {
    if (Existing == Name) {
      Old = Value;
      return;
    }
  }
  Headers.emplace_back(Name, Value);
}

void THttpResponse::SetText(std::string Text) {
  // Dropping the file makes the text the body that is sent.
  File.Reset();
  FileSize = 0;
  Body = std::move(Text);
}

void THttpResponse::SetFile(TUniqueFd Fd, std::uint64_t Size) {
  Body.clear();
  File = std::move(Fd);
  FileSize = Size;
}

void THttpResponse::SetJson(int Code, std::string Text) {
  Status = Code;
  ContentType = JsonContentType;
  SetHeader("Connection", "close");
  SetHeader("Cache-Control", "no-cache");
  SetText(std::move(Text));
}

void THttpResponse::SetRefusal(ERefusal Refusal) {
  switch (Refusal) {
    // Plain-text refusals set neither "Connection: close" nor "Cache-Control".
    case ERefusal::BadRequest:
      Status = 400;
      ContentType = "text/plain";
      return SetText("Bad Request");
    case ERefusal::Forbidden:
      return SetJson(403, R"({"ok":false,"error":"Forbidden."})");
    case ERefusal::TooLarge:
      return SetJson(413, R"({"ok":false,"error":"Request too large."})");
    case ERefusal::HeaderFieldsTooLarge:
      Status = 431;
      ContentType = "text/plain";
      return SetText("Request Header Fields Too Large");
    case ERefusal::Unavailable:
      SetJson(503, R"({"ok":false,"error":"The server is busy; try again in a moment."})");
      // Added after SetJson, so it sits beside that call's two headers.
      return SetHeader("Retry-After", "1");
    case ERefusal::EngineError:
      return SetJson(500, R"({"ok":false,"error":"Local engine error."})");
  }
}

} // namespace NVelmora
