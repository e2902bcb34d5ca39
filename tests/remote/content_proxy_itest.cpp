/*
 * Integration tests for the content proxy under /api/v1. Answers from the service are forwarded.
 * The six cached pages keep their last good JSON in the key-value store and serve it, marked by an
 * X-Vlm-Cache value of "stored" and an Age header, whenever the service gives an unusable answer.
 * Requests with only-if-cached read the store alone. ContentProxy tests share one service and
 * process per suite, and stored entries persist from test to test, so each test first writes
 * through Fill the entry it depends on. The other tests start their own service and process,
 * either to stop the service or to write to the database file directly.
 */
#include "tests/support/fake_service.h"
#include "tests/support/http_client.h"
#include "tests/support/remote_harness.h"
#include "tests/support/velmora_process.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <ostream>

namespace NVelmora::NTest {
namespace {

using nlohmann::json;

// A body no earlier answer had, so a test sees which answer it got.
std::string FreshBody(const std::string& Page) {
  // Shared by every call in the binary, so no two bodies are equal. For example, the first call
  // with "/home" gives [{"page":"/home","serial":1}].
  static int Serial = 0;
  return R"([{"page":")" + Page + R"(","serial":)" + std::to_string(++Serial) + "}]";
}

// Cache entries outlive the tests, so each test writes the entries it relies on.
class ContentProxy : public TServiceSuite {
protected:
  static void SetUpTestSuite() { StartSuite(); }

