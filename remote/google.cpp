#include "remote/google.h"

#include "engine/json_util.h"
#include "engine/routes.h"
#include "platform/process.h"
#include "platform/text.h"
#include "remote/session_store.h"

namespace NVelmora {
namespace {

// The path of the service's API below its site, the part of ApiBase the site root leaves out.
constexpr std::string_view ServiceApiPath = "/api/v1";

// Sent only once the session is stored. Its script tries to close the tab after 1600 ms and
// ignores a refusal.
constexpr std::string_view SuccessPage =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>Velmora — Signed in with Google</title><style>body{font-family:system-ui,-apple-system,sans-serif;background:#f8fafc;color:#0f172a;display:grid;place-items:center;min-height:100vh;margin:0;}.card{background:#fff;border:1px solid #e2e8f0;border-radius:18px;padding:2rem 2.4rem;text-align:center;max-width:420px;box-shadow:0 12px 32px rgba(15,23,42,.08);}.ok{width:54px;height:54px;border-radius:50%;background:#dcfce7;color:#15803d;display:grid;place-items:center;font-size:28px;font-weight:900;margin:0 auto 1rem;}h2{margin:0 0 .5rem;font-size:1.3rem;}p{margin:0;color:#475569;font-size:.94rem;line-height:1.5;}</style></head><body><div class="card"><div class="ok">&#10003;</div><h2>Signed In with Google!</h2><p>Your Velmora account and permissions are now synced. You can safely close this browser tab and return to the Velmora app.</p><script>setTimeout(function(){try{window.close();}catch(e){}}, 1600);</script></div></body></html>)";

constexpr std::string_view FailurePage =
    R"(<!doctype html><html><body style="font-family:system-ui;padding:2rem;text-align:center;"><h3>Google Sign-In could not be completed.</h3><p>Please return to Velmora and try again.</p></body></html>)";

void SendFailurePage(THttpResponse& Response) {
  Response.Status = 400;
  Response.ContentType = "text/html; charset=utf-8";
  Response.SetText(std::string(FailurePage));
}

// Hands the address to the desktop's browser, with the usual place of its handler as a
// fallback; whatever goes wrong is ignored.
void OpenInBrowser(const std::string& Url) noexcept {
  try {
    OpenWithDesktop(Url, "/usr/bin/xdg-open");
  } catch (...) {
  }
}

} // namespace

std::string GoogleStartUrl(std::string_view ApiBase, std::uint16_t Port) {
  std::string Root(ApiBase);
  // The search runs on a lowered copy, so any letter case matches, and the position found is used
  // on Root itself. Only the first match is removed.
  if (const std::size_t At = ToLowerAscii(Root).find(ServiceApiPath); At != std::string::npos) {
    Root.erase(At, ServiceApiPath.size());
  }
  if (!Root.empty() && Root.back() == '/') {
    Root.pop_back();
  }
  return Root + "/auth/google?native_callback=http%3A%2F%2F127.0.0.1%3A" + std::to_string(Port) +
         "%2Fapi%2Fauth%2Fgoogle-callback";
}

void RouteGoogleStart(TVelmoraApiServer& Engine, const THttpRequest&, THttpResponse& Response) {
  const std::string Url = GoogleStartUrl(Engine.ApiBase, Engine.Port.load());
  // If the browser cannot be opened, the route still answers ok with the address.
  OpenInBrowser(Url);
  SendJson(Engine, R"({"ok":true,"url":)" + WriteJson(TJson(Url)) + "}", 200, Response);
}

void RouteGoogleCallback(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response) {
  const std::string Token(Trim(Request.QueryField("token").value_or("")));
  if (Token.empty()) {
    return SendFailurePage(Response);
  }
  std::string Body;
  int Status = 0;
  // The token is sent as the bearer. A request that never reached the service and any status but
  // 200 both end in the failure page.
  if (!Engine.RemoteRequest("GET", Engine.ApiBase + "/me", "", Token, Body, Status) || Status != 200) {
    return SendFailurePage(Response);
  }
  // A 200 without a JSON object confirms nothing: the user must not be told they are
  // signed in when nothing was stored.
  const std::optional<TJson> Answer = ParseJsonObject(Body);
  if (!Answer) {
    return SendFailurePage(Response);
  }
  {
    // The braces end the store group as soon as the session is stored.
    TStoreGroup Store(Engine.Store());
    StoreSession(Store, Token, *Answer);
  }
  Response.Status = 200;
  Response.ContentType = "text/html; charset=utf-8";
  Response.SetHeader("Connection", "close");
  Response.SetText(std::string(SuccessPage));
}

} // namespace NVelmora
