#pragma once

#include "engine/uapi.h"

// The routes that talk to the public service. Each takes the engine, the request and the
// response it fills; the dispatcher (engine/dispatch.cpp) picks them by method and path.
namespace NVelmora {

// GET /api/session (remote/session.cpp).
void RouteSession(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
// GET /api/auth/google-start and /api/auth/google-callback (remote/google.cpp).
void RouteGoogleStart(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
void RouteGoogleCallback(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
// POST to one of the five sign-in paths, and POST /api/auth/logout (remote/account.cpp).
void RouteSignIn(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
void RouteSignOut(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
// Any method on a path that begins with "/api/v1/" (remote/content_proxy.cpp).
void RouteContentProxy(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);

} // namespace NVelmora
