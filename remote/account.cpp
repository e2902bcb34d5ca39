/*
 * Handles signing in and out against the remote service. Sign-in forwards the request body, stores
 * any token that a 2xx JSON answer carries, and relays the answer. Sign-out forgets the stored
 * session before telling the service.
 */
#include "engine/json_util.h"
#include "engine/routes.h"
#include "platform/text.h"
#include "remote/session_store.h"

#include <utility>

namespace NVelmora {
namespace {

constexpr std::string_view ServiceHost = "velmora.app";

} // namespace

void RouteSignIn(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response) {
  // A stored token is never sent here.
  const std::string Url = Engine.ApiBase + Request.Path.substr(LocalApiPrefix.size());
  std::string Body;
  int Status = 0;
  // An empty token is passed; an unreachable service gives 503 with offline set, which marks it
  // apart from any answer the service gave.
  if (!Engine.RemoteRequest("POST", Url, Request.Body, "", Body, Status)) {
    SendJson(Engine,
             R"({"success":false,"offline":true,"message":"Unable to reach )" + std::string(ServiceHost) +
                 R"(. Check your internet connection."})",
             503, Response);
    return;
  }
  if (const std::optional<TJson> Answer = ParseJsonObject(Body); Answer && Status >= 200 && Status <= 299) {
    const std::string Token = StringMember(*Answer, "token");
    // A token of only blanks is not stored, but the answer is still relayed below.
    if (!Trim(Token).empty()) {
      TStoreGroup Store(Engine.Store());
      StoreSession(Store, Token, *Answer);
    }
  }
  // This is checked after the session is stored; a body that is not a JSON object becomes a 502
  // whatever Status was.
  if (Body.empty() || Body.front() != '{') {
    SendJson(Engine, R"({"success":false,"message":"Unexpected server response."})", 502, Response);
    return;
  }
  SendJson(Engine, std::move(Body), Status, Response);
}

void RouteSignOut(TVelmoraApiServer& Engine, const THttpRequest&, THttpResponse& Response) {
  // The local session goes first, so signing out works without a network.
  std::string Token;
  {
    TStoreGroup Store(Engine.Store());
    Token = StoredToken(Store);
    ForgetSession(Store);
  }
  if (!Token.empty()) {
    std::string Body;
    int Status = 0;
    // The result is ignored: the local session is already gone, and the reply is success even when
    // the service was not reached.
    Engine.RemoteRequest("POST", Engine.ApiBase + "/auth/logout", "{}", Token, Body, Status);
  }
  SendJson(Engine, R"({"success":true,"message":"Signed out cleanly."})", 200, Response);
}

} // namespace NVelmora
