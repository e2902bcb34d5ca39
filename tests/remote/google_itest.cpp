/*
 * Runs the program against a fake service and a fake browser opener to test its Google sign-in
 * routes. google-start must answer JSON carrying the sign-in URL and launch the opener with that
 * URL, leaving no child process behind. google-callback must trim the token, confirm it through
 * the service's /me, store it and answer a success page, or keep the earlier session and answer a
 * failure page. Expected pages are built by GoogleSuccessPage and GoogleFailurePage. Tests on the
 * GoogleSignIn fixture share one engine, so each one signs in as it needs.
 */
#include "tests/remote/google_pages.h"
#include "tests/support/fake_service.h"
#include "tests/support/http_client.h"
#include "tests/support/processes.h"
#include "tests/support/remote_harness.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>

namespace NVelmora::NTest {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* KeptUser = R"({"id":1,"name":"Keep"})";

std::string CallbackPart(std::uint16_t Port) {
  return "/auth/google?native_callback=http%3A%2F%2F127.0.0.1%3A" + std::to_string(Port) +
         "%2Fapi%2Fauth%2Fgoogle-callback";
}

// One engine, one fake service and one fake browser opener for the whole suite.
class GoogleSignIn : public TServiceSuite {
protected:
  static void SetUpTestSuite() {
    Opener_ = std::make_unique<TFakeOpener>();
    // The engine starts with PATH pointing at the fake opener, so its browser launch runs the fake
    // instead of a real browser.
    StartSuite({{"PATH", Opener_->SearchPath()}});
  }
  static void TearDownTestSuite() {
    // The engine is stopped before the opener it was started with is destroyed.
    TServiceSuite::TearDownTestSuite();
    Opener_.reset();
  }
  // Joins the fake service's address with this engine's callback part: the URL the start route is
  // expected to report and open.
  static std::string StartUrl() {
    return "http://127.0.0.1:" + std::to_string(Service_->Port()) + CallbackPart(Port());
  }