  // Fills the cache entry of a page through a 200 answer and gives the cached text.
  static std::string Fill(const std::string& Page) {
    const std::string Body = FreshBody(Page);
    // The page is scripted under its own path, as the service sees it, and is then requested
    // locally under "/api/v1" plus that path.
    Service_->Script("GET", Page, Answer(200, Body));
    const THttpAnswer Got = Get(Port(), "/api/v1" + Page);
    EXPECT_EQ(Got.Status, 200);
    EXPECT_EQ(Got.Body, Body);
    EXPECT_EQ(Got.Header("Age"), std::nullopt) << "a fresh answer is no stored copy";
    // Only a copy served from the store carries this marker.
    EXPECT_EQ(Got.Header("X-Vlm-Cache"), std::nullopt);
    return Body;
  }

};

struct TPageCase {
  const char* Page;
  // The store key under which the page's copy is kept.
  const char* Key;
};

void PrintTo(const TPageCase& Case, std::ostream* Out) { *Out << Case.Page; }

class CachedPage : public ContentProxy, public ::testing::WithParamInterface<TPageCase> {};

TEST_P(CachedPage, KeepsTheLastGoodAnswerAndServesItWhenTheServiceFails) {
  const std::string Body = Fill(GetParam().Page);
  // The stored value is the exact body the service sent.
  EXPECT_EQ(Stored(GetParam().Key), Body);

  // An HTML maintenance page is unusable, so the stored copy must be served in its place.
  Service_->Script("GET", GetParam().Page, Answer(503, "<html><h1>Maintenance</h1></html>", "text/html"));
  const THttpAnswer Fallback = Get(Port(), std::string("/api/v1") + GetParam().Page);
  EXPECT_EQ(Fallback.Status, 200);
  EXPECT_EQ(Fallback.Body, Body);
  EXPECT_EQ(Fallback.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Fallback.Header("X-Vlm-Cache"), "stored");
  const std::optional<std::string> Age = Fallback.Header("Age");
  ASSERT_TRUE(Age.has_value());
  // Age is in seconds since the copy was stored.
  EXPECT_LE(std::stoi(*Age), 60) << "the copy was stored moments ago";
}

// The keys are not all derived from the paths: /scam-alerts is stored under cache_scams. Each
// instance is named after its key.
INSTANTIATE_TEST_SUITE_P(SixPages, CachedPage,
                         ::testing::Values(TPageCase{"/home", "cache_home"}, TPageCase{"/jobs", "cache_jobs"},
                                           TPageCase{"/blog", "cache_blog"},
                                           TPageCase{"/community", "cache_community"},
                                           TPageCase{"/scam-alerts", "cache_scams"},
                                           TPageCase{"/courses", "cache_courses"}),
                         [](const auto& Info) { return std::string(Info.param.Key); });

struct TUncachedCase {
  const char* Name;
  const char* Method;
  const char* Target;      // local
  const char* RemotePath;  // as the service sees it
  // The query string the service must receive, unchanged.
  const char* Query;
  const char* Body;
};

void PrintTo(const TUncachedCase& Case, std::ostream* Out) { *Out << Case.Name; }

class UncachedRequest : public ContentProxy, public ::testing::WithParamInterface<TUncachedCase> {};

TEST_P(UncachedRequest, IsForwardedButNeitherWritesNorReadsTheCache) {
  const TUncachedCase& Case = GetParam();
  // Filling /jobs first means that any write to cache_jobs by the uncached request would show up
  // as a changed value.
  const std::string Cached = Fill("/jobs");
  const std::string Fresh = FreshBody(Case.Target);
  Service_->Script(Case.Method, Case.RemotePath, Answer(200, Fresh));
  // Clearing leaves only the forwarded request to count.
  Service_->ClearRequests();

  const THttpAnswer Forwarded = Send(Port(), TRequestSpec{Case.Method, Case.Target, Case.Body, {}, true});

  EXPECT_EQ(Forwarded.Status, 200);
  EXPECT_EQ(Forwarded.Body, Fresh);
  ASSERT_EQ(Service_->Requests().size(), 1u);
  EXPECT_EQ(Service_->Requests()[0].Method, Case.Method);
  EXPECT_EQ(Service_->Requests()[0].Path, Case.RemotePath);
  // Percent escapes and '+' reach the service unchanged.
  EXPECT_EQ(Service_->Requests()[0].Query, Case.Query);
  EXPECT_EQ(Stored("cache_jobs"), Cached);

  // An unusable answer with no usable stored copy gives OfflineAnswer with a 503, not the cached
  // /jobs body.
  Service_->Script(Case.Method, Case.RemotePath, Answer(502, "<html>Bad gateway</html>", "text/html"));
  const THttpAnswer Failed = Send(Port(), TRequestSpec{Case.Method, Case.Target, Case.Body, {}, true});
  EXPECT_EQ(Failed.Status, 503);
  EXPECT_EQ(Failed.Body, OfflineAnswer);
}

// A query, a trailing slash, a subpath, a change in letter case or the POST method each makes a
// request uncached, even though every one of them points at jobs.
INSTANTIATE_TEST_SUITE_P(
    Jobs, UncachedRequest,
    ::testing::Values(TUncachedCase{"Query", "GET", "/api/v1/jobs?page=2&q=a%20b+c", "/jobs", "page=2&q=a%20b+c", ""},
                      TUncachedCase{"TrailingSlash", "GET", "/api/v1/jobs/", "/jobs/", "", ""},
                      TUncachedCase{"SubPath", "GET", "/api/v1/jobs/abc", "/jobs/abc", "", ""},
                      TUncachedCase{"OtherCase", "GET", "/api/v1/Jobs", "/Jobs", "", ""},
                      TUncachedCase{"Post", "POST", "/api/v1/jobs", "/jobs", "", R"({"q":"nurse"})"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TUnusableCase {
  const char* Name;
  int Status;
  const char* Body;
  const char* ContentType;
};

void PrintTo(const TUnusableCase& Case, std::ostream* Out) { *Out << Case.Name; }

class UnusableAnswer : public ContentProxy, public ::testing::WithParamInterface<TUnusableCase> {};

TEST_P(UnusableAnswer, GivesTheCachedCopyOrTheOfflineAnswer) {
  const TUnusableCase& Case = GetParam();
  const std::string Cached = Fill("/home");
  // The third argument gives the content type of the scripted answer.
  Service_->Script("GET", "/home", Answer(Case.Status, Case.Body, Case.ContentType));

  const THttpAnswer FromCache = Get(Port(), "/api/v1/home");
  EXPECT_EQ(FromCache.Status, 200);
  EXPECT_EQ(FromCache.Body, Cached);
  EXPECT_EQ(Stored("cache_home"), Cached);

  // Same answer for a request that may not use the cache.
  const THttpAnswer Offline = Get(Port(), "/api/v1/home?lang=en");
  EXPECT_EQ(Offline.Status, 503);
  EXPECT_EQ(Offline.Body, OfflineAnswer);
  EXPECT_EQ(Offline.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Offline.Header("Cache-Control"), "no-cache");
}

// Unusable means HTML of any status, an empty body, a body of only blanks, JSON null, or plain
// text. Compare JsonAnswer, where any JSON body is passed through.
INSTANTIATE_TEST_SUITE_P(Home, UnusableAnswer,
                         ::testing::Values(TUnusableCase{"HtmlError", 503, "<html>Down</html>", "text/html"},
                                           TUnusableCase{"HtmlSuccess", 200, "<!doctype html><p>hi</p>", "text/html"},
                                           TUnusableCase{"Empty", 200, "", "application/json"},
                                           TUnusableCase{"OnlyBlanks", 200, " \r\n\t ", "application/json"},
                                           TUnusableCase{"JsonNull", 200, "null", "application/json"},
                                           TUnusableCase{"PlainText", 404, "Not Found", "text/plain"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TPassThroughCase {
  const char* Name;
  int Status;
  const char* Body;
};

void PrintTo(const TPassThroughCase& Case, std::ostream* Out) { *Out << Case.Name; }

class JsonAnswer : public ContentProxy, public ::testing::WithParamInterface<TPassThroughCase> {};

TEST_P(JsonAnswer, IsPassedThroughWithItsStatusLeavingCacheAndSessionAlone) {
  const TPassThroughCase& Case = GetParam();
  // Signing in first shows that a 403 or 500 from the service leaves the session alone. Only a
  // JSON 401 signs the user out, as the next test shows.
  ASSERT_EQ(SignInThroughLogin(*Service_, Port(), "tok-j", R"({"id":4})"), 200);
  const std::string Cached = Fill("/home");
  // A JSON answer of any status must not overwrite the stored copy, not even the 201.
  Service_->Script("GET", "/home", Answer(Case.Status, Case.Body));

  const THttpAnswer Got = Get(Port(), "/api/v1/home");

  EXPECT_EQ(Got.Status, Case.Status);
  EXPECT_EQ(Got.Body, Case.Body);
  EXPECT_EQ(Stored("cache_home"), Cached);
  EXPECT_EQ(Stored("auth_token"), "tok-j");
}

// A top-level array is passed through here, while the sign-in routes turn the same kind of body
// into a 502.
INSTANTIATE_TEST_SUITE_P(Home, JsonAnswer,
                         ::testing::Values(TPassThroughCase{"NotFound", 404, R"({"error":"Not found."})"},
                                           TPassThroughCase{"ServerError", 500, R"({"error":"Server error."})"},
                                           TPassThroughCase{"Unavailable", 503, R"({"maintenance":true})"},
                                           TPassThroughCase{"Forbidden", 403, R"(["forbidden"])"},
                                           TPassThroughCase{"Created", 201, R"({"created":true})"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ContentProxy, RejectedTokenInAJsonAnswerSignsTheUserOut) {
  ASSERT_EQ(SignInThroughLogin(*Service_, Port(), "tok-r", R"({"id":5})"), 200);

  // An HTML 401 is no answer from the service's API: it changes nothing.
  Service_->Script("GET", "/jobs/9", Answer(401, "<html>401 Authorization Required</html>", "text/html"));
  const THttpAnswer Html = Get(Port(), "/api/v1/jobs/9");
  EXPECT_EQ(Html.Status, 503);
  EXPECT_EQ(Html.Body, OfflineAnswer);
  EXPECT_EQ(Stored("auth_token"), "tok-r");

  Service_->Script("GET", "/jobs/9", Answer(401, R"({"message":"Unauthenticated."})"));
  const THttpAnswer Rejected = Get(Port(), "/api/v1/jobs/9");
  EXPECT_EQ(Rejected.Status, 401);
  EXPECT_EQ(Rejected.Body, R"({"message":"Unauthenticated."})");
  // The rejected request carried the token, and only after this answer are both stored keys
  // cleared.
  EXPECT_EQ(Service_->Requests().back().Header("Authorization"), "Bearer tok-r");
  EXPECT_EQ(Stored("auth_token"), std::nullopt);
  EXPECT_EQ(Stored("user_json"), std::nullopt);
  const json Session = SessionOf(Port());
  EXPECT_EQ(Session["authenticated"], false);
  EXPECT_EQ(Session["user"], nullptr);
}

TEST_F(ContentProxy, SendsTheBearerTokenOnlyWhileSignedIn) {
  Service_->Script("GET", "/community", Answer(200, R"({"posts":[]})"));

  ASSERT_EQ(Get(Port(), "/api/v1/community").Status, 200);
  ASSERT_EQ(SignInThroughLogin(*Service_, Port(), " tok-c ", R"({"id":6})"), 200);
  ASSERT_EQ(Get(Port(), "/api/v1/community").Status, 200);

  const std::vector<TRecordedRequest> Requests = Service_->Requests();
  // The three requests are the first fetch, the login from SignInThroughLogin and the second
  // fetch, so index 2 is the fetch made while signed in. The padded token " tok-c " appears
  // trimmed in the header.
  ASSERT_EQ(Requests.size(), 3u);
  EXPECT_EQ(Requests[0].Header("Authorization"), std::nullopt);
  EXPECT_EQ(Requests[2].Header("Authorization"), "Bearer tok-c");
}

struct TMethodCase {
  const char* Method;
  const char* Target;
  const char* RemotePath;
  const char* Body;
};

void PrintTo(const TMethodCase& Case, std::ostream* Out) { *Out << Case.Method << " " << Case.Target; }

class ForwardedRequest : public ContentProxy, public ::testing::WithParamInterface<TMethodCase> {};

TEST_P(ForwardedRequest, KeepsItsMethodAndBody) {
  const TMethodCase& Case = GetParam();
  // Signs in with an empty user text, because only the token matters for forwarding.
  ASSERT_EQ(SignInThroughLogin(*Service_, Port(), "tok-m", ""), 200);
  Service_->ClearRequests();
  Service_->Script(Case.Method, Case.RemotePath, Answer(201, R"({"id":12})"));

  const THttpAnswer Got = Send(Port(), TRequestSpec{Case.Method, Case.Target, Case.Body, {}, true});

  EXPECT_EQ(Got.Status, 201);
  EXPECT_EQ(Got.Body, R"({"id":12})");
  const std::vector<TRecordedRequest> Requests = Service_->Requests();
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Method, Case.Method);
  EXPECT_EQ(Requests[0].Path, Case.RemotePath);
  EXPECT_EQ(Requests[0].Body, Case.Body);
  EXPECT_EQ(Requests[0].Header("Authorization"), "Bearer tok-m");
  // Content-Type is expected only when a body is sent. The DELETE case sends none.
  if (*Case.Body != '\0') {
    EXPECT_EQ(Requests[0].Header("Content-Type"), "application/json");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Community, ForwardedRequest,
    ::testing::Values(TMethodCase{"POST", "/api/v1/community", "/community", "{\"title\":\"Hello\",\"body\":\"a\\nb \xc3\xa4\"}"},
                      TMethodCase{"PUT", "/api/v1/community/5", "/community/5", R"({"title":"Edited"})"},
                      TMethodCase{"DELETE", "/api/v1/community/5", "/community/5", ""}));

TEST_F(ContentProxy, HeadIsAnsweredAtOnceWithTheServicesStatus) {
  // A status of 203 shows that the service's own status comes back, rather than a default 200.
  Service_->Script("HEAD", "/jobs", Answer(203, R"({"jobs":[]})"));
  const auto Start = std::chrono::steady_clock::now();
  const THttpAnswer Got = Send(Port(), TRequestSpec{"HEAD", "/api/v1/jobs", "", {}, true});
  // A HEAD answer has no body to wait for, so it must come back within a second.
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(1));
  EXPECT_EQ(Got.Status, 203);
  EXPECT_EQ(Got.Body, "");
  const std::vector<TRecordedRequest> Requests = Service_->Requests();
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Method, "HEAD");
}

// only-if-cached asks the store alone: the service is never reached, whatever it would say.
TEST(ContentProxyOnlyIfCached, AnswersFromTheStoreAtOnceWithTheCopysAgeOr504) {
  TFakeService Service;
  // A process of its own, and the test expects no stored jobs copy at the start.
  TVelmoraProcess Velmora(AgainstService(Service.ApiBase()));
  const std::uint16_t Port = Velmora.Port();
  // Each call sends the given Cache-Control value. By default the value is only-if-cached.
  auto AskStore = [&](const std::string& Target, const char* Directives = "only-if-cached") {
    return Send(Port, TRequestSpec{"GET", Target, "", {{"Cache-Control", Directives}}, true});
  };

  const THttpAnswer None = AskStore("/api/v1/jobs");
  // With no copy, the answer is 504 with OfflineAnswer, and the service is not asked.
  EXPECT_EQ(None.Status, 504);
  EXPECT_EQ(None.Body, OfflineAnswer);
  EXPECT_TRUE(Service.Requests().empty());

  Service.Script("GET", "/jobs", Answer(200, R"({"jobs":[1]})"));
  ASSERT_EQ(Get(Port, "/api/v1/jobs").Status, 200);
  Service.ClearRequests();
  Service.Script("GET", "/jobs", Answer(200, R"({"jobs":[2]})"));
  // The directive is still found within a list and in mixed case. The [2] answer scripted just
  // before is never fetched, so the body must be the stored [1].
  const THttpAnswer Copy = AskStore("/api/v1/jobs", "max-age=0, Only-If-Cached");
  EXPECT_EQ(Copy.Status, 200);
  EXPECT_EQ(Copy.Body, R"({"jobs":[1]})");
  EXPECT_EQ(Copy.Header("X-Vlm-Cache"), "stored");
  EXPECT_TRUE(Copy.Header("Age").has_value());
  EXPECT_TRUE(Service.Requests().empty());

  // A copy kept before the time of storing was recorded: still marked, but of no known age.
  sqlite3* Db = nullptr;
  // Writes cache_blog directly, with no time of storing kept beside it.
  ASSERT_EQ(sqlite3_open((Velmora.AppDir() + "data/velmora.sqlite3").c_str(), &Db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(Db, R"(INSERT OR REPLACE INTO kv_store(k, v) VALUES('cache_blog', '{"posts":[]}');)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(Db);
  const THttpAnswer Old = AskStore("/api/v1/blog");
  EXPECT_EQ(Old.Status, 200);
  EXPECT_EQ(Old.Body, R"({"posts":[]})");
  EXPECT_EQ(Old.Header("X-Vlm-Cache"), "stored");
  EXPECT_EQ(Old.Header("Age"), std::nullopt);

  // Only the six pages are kept, so anything else goes to the service as before.
  Service.Script("GET", "/jobs", Answer(200, R"({"jobs":[3]})"));
  // The query makes the request uncached, so it goes to the service despite only-if-cached. It is
  // the only request since the clear above.
  EXPECT_EQ(AskStore("/api/v1/jobs?page=2").Body, R"({"jobs":[3]})");
  EXPECT_EQ(Service.Requests().size(), 1u);
}

TEST_F(ContentProxy, ASavedJobsDetailIsKeptAndServedWhenTheServiceFailsUntilTheJobIsUnsaved) {
  const std::string Detail = R"({"job":{"slug":"kept-9","description":"All of it"}})";
  // Toggling an unsaved slug saves it. The detail is kept only for saved slugs, under "cache_job:"
  // followed by the slug, so the not-saved fetch leaves no entry.
  ASSERT_EQ(Post(Port(), "/api/saved-jobs/toggle", R"({"slug":"kept-9","title":"Kept"})").Body,
            R"({"ok":true,"saved":true})");
  Service_->Script("GET", "/jobs/kept-9", Answer(200, Detail));
  Service_->Script("GET", "/jobs/not-saved", Answer(200, R"({"job":{}})"));
  ASSERT_EQ(Get(Port(), "/api/v1/jobs/kept-9").Body, Detail);
  ASSERT_EQ(Get(Port(), "/api/v1/jobs/not-saved").Status, 200);
  EXPECT_EQ(Stored("cache_job:kept-9"), Detail);
  EXPECT_EQ(Stored("cache_job:not-saved"), std::nullopt);

  // An HTML 502 is unusable, so the saved detail is served from the store with the marker and an
  // Age.
  Service_->Script("GET", "/jobs/kept-9", Answer(502, "<html>Bad gateway</html>", "text/html"));
  const THttpAnswer Offline = Get(Port(), "/api/v1/jobs/kept-9");
  EXPECT_EQ(Offline.Status, 200);
  EXPECT_EQ(Offline.Body, Detail);
  EXPECT_EQ(Offline.Header("X-Vlm-Cache"), "stored");
  EXPECT_TRUE(Offline.Header("Age").has_value());
  const THttpAnswer Asked =
      Send(Port(), TRequestSpec{"GET", "/api/v1/jobs/kept-9", "", {{"Cache-Control", "only-if-cached"}}, true});
  EXPECT_EQ(Asked.Body, Detail);

  // The second toggle unsaves the job and removes both its copy and its time entry. With the 502
  // still scripted, the same request now gets a 503.
  ASSERT_EQ(Post(Port(), "/api/saved-jobs/toggle", R"({"slug":"kept-9"})").Body, R"({"ok":true,"saved":false})");
  EXPECT_EQ(Stored("cache_job:kept-9"), std::nullopt);
  EXPECT_EQ(Stored("cache_job_at:kept-9"), std::nullopt);
  EXPECT_EQ(Get(Port(), "/api/v1/jobs/kept-9").Status, 503);
}

// Losing the network after a session: the six pages, the saved jobs and the notes stay.
TEST(ContentProxyOffline, ServesTheCachedPagesAfterSignOutWithoutTheService) {
  // A process of its own, so stopping the service leaves the suite's shared one running.
  TFakeService Service;
  TVelmoraOptions Options;
  Options.Env = {{"VLM_API_BASE", Service.ApiBase()}};
  TVelmoraProcess Velmora(Options);
  const std::uint16_t Port = Velmora.Port();
  ASSERT_EQ(SignInThroughLogin(Service, Port, "tok-o", R"({"id":7})"), 200);
  // Fetches the six pages while signed in, so each gets a stored copy with a distinct body.
  const std::vector<std::string> Pages = {"/home", "/jobs", "/blog", "/community", "/scam-alerts", "/courses"};
  std::vector<std::string> Bodies;
  for (const std::string& Page : Pages) {
    Bodies.push_back(FreshBody(Page));
    Service.Script("GET", Page, Answer(200, Bodies.back()));
    ASSERT_EQ(Get(Port, "/api/v1" + Page).Status, 200);
  }
  // A saved job, an offline note and then sign-out, all before the service stops.
  ASSERT_EQ(Post(Port, "/api/saved-jobs/toggle", R"({"slug":"nurse-1","title":"Nurse"})").Status, 200);
  ASSERT_EQ(Post(Port, "/api/offline-notes", R"({"title":"Call back"})").Status, 200);
  ASSERT_EQ(Post(Port, "/api/auth/logout", "").Status, 200);
  Service.Stop();

  // Every page copy survives sign-out and is served without the service.
  for (std::size_t I = 0; I < Pages.size(); ++I) {
    const THttpAnswer Got = Get(Port, "/api/v1" + Pages[I]);
    EXPECT_EQ(Got.Status, 200) << Pages[I];
    EXPECT_EQ(Got.Body, Bodies[I]) << Pages[I];
  }
  // The nurse-1 detail was saved but never fetched, so it has no copy. The query page is never
  // cached. Both therefore give the offline answer.
  for (const char* Target : {"/api/v1/jobs?page=2", "/api/v1/jobs/nurse-1"}) {
    const THttpAnswer Got = Get(Port, Target);
    EXPECT_EQ(Got.Status, 503) << Target;
    EXPECT_EQ(Got.Body, OfflineAnswer) << Target;
  }
  // Saved jobs and notes still appear in the session while signed out.
  const json Session = SessionOf(Port);
  EXPECT_EQ(Session["authenticated"], false);
  ASSERT_EQ(Session["saved_jobs"].size(), 1u);
  EXPECT_EQ(Session["saved_jobs"][0]["slug"], "nurse-1");
  ASSERT_EQ(Session["offline_notes"].size(), 1u);
  EXPECT_EQ(Session["offline_notes"][0]["title"], "Call back");
}

} // namespace
} // namespace NVelmora::NTest
