#include "platform/process.h"
#include "tests/support/fake_service.h"
#include "tests/support/http_client.h"
#include "tests/support/velmora_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

// curl run as the unprivileged user 65534; gives the status and the body it printed.
std::string AsNobody(std::uint16_t Port, const std::string& Target, const std::string& Body = "") {
  std::vector<std::string> Args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                   "/usr/bin/curl", "-s", "-w", " %{http_code}"};
  if (!Body.empty()) {
    Args.insert(Args.end(), {"-H", "Content-Type: application/json", "--data", Body});
  }
  Args.push_back("http://127.0.0.1:" + std::to_string(Port) + Target);
  return RunCaptured("/usr/bin/setpriv", Args).Output;
}

TEST(PeerUser, AnotherLocalUserGets403OnEveryRouteAndNothingRunsForIt) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can run a client as another user";
  }
  TFakeService Service;
  Service.Script("GET", "/jobs", Answer(200, R"({"jobs":[]})"));
  TVelmoraProcess Velmora(AgainstService(Service.ApiBase()));
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();

  const std::string Forbidden = R"({"ok":false,"error":"Forbidden."} 403)";
  EXPECT_EQ(AsNobody(Velmora.Port(), "/api/health"), Forbidden);
  EXPECT_EQ(AsNobody(Velmora.Port(), "/api/session"), Forbidden);
  EXPECT_EQ(AsNobody(Velmora.Port(), "/api/offline-notes", R"({"title":"from another user"})"), Forbidden);
  EXPECT_EQ(AsNobody(Velmora.Port(), "/api/v1/jobs"), Forbidden);
  EXPECT_TRUE(Service.Requests().empty()) << "the service was reached for another user";

  EXPECT_EQ(Get(Velmora.Port(), "/api/health").Status, 200);
  EXPECT_EQ(Get(Velmora.Port(), "/api/v1/jobs").Status, 200);
  EXPECT_EQ(Get(Velmora.Port(), "/api/session").Body.find("from another user"), std::string::npos);
}

} // namespace
} // namespace NVelmora::NTest