  static inline std::unique_ptr<TFakeOpener> Opener_;
};

TEST_F(GoogleSignIn, StartOpensTheStartUrlInTheBrowserAndLeavesNoZombie) {
  const THttpAnswer Started = Get(Port(), "/api/auth/google-start");

  EXPECT_EQ(Started.Status, 200);
  EXPECT_EQ(Started.Body, R"({"ok":true,"url":")" + StartUrl() + R"("})");
  EXPECT_EQ(Started.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Opener_->AwaitRun(), std::vector<std::string>{StartUrl()});
  EXPECT_TRUE(Service_->Requests().empty());
  // The launched opener must be reaped within five seconds; an unreaped child would stay as a
  // zombie of the program.
  EXPECT_TRUE(WaitUntil([] { return CountChildren(Velmora_->Pid(), EChildren::Unreaped) == 0; }, 5s));
}

// The browser is started before the answer goes out, so once the answer is in, whatever
// the start left behind is there to see.
TEST_F(GoogleSignIn, StartAnswersAsUsualWhenTheBrowserCannotRunAndLeavesNothingBehind) {
  // The opener cannot run for this request only. It is made runnable again before the first ASSERT
  // below, so an early return cannot leave it off for later tests.
  Opener_->SetRunnable(false);
  const THttpAnswer Started = Get(Port(), "/api/auth/google-start");
  const bool Settled = WaitUntil([] { return CountChildren(Velmora_->Pid(), EChildren::Running) == 0; }, 10s);
  const int Zombies = CountChildren(Velmora_->Pid(), EChildren::Unreaped);
  Opener_->SetRunnable(true);

  EXPECT_EQ(Started.Status, 200);
  EXPECT_EQ(Started.Body, R"({"ok":true,"url":")" + StartUrl() + R"("})");
  EXPECT_EQ(Started.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_TRUE(Settled) << "a child of the program is still running";
  EXPECT_EQ(Zombies, 0);
  // A zero wait only checks for a run already recorded.
  EXPECT_EQ(Opener_->AwaitRun(0ms), std::nullopt) << "the browser ran though it could not";
  EXPECT_TRUE(Service_->Requests().empty());
  EXPECT_EQ(SessionOf(Port())["authenticated"], false);
  // Nothing of the failure stays with the program: the next start opens the browser.
  ASSERT_EQ(Get(Port(), "/api/auth/google-start").Status, 200);
  EXPECT_EQ(Opener_->AwaitRun(), std::vector<std::string>{StartUrl()});
}

TEST(GoogleStart, EscapesOnlyQuotesBackslashesAndControlsInTheUrl) {
  TFakeOpener Opener;
  TVelmoraOptions Options;
  // The base holds a quote, a backslash, a tab and a non-ASCII character, and ends in "/API/v1/".
  // The expected URL drops that tail.
  Options.Env = {{"VLM_API_BASE", "https://h.example/a\"b\\c\td/\u00e9/API/v1/"}, {"PATH", Opener.SearchPath()}};
  TVelmoraProcess Velmora(Options);
  const std::string Url = "https://h.example/a\"b\\c\td/\u00e9" + CallbackPart(Velmora.Port());

  const THttpAnswer Started = Get(Velmora.Port(), "/api/auth/google-start");

  EXPECT_EQ(Started.Status, 200);
  // In the JSON body only the quote, backslash and tab appear escaped; the non-ASCII character is
  // written raw. The opener receives the URL unescaped.
  EXPECT_EQ(Started.Body, R"({"ok":true,"url":"https://h.example/a\"b\\c\td/é)" + CallbackPart(Velmora.Port()) +
                              R"("})");
  EXPECT_EQ(Opener.AwaitRun(), std::vector<std::string>{Url});
}

TEST(GoogleStart, WithoutAnApiBaseOpensThePublicSite) {
  TFakeOpener Opener;
  TVelmoraOptions Options;
  // nullopt removes VLM_API_BASE from the program's environment, so the built-in public address is
  // used.
  Options.Env = {{"VLM_API_BASE", std::nullopt}, {"PATH", Opener.SearchPath()}};
  TVelmoraProcess Velmora(Options);
  const std::string Url = "https://velmora.app" + CallbackPart(Velmora.Port());

  EXPECT_EQ(Get(Velmora.Port(), "/api/auth/google-start").Body, R"({"ok":true,"url":")" + Url + R"("})");
  EXPECT_EQ(Opener.AwaitRun(), std::vector<std::string>{Url});
}

struct TCallbackFailureCase {
  const char* Name;
  const char* Query;
  std::optional<TScriptedAnswer> Me;  // none: /me must not be asked
};

// Lets gtest show the case name instead of the struct's raw bytes.
void PrintTo(const TCallbackFailureCase& Case, std::ostream* Out) { *Out << Case.Name; }

class GoogleCallbackFailure : public GoogleSignIn, public ::testing::WithParamInterface<TCallbackFailureCase> {};

TEST_P(GoogleCallbackFailure, AnswersTheFailurePageAndKeepsTheSession) {
  const TCallbackFailureCase& Case = GetParam();
  // Signing in first gives a session whose token and user the failure must leave untouched.
  ASSERT_EQ(SignInThroughLogin(*Service_, Port(), "tok-keep", KeptUser), 200);
  Service_->ClearRequests();
  // Where /me must not be asked, it would accept: a stray call shows as a sign-in.
  Service_->Script("GET", "/me", Case.Me.value_or(Answer(200, R"({"user":{"id":66}})")));

  const THttpAnswer Page = Get(Port(), std::string("/api/auth/google-callback") + Case.Query);

  EXPECT_EQ(Page.Status, 400);
  EXPECT_EQ(Page.Body, GoogleFailurePage());
  EXPECT_EQ(Page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(Page.Header("Cache-Control"), std::nullopt);
  const std::vector<TRecordedRequest> Requests = Service_->Requests();
  if (Case.Me) {
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].Method, "GET");
    EXPECT_EQ(Requests[0].Path, "/me");
    EXPECT_EQ(Requests[0].Header("Authorization"), "Bearer tok-offered");
  } else {
    EXPECT_TRUE(Requests.empty());
  }
  EXPECT_EQ(Stored("auth_token"), "tok-keep");
  ASSERT_TRUE(Stored("user_json"));
  EXPECT_EQ(json::parse(*Stored("user_json")), json::parse(KeptUser));
}

