#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

// The public service's contract as the client relies on it: which routes exist, with which
// method, which statuses each answers and which members the interface or the engine read from
// each answer. The demo service routes by this table, the test fake names its routes by it, and
// tests/demo-service checks the demo's answers against it.
namespace NVelmora::NService {

// The JSON API lives under this path of the site; VLM_API_BASE is the site root followed by it.
inline constexpr std::string_view ApiRoot = "/api/v1";

enum class ERoute {
  GooglePage,
  Login,
  MfaVerify,
  SendCode,
  Register,
  GoogleToken,
  Logout,
  Me,
  Home,
  Jobs,
  Job,
  Blog,
  Community,
  AddCommunityPost,
  ScamAlerts,
  Courses,
};

enum class EJsonType { String, StringOrNull, Number, Boolean, Object, Array };

// A member the client reads, as a JSON pointer into the answer ("/user/email"; "/jobs/0/slug"
// stands for every element of the list).
struct TMember {
  std::string Pointer;
  EJsonType Type;
};

// One answer a route may give. A status can have several shapes (a sign-in that either signs
// in or asks for a second factor).
struct TAnswerShape {
  int Status = 200;
  std::vector<TMember> Members;
  bool Html = false;  // a page for the user's browser instead of JSON
};

struct TRouteContract {
  ERoute Id;
  std::string_view Method;
  std::string_view Path;    // under ApiRoot, or under the site root when AtSiteRoot
  bool AtSiteRoot = false;
  bool TakesSlug = false;   // Path ends in '/' and one more segment names the item: /jobs/<slug>
  std::vector<TAnswerShape> Answers;
};

// Every route; the order is the order in which they are matched.
const std::vector<TRouteContract>& ServiceRoutes();
const TRouteContract& RouteContract(ERoute Id);

// Answers outside any route, with the refusal's members: a path no route has, and a path that
// a route has but with another method.
inline constexpr int UnknownPathStatus = 404;
inline constexpr int OtherMethodStatus = 405;
const std::vector<TMember>& RefusalMembers();

// The refusal every error answer carries: {"success":false,"message":...[,"errors":{...}]}.
nlohmann::ordered_json Refusal(std::string_view Message, nlohmann::ordered_json FieldErrors = nullptr);

// A request target as the service reads it.
struct TTarget {
  std::string Path;           // after ApiRoot when under it, else the whole path
  bool UnderApiRoot = false;
  std::string Query;          // after '?', undecoded
};
TTarget SplitTarget(std::string_view Target);

struct TRouteMatch {
  const TRouteContract* Route = nullptr;  // null: no route for this method and path
  bool PathKnown = false;                 // some route has this path, with another method
  std::string Slug;                       // the last segment, for a route that TakesSlug
};
TRouteMatch MatchRoute(std::string_view Method, const TTarget& Target);

// The site-root path (ApiRoot and all) of a route, as a client puts it after the host.
std::string SitePath(const TRouteContract& Route);

// The Google sign-in page sends a token only to the app's own loopback callback.
bool IsLoopbackCallback(std::string_view Url);

} // namespace NVelmora::NService
