/*
 * Runs the engine against a fake service and checks that a jobs request passes through unchanged,
 * arrives at the path after the API root and carries the platform header.
 */
#include "tests/support/fake_service.h"
#include "tests/support/http_client.h"
#include "tests/support/velmora_process.h"

#include <gtest/gtest.h>

namespace NVelmora::NTest {
namespace {

TEST(FakeService, ServesContentThroughTheEngineAndRecordsTheRequest) {
  TFakeService Service;
  Service.Script("GET", "/jobs", {200, R"([{"slug":"a"}])"});
  TVelmoraProcess Velmora(AgainstService(Service.ApiBase()));
  const THttpAnswer Answer = Get(Velmora.Port(), "/api/v1/jobs");
  EXPECT_EQ(Answer.Status, 200);
  EXPECT_EQ(Answer.Body, R"([{"slug":"a"}])");
  ASSERT_EQ(Service.Requests().size(), 1u);
  // The engine was asked for "/api/v1/jobs", and the fake records it as "/jobs".
  EXPECT_EQ(Service.Requests()[0].Path, "/jobs");
  EXPECT_EQ(Service.Requests()[0].Header("X-Vlm-Platform"), "linux");
}

} // namespace
} // namespace NVelmora::NTest
