#include "tests/support/fake_service.h"
#include "tests/support/http_client.h"
#include "tests/support/remote_harness.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <ostream>

namespace NVelmora::NTest {
namespace {

using nlohmann::json;

// A route that sends the stored token and forgets the session when the service refuses it.
struct TRefusalCase {
  const char* Name;
  const char* Target;      // the local request
  const char* RemotePath;  // what it asks of the service
  int Status;              // of the local answer to the refused request
  std::optional<bool> Authenticated;  // that answer's "authenticated", where it has one
};

void PrintTo(const TRefusalCase& Case, std::ostream* Out) { *Out << Case.Name; }

class OlderTokenRefused : public TServiceSuite, public ::testing::WithParamInterface<TRefusalCase> {
protected:
  static void SetUpTestSuite() { StartSuite(); }
};

// The service refuses the old token while a sign-in stores a new one: only the session
// whose token was refused may be forgotten.
TEST_P(OlderTokenRefused, LeavesANewerSignInAlone) {
  const TRefusalCase& Case = GetParam();
  ASSERT_EQ(SignInThroughLogin(*Service_, Port(), "tok-old", R"({"id":1})"), 200);
  Service_->Script("GET", Case.RemotePath, Answer(401, R"({"message":"Unauthenticated."})"));
  Service_->Hold("GET", Case.RemotePath);
  Service_->ClearRequests();

  std::future<THttpAnswer> Refused = std::async(std::launch::async, [&] { return Get(Port(), Case.Target); });
  ASSERT_TRUE(Service_->AwaitHeld()) << "the request never reached the service";
  ASSERT_EQ(Service_->Requests().size(), 1u);
  EXPECT_EQ(Service_->Requests()[0].Header("Authorization"), "Bearer tok-old");
  // Signed in again while the service is still judging the old token.
  ASSERT_EQ(SignInThroughLogin(*Service_, Port(), "tok-new", R"({"id":2})"), 200);
  Service_->Release("GET", Case.RemotePath);

  const THttpAnswer Answer = Refused.get();
  EXPECT_EQ(Answer.Status, Case.Status);
  if (Case.Authenticated) {
    EXPECT_EQ(json::parse(Answer.Body)["authenticated"], *Case.Authenticated);
  }
  EXPECT_EQ(Stored("auth_token"), "tok-new");
  EXPECT_EQ(SessionOf(Port())["user"], json::parse(R"({"id":2})"));
}

INSTANTIATE_TEST_SUITE_P(
    Remote, OlderTokenRefused,
    ::testing::Values(TRefusalCase{"SessionRefresh", "/api/session?refresh=1", "/me", 200, false},
                      TRefusalCase{"ContentProxy", "/api/v1/jobs/7", "/jobs/7", 401, std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace NVelmora::NTest
