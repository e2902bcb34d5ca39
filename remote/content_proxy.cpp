/*
 * Relays content requests to the remote service with the stored token, and keeps copies of six
 * fixed pages and of saved jobs' details for when the service cannot be reached. StoredPageOf
 * decides whether a request's answer is kept. ReadCopy and WriteCopy move a copy and its storing
 * time in and out of the store, opening a store group for each access. RouteContentProxy answers
 * only-if-cached requests from the store alone; otherwise it asks the service, stores a 200 JSON
 * answer, forgets the session on 401, and falls back to a stored copy or the offline answer.
 */
#include "engine/routes.h"
#include "platform/text.h"
#include "remote/session_store.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <utility>

namespace NVelmora {
namespace {

constexpr std::string_view OfflineAnswer =
    R"({"success":false,"offline":true,"message":"Velmora live server is offline right now. Your saved jobs and offline notes remain available."})";

constexpr std::array<std::pair<std::string_view, const char*>, 6> CachedPages = {{
    {"/home", "cache_home"},
    {"/jobs", "cache_jobs"},
    {"/blog", "cache_blog"},
    {"/community", "cache_community"},
    {"/scam-alerts", "cache_scams"},
    {"/courses", "cache_courses"},
}};

// What of a request the store keeps, only ever for a plain GET: one of the six pages, or the
// detail of a saved job.
struct TStoredPage {
  // One of CachedPages' store keys, or null when the request is not one of the six pages.
  const char* Key = nullptr;
  // The part after "/jobs/" when it is one non-empty segment; "/jobs/a/b" and "/jobs/" give none.
  std::string JobSlug;

