#pragma once

#include "engine/routes.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

#include <string>

namespace NVelmora::NTest {

// The page the Google callback route gives, taken from the route itself on an engine built
// in this process: the running program's pages are compared with the route's answer, never
// with a copy of its text. Confirmed: a token that the service confirms; otherwise none.
inline std::string GoogleCallbackPage(bool Confirmed) {
  TFakeService Service;
  Service.Script("GET", "/me", Answer(200, R"({"user":{"id":1}})"));
  TTempDir Dir;
  TVelmoraApiServer Engine(Dir.Path(), 19029);
  Engine.ApiBase = Service.ApiBase();
  THttpRequest Request;
  Request.Method = "GET";
  Request.Path = "/api/auth/google-callback";
  Request.Query = Confirmed ? "token=tok" : "";
  THttpResponse Response;
  RouteGoogleCallback(Engine, Request, Response);
  return Response.Body;
}

inline const std::string& GoogleSuccessPage() {
  static const std::string Page = GoogleCallbackPage(true);
  return Page;
}

inline const std::string& GoogleFailurePage() {
  static const std::string Page = GoogleCallbackPage(false);
  return Page;
}

} // namespace NVelmora::NTest