// The first six cases offer no usable token: missing, empty, blank or containing a line break.
// These fail without asking /me. The rest offer tok-offered, and /me answers something other than
// a 200 JSON object, including 201, an array and an HTML page. These fail after exactly one call.
INSTANTIATE_TEST_SUITE_P(
    Google, GoogleCallbackFailure,
    ::testing::Values(
        TCallbackFailureCase{"NoQuery", "", std::nullopt},
        TCallbackFailureCase{"OtherParameter", "?tok=tok-offered", std::nullopt},
        TCallbackFailureCase{"EmptyToken", "?token=", std::nullopt},
        TCallbackFailureCase{"BlankToken", "?token=%20", std::nullopt},
        TCallbackFailureCase{"BlanksAndTab", "?token=+%09+", std::nullopt},
        TCallbackFailureCase{"LineBreakInToken", "?token=tok%0D%0AX-Injected:%201", std::nullopt},
        TCallbackFailureCase{"Rejected", "?token=tok-offered", Answer(401, R"({"error":"Unauthenticated."})")},
        TCallbackFailureCase{"ServerError", "?token=tok-offered", Answer(500, R"({"user":{"id":2}})")},
        TCallbackFailureCase{"CreatedIsNotOk", "?token=tok-offered", Answer(201, R"({"user":{"id":2}})")},
        TCallbackFailureCase{"ArrayBody", "?token=tok-offered", Answer(200, R"([{"user":{"id":2}}])")},
        TCallbackFailureCase{"BrokenJson", "?token=tok-offered", Answer(200, R"({"user":{"id":2})")},
        TCallbackFailureCase{"HtmlBody", "?token=tok-offered", Answer(200, "<html>Welcome</html>", "text/html")}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(GoogleSignIn, ConfirmedTokenSignsInAndAnswersTheSuccessPage) {
  Service_->Script("GET", "/me", Answer(200, R"({"user":{"id":9,"name":"Gia"},"plan":"free"})"));

  // The token arrives as "%20tok-g%09" and must be sent and stored as "tok-g"; the extra state
  // parameter is ignored.
  const THttpAnswer Page = Get(Port(), "/api/auth/google-callback?state=x&token=%20tok-g%09");

  EXPECT_EQ(Page.Status, 200);
  EXPECT_EQ(Page.Body, GoogleSuccessPage());
  EXPECT_EQ(Page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(Page.Header("Connection"), "close");
  EXPECT_EQ(Page.Header("Cache-Control"), std::nullopt);
  ASSERT_EQ(Service_->Requests().size(), 1u);
  EXPECT_EQ(Service_->Requests()[0].Header("Authorization"), "Bearer tok-g");
  EXPECT_EQ(Stored("auth_token"), "tok-g");
  const json Session = SessionOf(Port());
  EXPECT_EQ(Session["authenticated"], true);
  EXPECT_EQ(Session["user"], json::parse(R"({"id":9,"name":"Gia"})"));
}

class GoogleCallbackWithoutUser : public GoogleSignIn, public ::testing::WithParamInterface<const char*> {};

// /me answers 200 but without a user object: the new token is still stored, while the user from
// the earlier sign-in stays in the session.
TEST_P(GoogleCallbackWithoutUser, StoresTheTokenAndKeepsTheEarlierUser) {
  ASSERT_EQ(SignInThroughLogin(*Service_, Port(), "tok-old", KeptUser), 200);
  Service_->Script("GET", "/me", Answer(200, GetParam()));

  const THttpAnswer Page = Get(Port(), "/api/auth/google-callback?token=tok-new");

  EXPECT_EQ(Page.Status, 200);
  EXPECT_EQ(Page.Body, GoogleSuccessPage());
  EXPECT_EQ(Stored("auth_token"), "tok-new");
  EXPECT_EQ(SessionOf(Port())["user"], json::parse(KeptUser));
}

// The bodies lack a usable user: no user key, null, an array and a string.
INSTANTIATE_TEST_SUITE_P(Google, GoogleCallbackWithoutUser,
                         ::testing::Values(R"({"id":5})", R"({"user":null})", R"({"user":["Gia"]})",
                                           R"({"user":"Gia"})"));

} // namespace
} // namespace NVelmora::NTest
