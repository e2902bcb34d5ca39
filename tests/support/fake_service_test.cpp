#include "tests/support/fake_service.h"
#include "tests/support/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

// What a held request gets is scripted after it arrived: an answer scripted on arrival
// would show that it was never held.
TEST(FakeServiceHold, KeepsTheRequestUnansweredUntilReleased) {
  TFakeService Service;
  Service.Script("GET", "/me", Answer(200, R"({"when":"arrived"})"));
  Service.Hold("GET", "/me");
  EXPECT_FALSE(Service.AwaitHeld(1, 0ms)) << "held before anything came";

  std::future<THttpAnswer> Held = std::async(std::launch::async, [&] { return Get(Service.Port(), "/api/v1/me"); });
  ASSERT_TRUE(Service.AwaitHeld());
  ASSERT_EQ(Service.Requests().size(), 1u);
  EXPECT_EQ(Service.Requests()[0].Path, "/me");
  // Another route is not held.
  EXPECT_EQ(Get(Service.Port(), "/api/v1/jobs").Status, 404);

  Service.Script("GET", "/me", Answer(200, R"({"when":"released"})"));
  Service.Release("GET", "/me");
  const THttpAnswer Answered = Held.get();
  EXPECT_EQ(Answered.Status, 200);
  EXPECT_EQ(Answered.Body, R"({"when":"released"})");
  EXPECT_EQ(Get(Service.Port(), "/api/v1/me").Body, R"({"when":"released"})") << "no longer held";
}

TEST(FakeServiceHold, TheEndOfTheServiceAnswersWhatIsStillHeld) {
  auto Service = std::make_unique<TFakeService>();
  Service->Script("POST", "/auth/login", Answer(200, R"({"token":"t"})"));
  Service->Hold("POST", "/auth/login");
  std::future<THttpAnswer> Held =
      std::async(std::launch::async, [Port = Service->Port()] { return Post(Port, "/api/v1/auth/login", "{}"); });
  ASSERT_TRUE(Service->AwaitHeld());

  Service.reset();
  ASSERT_EQ(Held.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(Held.get().Body, R"({"token":"t"})");
}

} // namespace
} // namespace NVelmora::NTest
