#pragma once

#include "tests/support/environment.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace NVelmora::NTest {

// The engine's fixed answers, as the user sees them.
inline constexpr std::string_view OfflineAnswer =
    R"({"success":false,"offline":true,"message":"Velmora live server is offline right now. Your saved jobs and offline notes remain available."})";
inline constexpr std::string_view UnreachableAnswer =
    R"({"success":false,"offline":true,"message":"Unable to reach velmora.app. Check your internet connection."})";
inline constexpr std::string_view UnexpectedAnswer = R"({"success":false,"message":"Unexpected server response."})";
inline constexpr std::string_view SignedOutAnswer = R"({"success":true,"message":"Signed out cleanly."})";

// An API base on a 127.0.0.1 port that nothing listens on: every call to it is refused.
std::string UnreachableApiBase();

// The value stored under Key in the kv_store of the program in AppDir, read from its
// database file; nullopt when the key is absent.
std::optional<std::string> StoredValue(const std::string& AppDir, const std::string& Key);

// The parsed answer of GET /api/session.
nlohmann::json SessionOf(std::uint16_t Port);

// Signs the program in through POST /api/auth/login, the service answering 200 with the
// token and, unless UserJson is empty, the user object. Gives the local answer's status.
int SignInThroughLogin(TFakeService& Service, std::uint16_t Port, const std::string& Token,
                       const std::string& UserJson);

// A stand-in for xdg-open: a shell script named "xdg-open" in Dir() that records its
// arguments, one per line after their count. Put Dir() first on PATH.
class TFakeOpener {
public:
  TFakeOpener();
  const std::string& Dir() const { return Dir_.Path(); }
  // Waits (bounded) for the next run's record and consumes it; nullopt when none came.
  std::optional<std::vector<std::string>> AwaitRun(std::chrono::milliseconds Limit = std::chrono::seconds(10));
  // Takes away (or gives back) the script's permission to run.
  void SetRunnable(bool Runnable);
  // PATH with Dir() in front of the current one.
  std::string SearchPath() const;

private:
  TTempDir Dir_;
};

// One engine and one fake service shared by a whole suite; every test starts signed out with
// no recorded requests. A suite's SetUpTestSuite calls StartSuite.
class TServiceSuite : public ::testing::Test {
protected:
  // ExtraEnv goes into the program's environment beside VLM_API_BASE.
  static void StartSuite(TEnvChanges ExtraEnv = {});
  static void TearDownTestSuite();
  void SetUp() override;

  static std::uint16_t Port() { return Velmora_->Port(); }
  static std::optional<std::string> Stored(const std::string& Key) { return StoredValue(Velmora_->AppDir(), Key); }

  static inline std::unique_ptr<TFakeService> Service_;
  static inline std::unique_ptr<TVelmoraProcess> Velmora_;
};

} // namespace NVelmora::NTest
