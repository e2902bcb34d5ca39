#include "shell/run_modes.h"
#include "tests/support/velmora_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class InformationRun : public ::testing::TestWithParam<std::vector<std::string>> {};

// --help and --version answer and end before the program touches anything: no data folder
// beside it, none in the user's data folder, no engine.
TEST_P(InformationRun, PrintsToStandardOutputAndExitsZeroLeavingNoDataFolder) {
  TTempDir Home;
  TVelmoraOptions Options;
  Options.Args = GetParam();
  Options.WaitForBanner = false;
  Options.Env = {{"HOME", Home.Path()}, {"XDG_DATA_HOME", std::nullopt}, {"VLM_HEADLESS", "1"}};
  TVelmoraProcess Velmora(Options);
  ASSERT_EQ(Velmora.WaitForExit(10s), 0) << Velmora.Stderr();
  const std::optional<std::string> Expected = InformationText(GetParam());
  ASSERT_TRUE(Expected.has_value());
  EXPECT_EQ(Velmora.Stdout(), *Expected);
  EXPECT_EQ(Velmora.Stderr(), "");
  EXPECT_FALSE(fs::exists(Velmora.AppDir() + "data"));
  EXPECT_TRUE(fs::is_empty(Home.Path()));
}

INSTANTIATE_TEST_SUITE_P(Shell, InformationRun,
                         ::testing::Values(std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"},
                                           std::vector<std::string>{"--unknown", "--headless", "--version"}));

} // namespace
} // namespace NVelmora::NTest
