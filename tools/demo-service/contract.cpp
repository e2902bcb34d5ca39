/*
 * Builds the route contract table once and gives the demo service its helpers: splitting a request
 * target, matching it to a route, forming the route's site path and building refusals. Answer
 * shapes are lists of JSON pointers with types, assembled by Join, Under and ListShape. MakeRoutes
 * lists the routes in matching order, and MatchRoute walks that list: the first route matching
 * both path and method wins, while a path match alone only marks the path as known, so the service
 * can choose between the unknown-path and other-method statuses.
 */
#include "tools/demo-service/contract.h"

#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace NVelmora::NService {
namespace {

using EType = EJsonType;
using TMembers = std::vector<TMember>;

// Parts are concatenated in order; duplicates are kept.
TMembers Join(std::initializer_list<TMembers> Parts) {
  TMembers All;
  for (const TMembers& Part : Parts) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

// The same members inside another object or list element: Under("/jobs/0", {"/slug"}).
TMembers Under(std::string_view Prefix, const TMembers& Members) {
  // The prefix is prepended to each pointer: Under("/job", {"/id"}) gives "/job/id" with the same
  // type.
  TMembers Placed;
  for (const TMember& Member : Members) {
    Placed.push_back({std::string(Prefix) + Member.Pointer, Member.Type});
  }
  return Placed;
}

const TMembers& RefusalShape() {
  // A static, so RefusalMembers can hand out a reference that outlives the call.
  static const TMembers Members = {{"/success", EType::Boolean}, {"/message", EType::String}};
  return Members;
}

// A field refusal is the plain refusal plus an "/errors" object.
TMembers FieldRefusalShape() { return Join({RefusalShape(), {{"/errors", EType::Object}}}); }

TMembers UserShape() {
  return {{"/user", EType::Object},
          {"/user/id", EType::Number},
          {"/user/name", EType::String},
          {"/user/email", EType::String},
          {"/user/country", EType::String},
          {"/user/joined_at", EType::String},
          {"/user/mfa_enabled", EType::Boolean}};
}

TMembers SignedInShape() { return Join({{{"/token", EType::String}}, UserShape()}); }

TMembers SecondFactorShape() {
  return {{"/mfa_required", EType::Boolean}, {"/mfa_token", EType::String}, {"/message", EType::String}};
}

// A job in a list: every member but the detail page's texts and lists.
TMembers JobSummaryShape() {
  // Also used, under "/job", as the base of JobShape, so both share these members.
  return {{"/id", EType::Number},
          {"/slug", EType::String},
          {"/title", EType::String},
          {"/employer_name", EType::String},
          {"/city", EType::String},
          {"/country", EType::String},
          {"/salary", EType::String},
          {"/employment_type", EType::String},
          {"/sponsorship_badge", EType::StringOrNull},
          {"/tags", EType::Array},
          {"/summary", EType::String},
          {"/posted_at", EType::String},
          {"/apply_url", EType::String}};
}

TMembers JobShape() {
  return Join({JobSummaryShape(),
               {{"/description", EType::String},
                {"/responsibilities", EType::Array},
                {"/requirements", EType::Array},
                {"/benefits", EType::Array}}});
}

TMembers BlogPostShape() {
  return {{"/id", EType::Number},           {"/slug", EType::String},         {"/title", EType::String},
          {"/category", EType::String},     {"/author", EType::String},       {"/published_at", EType::String},
          {"/read_minutes", EType::Number}, {"/excerpt", EType::String},      {"/body", EType::String}};
}

TMembers CommunityPostShape() {
  return {{"/id", EType::Number},          {"/title", EType::String},         {"/body", EType::String},
          {"/author", EType::Object},      {"/author/name", EType::String},   {"/author/country", EType::String},
          {"/tag", EType::String},         {"/created_at", EType::String},    {"/replies", EType::Number},
          {"/likes", EType::Number}};
}

TMembers ScamAlertShape() {
  return {{"/id", EType::Number},          {"/title", EType::String},    {"/severity", EType::String},
          {"/region", EType::String},      {"/reported_at", EType::String}, {"/summary", EType::String},
          {"/red_flags", EType::Array},    {"/advice", EType::String}};
}

TMembers CourseShape() {
  return {{"/id", EType::Number},       {"/slug", EType::String},   {"/title", EType::String},
          {"/provider", EType::String}, {"/level", EType::String},  {"/duration", EType::String},
          {"/format", EType::String},   {"/language", EType::String}, {"/price", EType::String},
          {"/summary", EType::String},  {"/url", EType::String}};
}

// A list page: the list under Name, each element with Element's members.
TMembers ListShape(std::string_view Name, const TMembers& Element) {
  // ListShape("jobs", E) gives "/jobs" as an array plus E's members under "/jobs/0", which stands
  // for every element.
  const std::string At = "/" + std::string(Name);
  return Join({{{At, EType::Array}}, Under(At + "/0", Element)});
}

TAnswerShape Json(int Status, TMembers Members) { return {Status, std::move(Members), false}; }
// A page carries no JSON members, only its status and the Html flag.
TAnswerShape Page(int Status) { return {Status, {}, true}; }
TAnswerShape Refused(int Status) { return Json(Status, RefusalShape()); }

std::vector<TRouteContract> MakeRoutes() {
  // A JSON body that is not an object is refused before anything else is read from it.
  const TAnswerShape BadBody = Refused(400);
  // The GooglePage and GoogleToken routes share "/auth/google" but differ in AtSiteRoot, so one
  // target never matches both; "/jobs" matches only Jobs, because Job's prefix "/jobs/" needs the
  // slash; Community and AddCommunityPost share a path and are told apart by method.
  return {
      {ERoute::GooglePage, "GET", "/auth/google", true, false, {Page(200), Page(400)}},
      {ERoute::Login, "POST", "/auth/login", false, false,
       {Json(200, SignedInShape()), Json(200, SecondFactorShape()), BadBody, Refused(401),
        Json(422, FieldRefusalShape())}},
      {ERoute::MfaVerify, "POST", "/auth/mfa-verify", false, false,
       {Json(200, SignedInShape()), BadBody, Refused(422), Refused(429)}},
      {ERoute::SendCode, "POST", "/auth/send-code", false, false,
       {Json(200, {{"/message", EType::String}}), BadBody, Refused(404), Refused(422)}},
      {ERoute::Register, "POST", "/auth/register", false, false,
       {Json(201, Join({SignedInShape(), {{"/message", EType::String}}})), BadBody, Json(422, FieldRefusalShape())}},
      {ERoute::GoogleToken, "POST", "/auth/google", false, false, {Json(200, SignedInShape()), BadBody, Refused(422)}},
      {ERoute::Logout, "POST", "/auth/logout", false, false, {Json(200, {})}},
      {ERoute::Me, "GET", "/me", false, false, {Json(200, UserShape()), Refused(401)}},
      {ERoute::Home, "GET", "/home", false, false,
       {Json(200, Join({{{"/hero/title", EType::String}, {"/hero/subtitle", EType::String}},
                        ListShape("stats", {{"/label", EType::String}, {"/value", EType::String}}),
                        ListShape("featured_jobs", JobSummaryShape()),
                        ListShape("latest_posts", {{"/slug", EType::String}, {"/title", EType::String}}),
                        {{"/latest_alert", EType::Object}}, Under("/latest_alert", ScamAlertShape())}))}},
      {ERoute::Jobs, "GET", "/jobs", false, false,
       {Json(200, Join({ListShape("jobs", JobSummaryShape()), {{"/total", EType::Number}}}))}},
      {ERoute::Job, "GET", "/jobs/", false, true,
       {Json(200, Join({{{"/job", EType::Object}}, Under("/job", JobShape())})), Refused(404)}},
      {ERoute::Blog, "GET", "/blog", false, false, {Json(200, ListShape("posts", BlogPostShape()))}},
      {ERoute::Community, "GET", "/community", false, false, {Json(200, ListShape("posts", CommunityPostShape()))}},
      {ERoute::AddCommunityPost, "POST", "/community", false, false,
       {Json(201, Join({{{"/message", EType::String}, {"/post", EType::Object}}, Under("/post", CommunityPostShape())})),
        BadBody, Refused(401), Json(422, FieldRefusalShape())}},
      {ERoute::ScamAlerts, "GET", "/scam-alerts", false, false, {Json(200, ListShape("alerts", ScamAlertShape()))}},
      {ERoute::Courses, "GET", "/courses", false, false, {Json(200, ListShape("courses", CourseShape()))}},
  };
}

bool PathMatches(const TRouteContract& Route, const TTarget& Target) {
  // A site-root route matches only targets outside ApiRoot, and an API route only targets under
  // it.
  if (Route.AtSiteRoot == Target.UnderApiRoot) {
    return false;
  }
  // Slug routes match by prefix, so "/jobs/" itself matches Job with an empty slug; other routes
  // need the exact path.
  return Route.TakesSlug ? Target.Path.rfind(Route.Path, 0) == 0 : Target.Path == Route.Path;
}

} // namespace

const std::vector<TRouteContract>& ServiceRoutes() {
  // Built on first use; later calls return the same table.
  static const std::vector<TRouteContract> Routes = MakeRoutes();
  return Routes;
}

const TRouteContract& RouteContract(ERoute Id) {
  // A linear search; an id with no entry in the table throws std::logic_error.
  for (const TRouteContract& Route : ServiceRoutes()) {
    if (Route.Id == Id) {
      return Route;
    }
  }
  throw std::logic_error("a route without a contract");
}

const std::vector<TMember>& RefusalMembers() { return RefusalShape(); }

nlohmann::ordered_json Refusal(std::string_view Message, nlohmann::ordered_json FieldErrors) {
  nlohmann::ordered_json Body = {{"success", false}, {"message", Message}};
  // With the default null, the body has no "errors" member; ordered_json keeps success, message,
  // errors in that order.
  if (!FieldErrors.is_null()) {
    Body["errors"] = std::move(FieldErrors);
  }
  return Body;
}

TTarget SplitTarget(std::string_view Target) {
  TTarget Split;
  // The split is at the first '?'; the query is kept undecoded.
  const std::size_t Mark = Target.find('?');
  std::string_view Path = Target.substr(0, Mark);
  if (Mark != std::string_view::npos) {
    Split.Query = std::string(Target.substr(Mark + 1));
  }
  // The root counts only at a segment boundary: "/api/v1" and "/api/v1/jobs" are under it,
  // "/api/v12" is not; "/api/v1" alone leaves an empty path.
  if (Path.rfind(ApiRoot, 0) == 0 && (Path.size() == ApiRoot.size() || Path[ApiRoot.size()] == '/')) {
    Split.UnderApiRoot = true;
    Path.remove_prefix(ApiRoot.size());
  }
  Split.Path = std::string(Path);
  return Split;
}

TRouteMatch MatchRoute(std::string_view Method, const TTarget& Target) {
  TRouteMatch Match;
  for (const TRouteContract& Route : ServiceRoutes()) {
    if (!PathMatches(Route, Target)) {
      continue;
    }
    // Scanning goes on after a path-only match, so a later route with the same path and the right
    // method still wins; PUT on the community path matches both community routes by path but
    // neither by method, leaving Route null and PathKnown true.
    Match.PathKnown = true;
    if (Route.Method == Method) {
      Match.Route = &Route;
      if (Route.TakesSlug) {
        // The slug is everything after the route's path: "/jobs/dev-1" gives "dev-1".
        Match.Slug = Target.Path.substr(Route.Path.size());
      }
      return Match;
    }
  }
  return Match;
}

std::string SitePath(const TRouteContract& Route) {
  // Site-root routes get no ApiRoot: GooglePage gives "/auth/google" and Login gives
  // "/api/v1/auth/login".
  return (Route.AtSiteRoot ? std::string() : std::string(ApiRoot)) + std::string(Route.Path);
}

bool IsLoopbackCallback(std::string_view Url) {
  // Only the prefix is checked: any port passes, while https and other hosts do not.
  return Url.rfind("http://127.0.0.1:", 0) == 0 || Url.rfind("http://localhost:", 0) == 0;
}

} // namespace NVelmora::NService
