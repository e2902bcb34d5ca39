/*
 * Builds the two HTML pages of the demo Google sign-in step. One is a card that names the demo
 * account and links back to the app's callback with a token appended; the other is a short page
 * for an incomplete link. To make the link, the token is percent-encoded for the query, and then
 * the whole URL and the e-mail are HTML-escaped for the page. The caller supplies the callback,
 * token and e-mail, and nothing here checks the callback or keeps state.
 */
#include "tools/demo-service/google_page.h"

#include <cctype>

namespace NVelmora::NDemo {
namespace {

// Unreserved characters pass through, and every other byte becomes %XY, so a space gives "%20" and
// '+' gives "%2B".
std::string PercentEncode(std::string_view Text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Out;
  for (unsigned char C : Text) {
    if (std::isalnum(C) || C == '-' || C == '_' || C == '.' || C == '~') {
      Out += static_cast<char>(C);
    } else {
      Out += '%';
      Out += Hex[C >> 4];
      Out += Hex[C & 15];
    }
  }
  return Out;
}

std::string HtmlEscape(std::string_view Text) {
  std::string Out;
  for (char C : Text) {
    switch (C) {
    case '&': Out += "&amp;"; break;
    case '<': Out += "&lt;"; break;
    case '>': Out += "&gt;"; break;
    case '"': Out += "&quot;"; break;
    case '\'': Out += "&#39;"; break;
    default: Out += C;
    }
  }
  return Out;
}

} // namespace

std::string ContinueAsDemoUserPage(std::string_view Email, const std::string& Callback, std::string_view Token) {
  // The token goes after "?", or after "&" when the callback already has a query.
  const std::string Target =
      Callback + (Callback.find('?') == std::string::npos ? "?" : "&") + "token=" + PercentEncode(Token);
  std::string Page =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Sign in with Google (demo)</title>"
      "<style>body{font-family:system-ui,-apple-system,sans-serif;background:#f8fafc;color:#0f172a;display:grid;"
      "place-items:center;min-height:100vh;margin:0}.card{background:#fff;border:1px solid #e2e8f0;"
      "border-radius:18px;padding:2rem 2.4rem;text-align:center;max-width:420px;"
      "box-shadow:0 12px 32px rgba(15,23,42,.08)}h2{margin:0 0 .5rem;font-size:1.3rem}p{color:#475569;"
      "line-height:1.5}a.go{display:inline-block;margin-top:1rem;padding:.75rem 1.4rem;border-radius:10px;"
      "background:#0f766e;color:#fff;text-decoration:none;font-weight:600}a.go:focus{outline:3px solid #99f6e4}"
      "</style></head><body><div class=\"card\"><h2>Sign in with Google</h2>"
      "<p>This is the Velmora demo service. No Google account is used: you continue as the demo user "
      "<strong>";
  Page += HtmlEscape(Email);
  Page += "</strong>.</p><a class=\"go\" id=\"continue\" href=\"";
  // Escaping turns that '&' into &amp; inside the href, and the browser decodes it back when the
  // link is followed.
  Page += HtmlEscape(Target);
  Page += "\">Continue as demo user</a></div></body></html>";
  return Page;
}

std::string IncompleteSignInPage() {
  return "<!doctype html><html><body style=\"font-family:system-ui;padding:2rem;text-align:center\">"
         "<h3>This sign-in link is incomplete.</h3><p>Start Google sign-in again from the Velmora app.</p>"
         "</body></html>";
}

} // namespace NVelmora::NDemo
