/*
 * Checks each request's Host and Origin, routes it by method and path, and turns failures into
 * answers. HandleRequest answers a foreign Host or Origin with 403. Otherwise it calls Route,
 * which answers a disk-full store error with 507 and any other exception with 500. Route serves
 * the interface's files through SendFile and everything else as JSON. A request no branch matches
 * gets a JSON 404.
 */
#include "engine/routes.h"
#include "engine/version.h"
#include "platform/text.h"
#include "store/sqlite.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace NVelmora {
namespace {

// Only loopback names may reach the engine: a page on another host name that resolves to
// 127.0.0.1 (DNS rebinding) must not read the user's library.
bool IsLoopbackHost(std::string_view Host) {
  std::string_view Name = Host;
  // A bracketed IPv6 host: "[::1]:19029" gives Name "[::1]" and Rest ":19029", while "[::1]x" or a
  // host with no "]" is refused.
  if (StartsWith(Host, "[")) {
    const std::size_t Close = Host.find(']');
    if (Close == std::string_view::npos) {
      return false;
    }
    Name = Host.substr(0, Close + 1);
    const std::string_view Rest = Host.substr(Close + 1);
    if (!Rest.empty() && Rest.front() != ':') {
      return false;
    }
  } else {
    // Cuts at the first colon. "localhost:19029" gives "localhost"; a host with no colon is kept
    // whole.
    Name = Host.substr(0, Host.find(':'));
  }
  // Lowered, so "LOCALHOST" passes.
  const std::string Lower = ToLowerAscii(Name);
  return Lower == "127.0.0.1" || Lower == "localhost" || Lower == "[::1]";
}

// Web pages of other origins open in the user's browser must not act on the engine.
bool IsOwnOrigin(std::string_view Origin, std::uint16_t Port) {
  const std::string PortText = std::to_string(Port);
  return Origin == "http://127.0.0.1:" + PortText || Origin == "http://localhost:" + PortText;
}

// The service's sign-in paths, each taken locally behind LocalApiPrefix.
bool IsSignInPath(std::string_view Path) {
  if (!StartsWith(Path, LocalApiPrefix)) {
    return false;
  }
  // Path never holds the query, so only the exact remainder after the prefix is compared.
  const std::string_view Remote = Path.substr(LocalApiPrefix.size());
  return Remote == "/auth/login" || Remote == "/auth/mfa-verify" || Remote == "/auth/register" ||
         Remote == "/auth/send-code" || Remote == "/auth/google";
}

bool IsContentPath(std::string_view Path) {
  // Requires a "/" right after the prefix: the bare prefix, or the prefix followed by other
  // characters, is not content.
  return StartsWith(Path, ContentPrefix) && Path.substr(ContentPrefix.size()).starts_with('/');
}

void Route(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response) {
  const std::string_view Method = Request.Method;
  // An empty target is treated as the root, so it serves index.html.
  const std::string_view Path = Request.Path.empty() ? std::string_view("/") : std::string_view(Request.Path);
  const bool Get = Method == "GET";
  const bool Post = Method == "POST";
  auto Ui = [&](const char* Name) { return Engine.AppDir + "ui/" + Name; };

  if (Get && (Path == "/" || Path == "/index.html")) {
    SendFile(Engine, Ui("index.html"), "text/html; charset=utf-8", Response);
  } else if (Get && Path == "/app-icon.png") {
    SendFile(Engine, Ui("app-icon.png"), "image/png", Response);
  } else if (Get && Path == "/official-logo.png") {
    SendFile(Engine, Ui("official-logo.png"), "image/png", Response);
  } else if (Get && Path == "/fonts/fontawesome.ttf") {
    SendFile(Engine, Ui("fontawesome.ttf"), "font/ttf", Response);
  } else if (Get && Path == "/api/health") {
    // Built once, on the first health request.
    static const std::string Health = R"({"ok":true,"app":"Velmora","version":")" + std::string(AppVersion) + R"("})";
    SendJson(Engine, Health, 200, Response);
  } else if (Get && Path == "/api/library-status") {
    RouteLibraryStatus(Engine, Request, Response);
  } else if (Get && Path == "/api/session") {
    RouteSession(Engine, Request, Response);
  } else if (Get && Path == "/api/auth/google-start") {
    RouteGoogleStart(Engine, Request, Response);
  } else if (Get && Path == "/api/auth/google-callback") {
    RouteGoogleCallback(Engine, Request, Response);
  } else if (Post && IsSignInPath(Path)) {
    RouteSignIn(Engine, Request, Response);
  } else if (Post && Path == "/api/auth/logout") {
    RouteSignOut(Engine, Request, Response);
  } else if (Post && Path == "/api/saved-jobs/toggle") {
    RouteToggleSavedJob(Engine, Request, Response);
  } else if (Post && Path == "/api/offline-notes") {
    RouteAddOfflineNote(Engine, Request, Response);
  } else if (Post && Path == "/api/offline-notes/delete") {
    RouteDeleteOfflineNote(Engine, Request, Response);
  } else if (IsContentPath(Path)) {
    RouteContentProxy(Engine, Request, Response);
  } else {
    SendRouteNotFound(Engine, Response);
  }
}

} // namespace

void SendJson(TVelmoraApiServer&, std::string Text, int Status, THttpResponse& Response) {
  Response.SetJson(Status, std::move(Text));
}

void SendRouteNotFound(TVelmoraApiServer& Engine, THttpResponse& Response) {
  SendJson(Engine, R"({"ok":false,"error":"Route not found."})", 404, Response);
}

void SendFile(TVelmoraApiServer&, const std::string& Path, std::string_view ContentType, THttpResponse& Response) {
  struct stat Info {};
  // Only a regular file is served: a directory, a dangling link or a pipe counts as missing.
  if (::stat(Path.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) {
    Response.Status = 404;
    Response.SetText("Not found");
    return;
  }
  TUniqueFd File(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  // The size comes from fstat on the opened descriptor, not the earlier stat, so it belongs to the
  // file actually sent. A failure here throws, which HandleRequest turns into a 500.
  if (!File || ::fstat(File.Get(), &Info) != 0) {
    throw std::system_error(errno, std::generic_category(), "open " + Path);
  }
  Response.Status = 200;
  Response.ContentType = ContentType;
  Response.SetHeader("Connection", "close");
  // Fonts may be cached for a day; everything else is revalidated.
  Response.SetHeader("Cache-Control", StartsWith(ContentType, "font/") ? "public, max-age=86400" : "no-cache");
  Response.SetFile(std::move(File), static_cast<std::uint64_t>(Info.st_size));
}

void HandleRequest(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response) {
  // Only the headers that are present are checked: a request with neither passes.
  if ((Request.Host && !IsLoopbackHost(*Request.Host)) ||
      (Request.Origin && !IsOwnOrigin(*Request.Origin, Engine.Port.load()))) {
    Response.SetRefusal(ERefusal::Forbidden);
    return;
  }
  try {
    Route(Engine, Request, Response);
  } catch (const TStoreError& Error) {
    // The write was undone; once there is room again the same request succeeds.
    if (Error.Kind() == TStoreError::EKind::DiskFull) {
      SendJson(Engine, R"({"ok":false,"error":"Not enough disk space to save."})", 507, Response);
      return;
    }
    // Any other store failure becomes a plain 500.
    Response.SetRefusal(ERefusal::EngineError);
  } catch (...) {
    Response.SetRefusal(ERefusal::EngineError);
  }
}

} // namespace NVelmora
