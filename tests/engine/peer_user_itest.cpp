/*
 * Starts Velmora against a fake upstream service, then, running as root, requests four routes as
 * another local user. Each request must get the Forbidden body with status 403, the fake service
 * must record no request, and the note posted as the other user must not appear in the session.
 * Requests from the own user are still served afterwards.
 */
#include "tests/support/fake_service.h"
#include "tests/support/http_client.h"
#include "tests/support/other_user.h"
#include "tests/support/velmora_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {


TEST(PeerUser, AnotherLocalUserGets403OnEveryRouteAndNothingRunsForIt) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can run a client as another user";
  }
  TFakeService Service;
  Service.Script("GET", "/jobs", Answer(200, R"({"jobs":[]})"));
  TVelmoraProcess Velmora(AgainstService(Service.ApiBase()));
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();

  // Going by these expectations, CurlAsOtherUser returns the body, a space and the status.
  const std::string Forbidden = R"({"ok":false,"error":"Forbidden."} 403)";
  EXPECT_EQ(CurlAsOtherUser(Velmora.Port(), "/api/health"), Forbidden);
  EXPECT_EQ(CurlAsOtherUser(Velmora.Port(), "/api/session"), Forbidden);
  EXPECT_EQ(CurlAsOtherUser(Velmora.Port(), "/api/offline-notes", R"({"title":"from another user"})"), Forbidden);
  EXPECT_EQ(CurlAsOtherUser(Velmora.Port(), "/api/v1/jobs"), Forbidden);
  EXPECT_TRUE(Service.Requests().empty()) << "the service was reached for another user";

  EXPECT_EQ(Get(Velmora.Port(), "/api/health").Status, 200);
  EXPECT_EQ(Get(Velmora.Port(), "/api/v1/jobs").Status, 200);
  EXPECT_EQ(Get(Velmora.Port(), "/api/session").Body.find("from another user"), std::string::npos);
}

} // namespace
} // namespace NVelmora::NTest
