/*
 * Tests for the fake service: that a held request stays unanswered until Release or the end of the
 * service and then gets the script current at that moment, and that scripting by contract route
 * accepts only the statuses and slugs the contract allows.
 */
#include "tests/support/fake_service.h"
#include "tests/support/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

// What a held request gets is scripted after it arrived: an answer scripted on arrival
// would show that it was never held.
TEST(FakeServiceHold, KeepsTheRequestUnansweredUntilReleased) {
  TFakeService Service;
  Service.Script("GET", "/me", Answer(200, R"({"when":"arrived"})"));
  Service.Hold("GET", "/me");
  // With 0ms the predicate is checked once, and no request has come yet.
  EXPECT_FALSE(Service.AwaitHeld(1, 0ms)) << "held before anything came";

  // Runs on its own thread because Get blocks until the held request is answered.
  std::future<THttpAnswer> Held = std::async(std::launch::async, [&] { return Get(Service.Port(), "/api/v1/me"); });
  ASSERT_TRUE(Service.AwaitHeld());
  // The request is recorded on arrival, while it is still held.
  ASSERT_EQ(Service.Requests().size(), 1u);
  EXPECT_EQ(Service.Requests()[0].Path, "/me");
  // Another route is not held.
  EXPECT_EQ(Get(Service.Port(), "/api/v1/jobs").Status, 404);

  // Scripted while the request waits; the answer is looked up after the wait, so the released
  // request must carry this body.
  Service.Script("GET", "/me", Answer(200, R"({"when":"released"})"));
  Service.Release("GET", "/me");
  const THttpAnswer Answered = Held.get();
  EXPECT_EQ(Answered.Status, 200);
  EXPECT_EQ(Answered.Body, R"({"when":"released"})");
  // Release removed the route from Held, so a new request is answered at once.
  EXPECT_EQ(Get(Service.Port(), "/api/v1/me").Body, R"({"when":"released"})") << "no longer held";
}

TEST(FakeServiceHold, TheEndOfTheServiceAnswersWhatIsStillHeld) {
  // Held on the heap so the service can be destroyed while the request is still in flight.
  auto Service = std::make_unique<TFakeService>();
  Service->Script("POST", "/auth/login", Answer(200, R"({"token":"t"})"));
  Service->Hold("POST", "/auth/login");
  std::future<THttpAnswer> Held =
      std::async(std::launch::async, [Port = Service->Port()] { return Post(Port, "/api/v1/auth/login", "{}"); });
  ASSERT_TRUE(Service->AwaitHeld());

  // The destructor clears Held and wakes the handler, which then answers with the login script.
  Service.reset();
  // Bounded, so a handler that never wakes fails the test instead of hanging it.
  ASSERT_EQ(Held.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(Held.get().Body, R"({"token":"t"})");
}

// Taken says whether Script should accept the case; otherwise it must throw std::invalid_argument.
struct TContractScriptCase {
  const char* Name;
  NService::ERoute Route;
  int Status;
  const char* Slug;
  bool Taken;
};

// Gives gtest the case name for its messages.
void PrintTo(const TContractScriptCase& Case, std::ostream* Out) { *Out << Case.Name; }

class FakeServiceContractScript : public ::testing::TestWithParam<TContractScriptCase> {};

// Scripting a route by the contract's name refuses what the service never answers there.
TEST_P(FakeServiceContractScript, TakesOnlyWhatTheContractAllows) {
  const TContractScriptCase& Case = GetParam();
  TFakeService Service;
  if (!Case.Taken) {
    EXPECT_THROW(Service.Script(Case.Route, Answer(Case.Status, "{}"), Case.Slug), std::invalid_argument);
    return;
  }
  Service.Script(Case.Route, Answer(Case.Status, R"({"from":"script"})"), Case.Slug);
  const NService::TRouteContract& Route = NService::RouteContract(Case.Route);
  // The body "{}" gives every request a Content-Length, whatever the route's method.
  const THttpAnswer Got = Send(Service.Port(), {std::string(Route.Method), NService::SitePath(Route) + Case.Slug, "{}", {}, true});
  EXPECT_EQ(Got.Status, Case.Status);
  EXPECT_EQ(Got.Body, R"({"from":"script"})");
}

INSTANTIATE_TEST_SUITE_P(
    Support, FakeServiceContractScript,
    ::testing::Values(TContractScriptCase{"LoginSignedIn", NService::ERoute::Login, 200, "", true},
                      TContractScriptCase{"LoginRefused", NService::ERoute::Login, 401, "", true},
                      TContractScriptCase{"LoginNeverCreated", NService::ERoute::Login, 201, "", false},
                      TContractScriptCase{"MeNeverMissing", NService::ERoute::Me, 404, "", false},
                      TContractScriptCase{"JobBySlug", NService::ERoute::Job, 404, "gone", true},
                      TContractScriptCase{"JobWithoutSlug", NService::ERoute::Job, 200, "", false},
                      TContractScriptCase{"JobsWithSlug", NService::ERoute::Jobs, 200, "x", false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace NVelmora::NTest
