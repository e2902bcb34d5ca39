#pragma once

#include "engine/uapi.h"

#include <string_view>

// Every route the dispatcher (engine/dispatch.cpp) picks by method and path. Each takes the
// engine, the request and the response it fills. The routes over the library alone are the
// engine's own (engine/library_routes.cpp); those that talk to the public service are
// defined in remote/, which includes this header: the dispatcher never includes remote/.
namespace NVelmora {

// The local paths that stand for the service's own: the sign-in paths are the service's
// behind LocalApiPrefix, and everything under ContentPrefix followed by "/" is relayed to
// the service's path after ContentPrefix. The dispatcher matches with these and the routes
// cut them off, so the two cannot disagree.
inline constexpr std::string_view LocalApiPrefix = "/api";
inline constexpr std::string_view ContentPrefix = "/api/v1";

// POST /api/saved-jobs/toggle, /api/offline-notes and /api/offline-notes/delete.
void RouteToggleSavedJob(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
void RouteAddOfflineNote(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
void RouteDeleteOfflineNote(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);

// The job that a toggle's payload describes: each column's member (SavedJobColumns) when it
// is a JSON string, empty text otherwise. The store sets the id and the time of saving.
TSavedJob SavedJobFromJson(const TJson& Payload);

// GET /api/library-status: whether this start repaired a damaged library, and what it kept.
void RouteLibraryStatus(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);

// The answer of a path no route takes.
void SendRouteNotFound(TVelmoraApiServer& Engine, THttpResponse& Response);

// GET /api/session (remote/session.cpp).
void RouteSession(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
// GET /api/auth/google-start and /api/auth/google-callback (remote/google.cpp).
void RouteGoogleStart(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
void RouteGoogleCallback(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
// POST to one of the five sign-in paths, and POST /api/auth/logout (remote/account.cpp).
void RouteSignIn(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
void RouteSignOut(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
// Any method on a path under ContentPrefix and "/" (remote/content_proxy.cpp).
void RouteContentProxy(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);

} // namespace NVelmora
