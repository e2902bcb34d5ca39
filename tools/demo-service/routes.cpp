/*
 * Answers the demo routes from TDemoState. Handle matches method and path against the contract and
 * builds a TCall holding the parsed query, bearer token and slug. It then takes the state lock and
 * dispatches through Answer to one function per route. The sign-in routes share Pending, which
 * maps a key (an "mfa_" token, or "email:" plus the lowercased address) to a user, a code and a
 * count of wrong tries; Login and SendCode fill it, and VerifyCode uses up an entry. Every answer
 * is JSON except the Google page, which is HTML, and every reply gets Cache-Control: no-store.
 */
#include "tools/demo-service/routes.h"

#include "tools/demo-service/contract.h"
#include "tools/demo-service/google_page.h"

#include "platform/text.h"

#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace NVelmora::NDemo {
namespace {

using NService::ERoute;
using NService::Refusal;
using NService::TServiceAnswer;
using NService::TServiceRequest;

// The count starts at 0, so wrong tries 1 to 4 get 422, and the fifth gets 429 and removes the
// entry.
constexpr int MaxCodeAttempts = 5;

// What a route reads of its request.
struct TCall {
  // Borrowed from Handle: a TCall must not outlive the request it was built from.
  const TServiceRequest& Request;
  std::map<std::string, std::string> Query;
  std::string Token;  // the bearer token, empty when none came
  std::string Slug;
};

// Splits on '&', then on the first '='; a name without '=' gets "", and a repeated name keeps its
// last value, so "q=nurse&q=care" gives q="care".
std::map<std::string, std::string> ParseQuery(std::string_view Query) {
  std::map<std::string, std::string> Fields;
  while (!Query.empty()) {
    const std::size_t Amp = Query.find('&');
    const std::string_view Pair = Query.substr(0, Amp);
    const std::size_t Eq = Pair.find('=');
    // For "a=b=c" the name is "a" and the value is "b=c", decoded.
    Fields[DecodeQueryPart(Pair.substr(0, Eq))] = Eq == std::string_view::npos ? "" : DecodeQueryPart(Pair.substr(Eq + 1));
    Query = Amp == std::string_view::npos ? std::string_view() : Query.substr(Amp + 1);
  }
  return Fields;
}

std::string BearerToken(const TServiceRequest& Request) {
  const std::optional<std::string> Value = Request.Header("Authorization");
  // The prefix must be exactly "Bearer " at the start, case included; its 7 characters are skipped
  // and the rest trimmed, so "Bearer  abc " gives "abc".
  return Value && Value->rfind("Bearer ", 0) == 0 ? std::string(Trim(std::string_view(*Value).substr(7))) : std::string();
}

// A missing or non-string member, such as a number or null, reads as "", so the required-field
// checks treat it as not given.
std::string TextMember(const TJson& Object, const char* Name) {
  const auto It = Object.find(Name);
  return It != Object.end() && It->is_string() ? std::string(Trim(It->get<std::string>())) : std::string();
}

// A password is taken as sent: blanks count.
std::string PasswordMember(const TJson& Object) {
  const auto It = Object.find("password");
  return It != Object.end() && It->is_string() ? It->get<std::string>() : std::string();
}

// Only the haystack is lowered, so callers pass an already lowered needle; an empty needle always
// matches.
bool ContainsFolded(const std::string& Haystack, const std::string& LowerNeedle) {
  return ToLowerAscii(Haystack).find(LowerNeedle) != std::string::npos;
}

std::string UtcNow() {
  const std::time_t Now = std::time(nullptr);
  std::tm Parts{};
  gmtime_r(&Now, &Parts);
  char Text[32];
  // The pattern gives 20 characters, which fit the 32-byte buffer with its terminator.
  std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%SZ", &Parts);
  return Text;
}

TServiceAnswer Json(int Status, const TJson& Body) { return {Status, "application/json", Body.dump(), {}}; }

TServiceAnswer Failure(int Status, std::string_view Message, TJson Errors = nullptr) {
  return Json(Status, Refusal(Message, std::move(Errors)));
}

std::optional<TJson> ObjectBody(const TCall& Call) {
  // With exceptions off, invalid JSON becomes a discarded value, which is not an object; bad JSON
  // and non-object JSON both give nullopt.
  TJson Body = TJson::parse(Call.Request.Body, nullptr, false);
  return Body.is_object() ? std::optional<TJson>(std::move(Body)) : std::nullopt;
}

TServiceAnswer NotAnObject() { return Failure(400, "The request body must be a JSON object."); }

TJson UserJson(const TUser& User) {
  return {{"id", User.Id},           {"name", User.Name},
          {"email", User.Email},     {"country", User.Country},
          {"mfa_enabled", User.SecondFactor}, {"joined_at", User.JoinedAt}};
}

TServiceAnswer SignedIn(TDemoData& Data, const TUser& User, int Status = 200, const std::string& Message = "") {
  // Each sign-in issues a new token.
  const std::string Token = Data.IssueToken(User.Id);
  TJson Body = {{"success", true}};
  if (!Message.empty()) {
    Body["message"] = Message;
  }
  Body["token"] = Token;
  Body["user"] = UserJson(User);
  return Json(Status, Body);
}

TServiceAnswer Me(TDemoData& Data, const TCall& Call) {
  const TUser* User = Data.UserByToken(Call.Token);
  if (User == nullptr) {
    return Failure(401, "Your session has ended. Please sign in again.");
  }
  return Json(200, {{"success", true}, {"user", UserJson(*User)}});
}

// Both fields are checked before the lookup, so a body missing both gets both field errors in one
// 422.
TServiceAnswer Login(TDemoData& Data, const TCall& Call) {
  const std::optional<TJson> Body = ObjectBody(Call);
  if (!Body) {
    return NotAnObject();
  }
  const std::string Email = TextMember(*Body, "email");
  const std::string Password = PasswordMember(*Body);
  TJson Errors = TJson::object();
  if (Email.empty()) Errors["email"] = {"Enter your e-mail address."};
  if (Password.empty()) Errors["password"] = {"Enter your password."};
  if (!Errors.empty()) {
    return Failure(422, "Please fill in your e-mail and password.", Errors);
  }
  const TUser* User = Data.UserByEmail(Email);
  // An unknown address, a stored empty password and a wrong password all get the same 401; the
  // password must match exactly, blanks included.
  if (User == nullptr || User->Password.empty() || User->Password != Password) {
    return Failure(401, "The e-mail or password is incorrect.");
  }
  if (!User->SecondFactor) {
    return SignedIn(Data, *User);
  }
  // Each Login adds a new entry under a fresh random key; earlier entries for the same user stay
  // in Pending.
  const std::string MfaToken = "mfa_" + Data.RandomHex(24);
  Data.Pending[MfaToken] = {User->Id, Data.NewCode(*User, "second-factor"), 0};
  return Json(200, {{"success", true},
                    {"mfa_required", true},
                    {"mfa_token", MfaToken},
                    {"message", "Enter the 6-digit code we sent to " + User->Email + "."}});
}

// Verifies a second-factor code (with "mfa_token") or an e-mail sign-in code (with "email").
TServiceAnswer VerifyCode(TDemoData& Data, const TCall& Call) {
  const std::optional<TJson> Body = ObjectBody(Call);
  if (!Body) {
    return NotAnObject();
  }
  const std::string Code = TextMember(*Body, "code");
  // An mfa_token takes priority; the e-mail key is built only when no token came, lowercased to
  // match SendCode's key.
  std::string Key = TextMember(*Body, "mfa_token");
  if (Key.empty() && !TextMember(*Body, "email").empty()) {
    Key = "email:" + ToLowerAscii(TextMember(*Body, "email"));
  }
  // The code is checked first, so a request with no code gets the field error even when its key is
  // also bad.
  if (Code.empty()) {
    return Failure(422, "Enter the 6-digit code.", {{"code", {"Required."}}});
  }
  const auto It = Data.Pending.find(Key);
  // A missing key and an unknown key get the same "expired" refusal.
  if (Key.empty() || It == Data.Pending.end()) {
    return Failure(422, "This code has expired. Ask for a new one.");
  }
  if (It->second.Code != Code) {
    if (++It->second.Attempts >= MaxCodeAttempts) {
      Data.Pending.erase(It);
      return Failure(429, "Too many wrong codes. Ask for a new one.");
    }
    return Failure(422, "That code is not right. Check it and try again.");
  }
  // The user is looked up before the erase; erasing makes the code single-use.
  const TUser& User = Data.User(It->second.UserId);
  Data.Pending.erase(It);
  return SignedIn(Data, User);
}

TServiceAnswer SendCode(TDemoData& Data, const TCall& Call) {
  const std::optional<TJson> Body = ObjectBody(Call);
  if (!Body) {
    return NotAnObject();
  }
  const std::string MfaToken = TextMember(*Body, "mfa_token");
  if (!MfaToken.empty()) {
    const auto It = Data.Pending.find(MfaToken);
    if (It == Data.Pending.end()) {
      return Failure(422, "This sign-in has expired. Start again.");
    }
    // A new code replaces the old one for the same user, and the wrong-try count starts again at
    // 0.
    It->second = {It->second.UserId, Data.NewCode(Data.User(It->second.UserId), "second-factor"), 0};
    return Json(200, {{"success", true}, {"message", "We sent you a new code."}});
  }
  const std::string Email = TextMember(*Body, "email");
  // Only '@' is required here, unlike Register, which also needs a '.'.
  if (Email.find('@') == std::string::npos) {
    return Failure(422, "Enter a valid e-mail address.", {{"email", {"Enter a valid e-mail address."}}});
  }
  const TUser* User = Data.UserByEmail(Email);
  if (User == nullptr) {
    return Failure(404, "No Velmora account uses that e-mail address.");
  }
  // Overwrites any earlier entry for the address, so only the newest code works and the count
  // resets.
  Data.Pending["email:" + ToLowerAscii(Email)] = {User->Id, Data.NewCode(*User, "sign-in"), 0};
  return Json(200, {{"success", true}, {"message", "We sent a 6-digit code to " + User->Email + "."}, {"expires_in", 600}});
}

TServiceAnswer Register(TDemoData& Data, const TCall& Call) {
  const std::optional<TJson> Body = ObjectBody(Call);
  if (!Body) {
    return NotAnObject();
  }
  const std::string Name = TextMember(*Body, "name");
  const std::string Email = TextMember(*Body, "email");
  const std::string Password = PasswordMember(*Body);
  TJson Errors = TJson::object();
  if (Name.empty()) Errors["name"] = {"Enter your name."};
  // The duplicate check runs only when the format passes, so a field shows one e-mail error at
  // most.
  if (Email.find('@') == std::string::npos || Email.find('.') == std::string::npos) {
    Errors["email"] = {"Enter a valid e-mail address."};
  } else if (Data.UserByEmail(Email) != nullptr) {
    Errors["email"] = {"An account with this e-mail already exists."};
  }
  // size() counts bytes, so a 4-character non-ASCII password can pass.
  if (Password.size() < 8) Errors["password"] = {"Use at least 8 characters."};
  if (!Errors.empty()) {
    return Failure(422, "Please correct the highlighted fields.", Errors);
  }
  // New accounts never have a second factor; a missing country is stored as "".
  const int Id = Data.AddUser(Name, Email, Password, TextMember(*Body, "country"), false);
  return SignedIn(Data, Data.User(Id), 201, "Welcome to Velmora, " + Name + ".");
}

TServiceAnswer GoogleToken(TDemoData& Data, const TCall& Call) {
  const std::optional<TJson> Body = ObjectBody(Call);
  if (!Body) {
    return NotAnObject();
  }
  // Only the token's presence is checked; any non-empty id_token signs in the account GoogleUserId
  // names.
  if (TextMember(*Body, "id_token").empty()) {
    return Failure(422, "Google did not send an identity token.");
  }
  return SignedIn(Data, Data.User(Data.GoogleUserId()));
}

TServiceAnswer Logout(TDemoData& Data, const TCall& Call) {
  // The token is not checked first; even an empty or unknown token gets 200.
  Data.RevokeToken(Call.Token);
  return Json(200, {{"success", true}, {"message", "Signed out."}});
}

TServiceAnswer GooglePage(TDemoData& Data, const TCall& Call) {
  const auto It = Call.Query.find("native_callback");
  const std::string Callback = It == Call.Query.end() ? std::string() : It->second;
  // A missing native_callback reads as "" and gets the same 400 page as any callback that is not
  // loopback.
  if (!NService::IsLoopbackCallback(Callback)) {
    return {400, HtmlType, IncompleteSignInPage(), {}};
  }
  const int UserId = Data.GoogleUserId();
  return {200, HtmlType, ContinueAsDemoUserPage(Data.User(UserId).Email, Callback, Data.IssueToken(UserId)), {}};
}

std::size_t CountryCount(const TDemoData& Data) {
  // Distinct exact strings, so "DE" and "de" would count as two.
  std::set<std::string> Countries;
  for (const TJson& Job : Data.Content.Jobs) {
    Countries.insert(Job["country"].get<std::string>());
  }
  return Countries.size();
}

TServiceAnswer Home(TDemoData& Data, const TCall&) {
  const TSampleData& Content = Data.Content;
  TJson Featured = TJson::array();
  for (const TJson& Job : Content.Jobs) {
    // The first three jobs with a non-null badge, in content order; the loop still walks every
    // job.
    if (!Job["sponsorship_badge"].is_null() && Featured.size() < 3) {
      Featured.push_back(JobSummary(Job));
    }
  }
  TJson Posts = TJson::array();
  for (std::size_t I = 0; I < Content.BlogPosts.size() && I < 3; ++I) {
    const TJson& Post = Content.BlogPosts[I];
    Posts.push_back({{"id", Post["id"]}, {"slug", Post["slug"]}, {"title", Post["title"]},
                     {"excerpt", Post["excerpt"]}, {"published_at", Post["published_at"]}});
  }
  TJson Body = {{"success", true}};
  Body["hero"] = {{"title", "Work abroad with employers who sponsor your visa"},
                  {"subtitle", "Checked jobs, honest guides and scam alerts, in one place."}};
  Body["stats"] = TJson::array({{{"label", "Open roles"}, {"value", std::to_string(Content.Jobs.size())}},
                                {{"label", "Countries"}, {"value", std::to_string(CountryCount(Data))}},
                                {{"label", "Scam alerts this month"}, {"value", std::to_string(Content.ScamAlerts.size())}}});
  Body["featured_jobs"] = std::move(Featured);
  Body["latest_posts"] = std::move(Posts);
  // front() needs ScamAlerts to hold at least one alert.
  Body["latest_alert"] = Content.ScamAlerts.front();
  return Json(200, Body);
}

TServiceAnswer Jobs(TDemoData& Data, const TCall& Call) {
  const auto Find = [&](const char* Name) {
    const auto It = Call.Query.find(Name);
    // Both filters are trimmed and lowercased, so "  Berlin " searches for "berlin".
    return It == Call.Query.end() ? std::string() : ToLowerAscii(Trim(It->second));
  };
  const std::string Words = Find("q");
  const std::string Country = Find("country");
  TJson List = TJson::array();
  for (const TJson& Job : Data.Content.Jobs) {
    bool Match = Words.empty();
    for (const char* Key : {"title", "employer_name", "city", "country", "summary"}) {
      // Once Match is true, || skips the remaining ContainsFolded calls.
      Match = Match || ContainsFolded(Job[Key].get<std::string>(), Words);
    }
    for (const TJson& Tag : Job["tags"]) {
      Match = Match || ContainsFolded(Tag.get<std::string>(), Words);
    }
    // The country must be equal after lowering, not merely contained: country "de" matches a job
    // whose country is "DE" but not "Deutschland".
    if (Match && (Country.empty() || ToLowerAscii(Job["country"].get<std::string>()) == Country)) {
      List.push_back(JobSummary(Job));
    }
  }
  // Read before List is moved into the body.
  const std::size_t Total = List.size();
  return Json(200, {{"success", true}, {"jobs", std::move(List)}, {"total", Total}});
}

TServiceAnswer Job(TDemoData& Data, const TCall& Call) {
  for (const TJson& Job : Data.Content.Jobs) {
    // The first job whose slug equals the matched slug wins.
    if (Job["slug"] == Call.Slug) {
      return Json(200, {{"success", true}, {"job", Job}});
    }
  }
  return Failure(404, "This job is no longer listed.");
}

TServiceAnswer List(const char* Name, const TJson& Items) { return Json(200, {{"success", true}, {Name, Items}}); }

TServiceAnswer AddCommunityPost(TDemoData& Data, const TCall& Call) {
  // Sign-in is checked before the body, so a signed-out request gets 401 even with a malformed
  // body.
  const TUser* User = Data.UserByToken(Call.Token);
  if (User == nullptr) {
    return Failure(401, "Sign in to post in the community.");
  }
  const std::optional<TJson> Body = ObjectBody(Call);
  if (!Body) {
    return NotAnObject();
  }
  const std::string Title = TextMember(*Body, "title");
  const std::string Message = TextMember(*Body, "body");
  TJson Errors = TJson::object();
  // Title and body are trimmed first, so "  Hi  " counts as 2 characters.
  if (Title.size() < 5) Errors["title"] = {"Give your post a title of at least 5 characters."};
  if (Message.empty()) Errors["body"] = {"Write something to share."};
  if (!Errors.empty()) {
    return Failure(422, "Your post needs a title and a message.", Errors);
  }
  TJson Post = {{"id", Data.NextPostId()},
                {"title", Title},
                {"body", Message},
                {"author", {{"name", User->Name}, {"country", User->Country}}},
                {"tag", TextMember(*Body, "tag").empty() ? "General" : TextMember(*Body, "tag")},
                {"created_at", UtcNow()},
                {"replies", 0},
                {"likes", 0}};
  // Inserted at the front, so the Community route lists the newest post first.
  Data.Content.CommunityPosts.insert(Data.Content.CommunityPosts.begin(), Post);
  return Json(201, {{"success", true}, {"message", "Your post is live."}, {"post", Post}});
}

// Every route of the contract, and only those, has its answer here: a route added to the
// table without one is a compiler warning, which the build treats as an error.
TServiceAnswer Answer(ERoute Route, TDemoData& Data, const TCall& Call) {
  switch (Route) {
  case ERoute::GooglePage: return GooglePage(Data, Call);
  case ERoute::Login: return Login(Data, Call);
  case ERoute::MfaVerify: return VerifyCode(Data, Call);
  case ERoute::SendCode: return SendCode(Data, Call);
  case ERoute::Register: return Register(Data, Call);
  case ERoute::GoogleToken: return GoogleToken(Data, Call);
  case ERoute::Logout: return Logout(Data, Call);
  case ERoute::Me: return Me(Data, Call);
  case ERoute::Home: return Home(Data, Call);
  case ERoute::Jobs: return Jobs(Data, Call);
  case ERoute::Job: return Job(Data, Call);
  case ERoute::Blog: return List("posts", Data.Content.BlogPosts);
  case ERoute::Community: return List("posts", Data.Content.CommunityPosts);
  case ERoute::AddCommunityPost: return AddCommunityPost(Data, Call);
  case ERoute::ScamAlerts: return List("alerts", Data.Content.ScamAlerts);
  case ERoute::Courses: return List("courses", Data.Content.Courses);
  }
  // Reached only for a value that is none of the enumerators; Handle turns this into the 500
  // refusal.
  throw std::logic_error("a route without an answer");
}

} // namespace

TServiceAnswer TDemoService::Handle(const TServiceRequest& Request) {
  TServiceAnswer Reply;
  try {
    const NService::TRouteMatch Match =
        NService::MatchRoute(Request.Method, {Request.Path, Request.UnderApiRoot, Request.Query});
    // A known path with another method gets OtherMethodStatus; an unknown path gets
    // UnknownPathStatus.
    if (Match.Route == nullptr) {
      Reply = Match.PathKnown ? Failure(NService::OtherMethodStatus, "Method not allowed.")
                              : Failure(NService::UnknownPathStatus, "Not found.");
    } else {
      // The query and the token are read before the lock is taken, so that work runs outside it.
      const TCall Call{Request, ParseQuery(Request.Query), BearerToken(Request), Match.Slug};
      // Every route takes the state's one lock the same way, here, for the whole answer.
      TStateLock State(State_);
      Reply = Answer(Match.Route->Id, *State, Call);
    }
  } catch (const std::exception&) {
    Reply = Failure(500, "Something went wrong on our side.");
  }
  // Added to every reply, refusals included, so no answer is ever cached.
  Reply.Headers.emplace_back("Cache-Control", "no-store");
  return Reply;
}

} // namespace NVelmora::NDemo
