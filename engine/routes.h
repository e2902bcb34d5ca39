#pragma once

#include "engine/uapi.h"

// The engine's own routes, over the library in the store (engine/library_routes.cpp). Each
// takes the engine, the request and the response it fills. The routes that reach the public
// service are declared by their room, in remote/routes.h.
namespace NVelmora {

// POST /api/saved-jobs/toggle, /api/offline-notes and /api/offline-notes/delete.
void RouteToggleSavedJob(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
void RouteAddOfflineNote(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
void RouteDeleteOfflineNote(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);

// GET /api/library-status: whether this start repaired a damaged library, and what it kept.
void RouteLibraryStatus(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);

// The answer of a path no route takes.
void SendRouteNotFound(TVelmoraApiServer& Engine, THttpResponse& Response);

} // namespace NVelmora