  bool Kept() const { return Key != nullptr || !JobSlug.empty(); }
};

TStoredPage StoredPageOf(const THttpRequest& Request, std::string_view RemotePath) {
  TStoredPage Page;
  // Any query string makes the request unkept, so "/jobs?page=2" is never stored or served from
  // the store.
  if (Request.Method != "GET" || !Request.Query.empty()) {
    return Page;
  }
  for (const auto& [Path, Key] : CachedPages) {
    if (Path == RemotePath) {
      Page.Key = Key;
      return Page;
    }
  }
  constexpr std::string_view JobPrefix = "/jobs/";
  if (RemotePath.substr(0, JobPrefix.size()) == JobPrefix && RemotePath.size() > JobPrefix.size() &&
      RemotePath.find('/', JobPrefix.size()) == std::string_view::npos) {
    Page.JobSlug = std::string(RemotePath.substr(JobPrefix.size()));
  }
  return Page;
}

// Each cached copy's time of storing, in whole seconds since the epoch, lives beside it.
std::string StoredAtKey(const char* Key) {
  return std::string(Key) + "_at";
}

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The request directive only-if-cached: answer from the store or not at all.
bool AsksOnlyIfCached(const THttpRequest& Request) {
  std::string_view Directives = Request.CacheControl ? std::string_view(*Request.CacheControl) : std::string_view();
  while (!Directives.empty()) {
    const std::size_t Comma = Directives.find(',');
    // Directives are split on commas, trimmed and lower-cased, so "max-age=0, Only-If-Cached"
    // matches on its second piece.
    if (ToLowerAscii(Trim(Directives.substr(0, Comma))) == "only-if-cached") {
      return true;
    }
    // After the last piece find gave npos, and emptying the view ends the loop.
    Directives = Comma == std::string_view::npos ? std::string_view() : Directives.substr(Comma + 1);
  }
  return false;
}

// A copy from the store says so: "X-Vlm-Cache: stored" always, and Age (RFC 9111) when the
// time of storing is known; copies kept before that time was recorded have none.
void SendStoredCopy(TVelmoraApiServer& Engine, std::string Body, const std::string& StoredAt,
                    THttpResponse& Response) {
  SendJson(Engine, std::move(Body), 200, Response);
  Response.SetHeader("X-Vlm-Cache", "stored");
  std::int64_t Stored = 0;
  const auto [End, Error] = std::from_chars(StoredAt.data(), StoredAt.data() + StoredAt.size(), Stored);
  // Age is set only when StoredAt parses whole as an integer; an empty value or "12x" gives none.
  // A storing time later than now gives Age 0 rather than a negative.
  if (!StoredAt.empty() && Error == std::errc() && End == StoredAt.data() + StoredAt.size()) {
    Response.SetHeader("Age", std::to_string(std::max<std::int64_t>(0, NowSeconds() - Stored)));
  }
}

// The stored copy of a page and its time of storing; nothing when there is none.
std::optional<std::pair<std::string, std::string>> ReadCopy(TVelmoraApiServer& Engine, const TStoredPage& Page) {
  TStoreGroup Store(Engine.Store());
  // A page without a Key is a saved job, read through the store's own saved-job copy.
  if (Page.Key == nullptr) {
    return Store.SavedJobCopy(Page.JobSlug);
  }
  std::string Body = Store.KvGet(Page.Key, "");
  // An empty stored body counts as no copy.
  if (Body.empty()) {
    return std::nullopt;
  }
  return std::pair{std::move(Body), Store.KvGet(StoredAtKey(Page.Key), "")};
}

void WriteCopy(TVelmoraApiServer& Engine, const TStoredPage& Page, const std::string& Body) {
  TStoreGroup Store(Engine.Store());
  if (Page.Key == nullptr) {
    Store.StoreSavedJobCopy(Page.JobSlug, Body, NowSeconds());
  } else {
    // The body and its time of storing are written in one KvSet call.
    Store.KvSet({{Page.Key, Body}, {StoredAtKey(Page.Key), std::to_string(NowSeconds())}});
  }
}

} // namespace

void RouteContentProxy(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response) {
  const std::string_view RemotePath = std::string_view(Request.Path).substr(ContentPrefix.size());
  std::string Url = Engine.ApiBase + std::string(RemotePath);
  if (!Request.Query.empty()) {
    Url += "?" + Request.Query;
  }
  std::string Token;
  {
    TStoreGroup Store(Engine.Store());
    Token = StoredToken(Store);
  }
  const TStoredPage Page = StoredPageOf(Request, RemotePath);
  // only-if-cached counts only for kept pages; for any other request the directive is ignored and
  // the service is asked. A kept page with no copy gets 504 with the offline text.
  if (Page.Kept() && AsksOnlyIfCached(Request)) {
    if (auto Copy = ReadCopy(Engine, Page)) {
      SendStoredCopy(Engine, std::move(Copy->first), Copy->second, Response);
    } else {
      SendJson(Engine, std::string(OfflineAnswer), 504, Response);
    }
    return;
  }

  std::string Body;
  int Status = 0;
  const bool Reached = Engine.RemoteRequest(Request.Method, Url, Request.Body, Token, Body, Status);
  // A HEAD answer is relayed with its status and no body, and nothing is stored.
  if (Reached && Request.Method == "HEAD") {
    SendJson(Engine, "", Status, Response);
    return;
  }
  // Only a body that starts like JSON counts as an answer from the service; anything else falls
  // through as if the service could not be reached.
  if (Reached && !Body.empty() && (Body.front() == '{' || Body.front() == '[')) {
    if (Status == 200 && Page.Kept()) {
      WriteCopy(Engine, Page, Body);
    }
    // The session is forgotten for the token this request sent, and the 401 is still relayed.
    if (Status == 401) {
      TStoreGroup Store(Engine.Store());
      ForgetSessionIfToken(Store, Token);
    }
    SendJson(Engine, std::move(Body), Status, Response);
    return;
  }
  // Reached when the service could not be reached or gave no JSON: a kept page gets its stored
  // copy with the cache headers, anything else gets 503.
  if (Page.Kept()) {
    if (auto Copy = ReadCopy(Engine, Page)) {
      SendStoredCopy(Engine, std::move(Copy->first), Copy->second, Response);
      return;
    }
  }
  SendJson(Engine, std::string(OfflineAnswer), 503, Response);
}

} // namespace NVelmora
