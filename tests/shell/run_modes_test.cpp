/*
 * Unit tests that drive the command-line helpers IsHeadless, InformationText, LinkPage and
 * RequestedPage through tables of cases. Each parameterized fixture pairs an input with the single
 * result the helper must return, so a new rule is added as one more case. The link and
 * requested-page cases fix what may reach the interface's address: a plain lower-case page or
 * "home".
 */
#include "shell/run_modes.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace NVelmora {
namespace {

struct THeadlessCase {
  std::vector<std::string> Args;
  // Paired with Args, this separates the switch from the environment value.
  const char* Env;  // VLM_HEADLESS, nullptr when unset
  bool Expected;
};

class HeadlessSwitch : public ::testing::TestWithParam<THeadlessCase> {};

// Switches are compared after trimming blanks and folding case, so " --HEADLESS " matches while
// "--headless=1" does not. The variable must be exactly "1".
TEST_P(HeadlessSwitch, MatchesTrimmedLowerCaseSwitchesAndExactEnvValue) {
  EXPECT_EQ(IsHeadless(GetParam().Args, GetParam().Env), GetParam().Expected);
}

// Any one matching argument or VLM_HEADLESS=1 is enough. For example, "--headless=0" with the
// variable set to "1" still gives true, because an argument cannot turn the variable off.
INSTANTIATE_TEST_SUITE_P(Shell, HeadlessSwitch, ::testing::Values(
    THeadlessCase{{}, nullptr, false},
    THeadlessCase{{"--headless"}, nullptr, true},
    THeadlessCase{{"--headless-server"}, nullptr, true},
    THeadlessCase{{"--server-only"}, nullptr, true},
    THeadlessCase{{" --HEADLESS "}, nullptr, true},
    THeadlessCase{{"\t--Server-Only\n"}, nullptr, true},
    THeadlessCase{{"a", "b", "c", "--server-only"}, nullptr, true},
    THeadlessCase{{"--headless=1"}, nullptr, false},
    THeadlessCase{{"--headless=1", "--headless"}, nullptr, true},
    THeadlessCase{{"-headless", "headless", "--headless-", "--server_only"}, nullptr, false},
    THeadlessCase{{"--head less"}, nullptr, false},
    THeadlessCase{{"--\xC4\xB0headless"}, nullptr, false},
    THeadlessCase{{}, "1", true},
    THeadlessCase{{"--headless=0"}, "1", true},
    THeadlessCase{{}, "", false},
    THeadlessCase{{}, "0", false},
    THeadlessCase{{}, "true", false},
    THeadlessCase{{}, "TRUE", false},
    THeadlessCase{{}, "yes", false},
    THeadlessCase{{}, "1 ", false},
    THeadlessCase{{}, " 1", false},
    THeadlessCase{{}, "01", false}));

// Which answer a case expects: none, the help text, or the version line.
enum class EInformation { None, Help, Version };

struct TInformationCase {
  std::vector<std::string> Args;
  EInformation Expected;
};

class InformationSwitch : public ::testing::TestWithParam<TInformationCase> {};

TEST_P(InformationSwitch, AnswersTheFirstOfHelpAndVersionAndIgnoresEverythingElse) {
  const std::optional<std::string> Text = InformationText(GetParam().Args);
  switch (GetParam().Expected) {
  case EInformation::None:
    EXPECT_FALSE(Text.has_value()) << *Text;
    break;
  case EInformation::Help:
    ASSERT_TRUE(Text.has_value());
    // rfind with position 0 can only match at the start, so this checks that the help text begins
    // with the usage line.
    EXPECT_EQ(Text->rfind("Usage: velmora", 0), 0u) << *Text;
    break;
  case EInformation::Version:
    // Comparing the optional with a string fails when it is empty, so no separate has_value check
    // is needed here.
    EXPECT_EQ(Text, std::string("velmora ") + VLM_VERSION + "\n");
    break;
  }
}

// Only the first of --help and --version counts, whatever comes before or after. Short forms, bare
// words, an "=" value and near spellings give no answer.
INSTANTIATE_TEST_SUITE_P(Shell, InformationSwitch, ::testing::Values(
    TInformationCase{{}, EInformation::None},
    TInformationCase{{"--headless"}, EInformation::None},
    TInformationCase{{"--help"}, EInformation::Help},
    TInformationCase{{"--version"}, EInformation::Version},
    TInformationCase{{" --HELP "}, EInformation::Help},
    TInformationCase{{"--headless", "--Version"}, EInformation::Version},
    TInformationCase{{"--version", "--help"}, EInformation::Version},
    TInformationCase{{"--help", "--version"}, EInformation::Help},
    TInformationCase{{"-h", "-v", "help", "--help=1", "--versions", "-version"}, EInformation::None}));

struct TLinkCase {
  const char* Name;
  std::string Address;
  std::string Page;
  // Prints only the name, so a failure names the case instead of dumping a 100000-character
  // address.
  friend void PrintTo(const TLinkCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class LinkAddress : public ::testing::TestWithParam<TLinkCase> {};

// Whatever the address holds, only a page made of the few safe characters leaves this
// function: it becomes part of the interface's address and of a browser's command line.
TEST_P(LinkAddress, OpensOnlyPlainLowerCasePagesAndHomeForAnythingElse) {
  EXPECT_EQ(LinkPage(GetParam().Address), GetParam().Page);
}

// A single trailing slash is dropped before the length is checked, so MaxPageLength letters pass
// with or without it, while one letter more gives "home". Every other rejected form also falls
// back to "home", never to an empty page.
INSTANTIATE_TEST_SUITE_P(Shell, LinkAddress, ::testing::Values(
    TLinkCase{"Page", "velmora://saved", "saved"},
    TLinkCase{"PageWithParts", "velmora://jobs/senior-dev-42", "jobs/senior-dev-42"},
    TLinkCase{"TrailingSlashDropped", "velmora://jobs/x/", "jobs/x"},
    TLinkCase{"LongestPage", "velmora://" + std::string(MaxPageLength, 'a'), std::string(MaxPageLength, 'a')},
    TLinkCase{"LongestPageAndSlash", "velmora://" + std::string(MaxPageLength, 'a') + "/", std::string(MaxPageLength, 'a')},
    TLinkCase{"TooLong", "velmora://" + std::string(MaxPageLength + 1, 'a'), "home"},
    TLinkCase{"VeryLong", "velmora://jobs/" + std::string(100000, 'x'), "home"},
    TLinkCase{"Empty", "", "home"},
    TLinkCase{"NoPage", "velmora://", "home"},
    TLinkCase{"OnlySlash", "velmora:///", "home"},
    TLinkCase{"LeadingSlash", "velmora:///jobs", "home"},
    TLinkCase{"EmptyPart", "velmora://jobs//x", "home"},
    TLinkCase{"TwoTrailingSlashes", "velmora://jobs//", "home"},
    TLinkCase{"Space", "velmora://jobs x", "home"},
    TLinkCase{"ExtraOptions", "velmora://jobs --user-data-dir=/tmp/x --headless", "home"},
    TLinkCase{"OptionAsPage", "velmora://--headless", "--headless"},
    TLinkCase{"Markup", "velmora://jobs\"><img src=x onerror=alert(1)>", "home"},
    TLinkCase{"ScriptTag", "velmora://<script>alert(1)</script>", "home"},
    TLinkCase{"DotDot", "velmora://../etc/passwd", "home"},
    TLinkCase{"DotDotInside", "velmora://jobs/../account", "home"},
    TLinkCase{"Dot", "velmora://jobs/./x", "home"},
    TLinkCase{"PercentEncodedLineEnds", "velmora://jobs%0D%0Aaddress", "home"},
    TLinkCase{"RawLineEnd", "velmora://jobs\nshow page=account", "home"},
    TLinkCase{"Query", "velmora://jobs?q=x", "home"},
    TLinkCase{"Fragment", "velmora://jobs#/account", "home"},
    TLinkCase{"UpperCasePage", "velmora://Jobs", "home"},
    TLinkCase{"UpperCaseScheme", "VELMORA://jobs", "home"},
    TLinkCase{"NonAscii", "velmora://jobs/caf\xC3\xA9", "home"},
    TLinkCase{"LeadingBlank", " velmora://jobs", "home"},
    TLinkCase{"NoSlashes", "velmora:jobs", "home"},
    TLinkCase{"SchemeInside", "xvelmora://jobs", "home"},
    TLinkCase{"Https", "https://example.org/jobs", "home"},
    TLinkCase{"JavaScript", "javascript:alert(1)", "home"},
    TLinkCase{"File", "file:///etc/passwd", "home"},
    TLinkCase{"PlainWord", "jobs", "home"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Page is nullopt when no argument other than a switch is given.
struct TRequestedPageCase {
  std::vector<std::string> Args;
  std::optional<std::string> Page;
};

class RequestedPageArgument : public ::testing::TestWithParam<TRequestedPageCase> {};

TEST_P(RequestedPageArgument, IsTheFirstArgumentThatIsNoSwitch) {
  EXPECT_EQ(RequestedPage(GetParam().Args), GetParam().Page);
}

INSTANTIATE_TEST_SUITE_P(Shell, RequestedPageArgument, ::testing::Values(
    TRequestedPageCase{{}, std::nullopt},
    TRequestedPageCase{{"--headless", " --HELP ", "-x"}, std::nullopt},
    TRequestedPageCase{{"velmora://jobs/x"}, "jobs/x"},
    TRequestedPageCase{{"--headless", "velmora://saved"}, "saved"},
    TRequestedPageCase{{"velmora://saved", "--app=https://example.org/"}, "saved"},
    TRequestedPageCase{{"velmora://bad page"}, "home"},
    TRequestedPageCase{{"notes", "velmora://saved"}, "home"},
    TRequestedPageCase{{""}, "home"}));

} // namespace
} // namespace NVelmora
