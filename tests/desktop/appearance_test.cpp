#include "desktop/appearance.h"
#include "desktop/context_menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

struct TLanguageCase {
  const char* Name;
  TLocaleVariables Variables;
  std::optional<std::set<std::string>> Installed;
  std::vector<std::string> Expected;
  friend void PrintTo(const TLanguageCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class SpellingLanguageChoice : public ::testing::TestWithParam<TLanguageCase> {};

TEST_P(SpellingLanguageChoice, TakesTheUsersLanguagesInOrderAndTheDictionariesThereAre) {
  const TLanguageCase& Case = GetParam();
  EXPECT_EQ(SpellingLanguages(Case.Variables, Case.Installed), Case.Expected);
}

const std::set<std::string> Debian = {"de_AT", "de_CH", "de_DE", "en_GB", "en_US", "fr", "pt_BR", "pt_PT"};

INSTANTIATE_TEST_SUITE_P(
    Desktop, SpellingLanguageChoice,
    ::testing::Values(
        TLanguageCase{"LangWithCodeset", {nullptr, nullptr, nullptr, "de_DE.UTF-8"}, std::nullopt, {"de_DE"}},
        TLanguageCase{"LanguageListThenLocale", {"fr:en_GB", nullptr, nullptr, "de_DE.UTF-8"}, std::nullopt,
                      {"fr", "en_GB", "de_DE"}},
        TLanguageCase{"LcAllWinsOverLang", {nullptr, "pt_BR.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"}, std::nullopt,
                      {"pt_BR"}},
        TLanguageCase{"LcMessagesWinsOverLang", {nullptr, "", "sv_SE.UTF-8@euro", "fr_FR.UTF-8"}, std::nullopt,
                      {"sv_SE"}},
        TLanguageCase{"CAndPosixAndNothingMeanEnglish", {"C:POSIX", "C.UTF-8", nullptr, "POSIX"}, std::nullopt,
                      {"en_US"}},
        TLanguageCase{"NothingSet", {}, std::nullopt, {"en_US"}},
        TLanguageCase{"OddEntriesAreSkippedAndRepeatsDropped", {":en_GB::../x:EN:en_GB", nullptr, nullptr, "en_GB.UTF-8"},
                      std::nullopt, {"en_GB"}},
        TLanguageCase{"ExactDictionary", {nullptr, nullptr, nullptr, "de_CH.UTF-8"}, Debian, {"de_CH"}},
        TLanguageCase{"BareLanguageTakesItsOwnCountry", {"de", nullptr, nullptr, nullptr}, Debian, {"de_DE"}},
        TLanguageCase{"BareLanguageTakesAnyCountryThen", {"es", nullptr, nullptr, nullptr},
                      std::set<std::string>{"es_AR", "es_MX"}, {"es_AR"}},
        TLanguageCase{"CountryWithoutDictionaryTakesTheBareOne", {nullptr, nullptr, nullptr, "fr_CA.UTF-8"}, Debian,
                      {"fr"}},
        TLanguageCase{"AnotherCountrysDictionaryRatherThanNone", {nullptr, nullptr, nullptr, "en_AU.UTF-8"},
                      std::set<std::string>{"en_US"}, {"en_US"}},
        TLanguageCase{"LanguagesWithoutDictionaryAreDropped", {"nl:fr_BE:de_DE", nullptr, nullptr, nullptr}, Debian,
                      {"fr", "de_DE"}},
        TLanguageCase{"TwoLanguagesOnOneDictionaryAskForItOnce", {"de_LU:de", nullptr, nullptr, nullptr}, Debian,
                      {"de_DE"}},
        TLanguageCase{"NoDictionaryForAnyKeepsTheList", {"nl:fi", nullptr, nullptr, nullptr}, Debian, {"nl", "fi"}},
        TLanguageCase{"NoDictionariesAtAll", {nullptr, nullptr, nullptr, "de_DE.UTF-8"}, std::set<std::string>{},
                      {"de_DE"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TPortalCase {
  const char* Name;
  const char* Printed;
  std::optional<EColorScheme> Expected;
  friend void PrintTo(const TPortalCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class PortalAnswer : public ::testing::TestWithParam<TPortalCase> {};

TEST_P(PortalAnswer, ReadsTheColorSchemeFromEveryShapeThePortalSends) {
  EXPECT_EQ(PortalColorScheme(GetParam().Printed), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, PortalAnswer,
    ::testing::Values(
        TPortalCase{"ReadOneDark", "(<uint32 1>,)", EColorScheme::PreferDark},
        TPortalCase{"ReadOneLight", "(<uint32 2>,)", EColorScheme::PreferLight},
        TPortalCase{"ReadOneNoPreference", "(<uint32 0>,)", EColorScheme::NoPreference},
        TPortalCase{"ReadWrapsOnceMore", "(<<uint32 1>>,)", EColorScheme::PreferDark},
        TPortalCase{"UndefinedNumberIsNoPreference", "(<uint32 7>,)", EColorScheme::NoPreference},
        TPortalCase{"SignalDark", "('org.freedesktop.appearance', 'color-scheme', <uint32 1>)",
                    EColorScheme::PreferDark},
        TPortalCase{"SignalLight", "('org.freedesktop.appearance', 'color-scheme', <uint32 2>)",
                    EColorScheme::PreferLight},
        TPortalCase{"SignalOfAnotherKey", "('org.freedesktop.appearance', 'accent-color', <(0.1, 0.2, 0.3)>)",
                    std::nullopt},
        TPortalCase{"SignalOfAnotherKeyWithANumber", "('org.freedesktop.appearance', 'contrast', <uint32 1>)",
                    std::nullopt},
        TPortalCase{"AnotherType", "(<int32 1>,)", std::nullopt},
        TPortalCase{"AString", "(<'prefer-dark'>,)", std::nullopt},
        TPortalCase{"NotANumber", "(<uint32 1x>,)", std::nullopt},
        TPortalCase{"TooLong", "(<uint32 99999999999999999999>,)", std::nullopt},
        TPortalCase{"Empty", "", std::nullopt},
        TPortalCase{"NoTuple", "<uint32 1>", std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(GnomeAnswer, ReadsTheThreeValuesAndNothingElse) {
  EXPECT_EQ(GnomeColorScheme("prefer-dark"), EColorScheme::PreferDark);
  EXPECT_EQ(GnomeColorScheme("prefer-light"), EColorScheme::PreferLight);
  EXPECT_EQ(GnomeColorScheme("default"), EColorScheme::NoPreference);
  EXPECT_EQ(GnomeColorScheme("Prefer-Dark"), std::nullopt);
  EXPECT_EQ(GnomeColorScheme(""), std::nullopt);
}

struct TOriginCase {
  const char* Uri;
  bool Own;
};

class OwnAddress : public ::testing::TestWithParam<TOriginCase> {};

TEST_P(OwnAddress, IsThePagesOriginExactly) {
  const std::string Origin = OriginOf("http://127.0.0.1:19031/#/jobs");
  ASSERT_EQ(Origin, "http://127.0.0.1:19031");
  EXPECT_EQ(IsOwnAddress(GetParam().Uri, Origin), GetParam().Own) << GetParam().Uri;
}

INSTANTIATE_TEST_SUITE_P(Desktop, OwnAddress,
                         ::testing::Values(TOriginCase{"http://127.0.0.1:19031/#/saved", true},
                                           TOriginCase{"http://127.0.0.1:19031", true},
                                           TOriginCase{"http://127.0.0.1:19031?x=1", true},
                                           TOriginCase{"HTTP://127.0.0.1:19031/", true},
                                           TOriginCase{"http://127.0.0.1:190311/", false},
                                           TOriginCase{"http://127.0.0.1:19032/", false},
                                           TOriginCase{"http://127.0.0.1:19031@example.org/", false},
                                           TOriginCase{"http://127.0.0.1:19031.example.org/", false},
                                           TOriginCase{"https://127.0.0.1:19031/", false},
                                           TOriginCase{"http://localhost:19031/", false},
                                           TOriginCase{"", false}));

TEST(OwnAddress, NeedsAnOriginToCompareWith) {
  EXPECT_EQ(OriginOf("about:blank"), "");
  EXPECT_EQ(OriginOf("http:///x"), "");
  EXPECT_FALSE(IsOwnAddress("about:blank", OriginOf("about:blank")));
  EXPECT_FALSE(IsOwnAddress("", ""));
}

} // namespace
} // namespace NVelmora::NTest
