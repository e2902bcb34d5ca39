/*
 * Drives the saved-jobs part of the store through an engine built on a temporary directory. Each
 * helper opens its own store group, so every toggle or listing is a separate step, as separate
 * requests would be. The tests pin down how a toggle matches, adds and removes by trimmed slug,
 * which members are kept and how, the table's exact text, the local timestamp's shape, and how a
 * job's full copy lives and dies with its place in the listing. The parameterised suite reuses the
 * fixture, so each case has an engine of its own.
 */
#include "engine/routes.h"
#include "store/local_time.h"
#include "store/sqlite.h"
#include "tests/support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

class SavedJobs : public ::testing::Test {
protected:
  // Toggles in a store group, as the route does; gives done and the new state.
  std::pair<bool, bool> Toggle(const std::string& JobJson) {
    // Starts true so that the refusal cases prove the call itself writes false when it refuses.
    bool Saved = true;
    TStoreGroup Store(Engine.Store());
    const bool Done = Store.ToggleSavedJob(SavedJobFromJson(TJson::parse(JobJson)), Saved);
    return {Done, Saved};
  }
  std::vector<TSavedJob> List() {
    TStoreGroup Store(Engine.Store());
    return Store.SavedJobs();
  }

  TTempDir Dir;
  // Declared after Dir, so the directory is built before the engine that is given its path.
  TVelmoraApiServer Engine{Dir.Path(), 19029};
};

TEST_F(SavedJobs, TogglesOnOffAndOnAgainWithANewerIdFirst) {
  EXPECT_EQ(Toggle(R"({"slug":"a"})"), std::make_pair(true, true));
  EXPECT_EQ(Toggle(R"({"slug":"b"})"), std::make_pair(true, true));
  // The listing is newest first, so after saving a then b, index 1 is a.
  const int FirstIdOfA = List().at(1).Id;

  // A toggle of a saved slug removes it, whatever other members the JSON holds.
  EXPECT_EQ(Toggle(R"({"slug":"a","title":"ignored when removing"})"), std::make_pair(true, false));
  ASSERT_EQ(List().size(), 1u);
  EXPECT_EQ(List()[0].Slug, "b");

  EXPECT_EQ(Toggle(R"({"slug":"a"})"), std::make_pair(true, true));
  const std::vector<TSavedJob> Jobs = List();
  ASSERT_EQ(Jobs.size(), 2u);
  EXPECT_EQ(Jobs[0].Slug, "a");
  // Saving a again puts a new row ahead of b, with an id above a's first one, so an id is not
  // handed out twice.
  EXPECT_GT(Jobs[0].Id, Jobs[1].Id);
  EXPECT_GT(Jobs[0].Id, FirstIdOfA);
}

TEST_F(SavedJobs, MatchesTheTrimmedSlugWithExactCase) {
  // Spaces, tabs and newlines around the slug are trimmed before it is stored and matched.
  EXPECT_EQ(Toggle(R"({"slug":" \t dev-berlin \n"})"), std::make_pair(true, true));
  EXPECT_EQ(List().at(0).Slug, "dev-berlin");
  // Only the case differs, so this is a second job and not a removal of the first.
  EXPECT_EQ(Toggle(R"({"slug":"Dev-Berlin"})"), std::make_pair(true, true));
  EXPECT_EQ(List().size(), 2u);
  EXPECT_EQ(Toggle(R"({"slug":"dev-berlin"})"), std::make_pair(true, false));
  const std::vector<TSavedJob> Jobs = List();
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_EQ(Jobs[0].Slug, "Dev-Berlin");
}

TEST_F(SavedJobs, RefusesAnEmptySlugWithoutTouchingTheDatabase) {
  // Missing, empty, blank and non-string slugs are each refused with (false, false).
  for (const char* Job : {R"({})", R"({"slug":""})", R"({"slug":" \t\r\n"})", R"({"slug":42})",
                          R"({"slug":null})", R"({"slug":["a"]})", R"({"title":"no slug"})"}) {
    EXPECT_EQ(Toggle(Job), std::make_pair(false, false)) << Job;
  }
  EXPECT_TRUE(List().empty());
}

// Libraries already on disk keep the table they were made with, and other programs read it:
// a new library's table must be that one, to the letter.
TEST_F(SavedJobs, NewLibrariesGetTheTableEveryLibraryHas) {
  TStoreGroup Store(Engine.Store());
  // Compares the CREATE text SQLite keeps, so even the spacing of the table's definition is part
  // of what is checked.
  TStatement Schema(Store.Database(), "SELECT sql FROM sqlite_master WHERE name = 'saved_jobs';");
  ASSERT_TRUE(Schema.Step());
  EXPECT_EQ(Schema.Text(0),
            "CREATE TABLE saved_jobs (  id INTEGER PRIMARY KEY AUTOINCREMENT,  slug TEXT NOT NULL UNIQUE,  "
            "title TEXT NOT NULL,  employer_name TEXT NOT NULL DEFAULT '',  country TEXT NOT NULL DEFAULT '',  "
            "city TEXT NOT NULL DEFAULT '',  salary TEXT NOT NULL DEFAULT '',  sponsorship_badge TEXT NOT NULL "
            "DEFAULT '',  apply_url TEXT NOT NULL DEFAULT '',  saved_at TEXT NOT NULL)");
}

struct TStoredJobCase {
  const char* Input;
  const char* Expected;  // the stored text columns but "saved_at", as a JSON object
};

// Puts the eight text members under their column names so that a case compares as one JSON string;
// Id is checked on its own.
TJson TextColumns(const TSavedJob& Job) {
  TJson Columns = TJson::object();
  Columns["slug"] = Job.Slug;
  Columns["title"] = Job.Title;
  Columns["employer_name"] = Job.EmployerName;
  Columns["country"] = Job.Country;
  Columns["city"] = Job.City;
  Columns["salary"] = Job.Salary;
  Columns["sponsorship_badge"] = Job.SponsorshipBadge;
  Columns["apply_url"] = Job.ApplyUrl;
  return Columns;
}

class SavedJobMembers : public SavedJobs, public ::testing::WithParamInterface<TStoredJobCase> {};

TEST_P(SavedJobMembers, StoresStringMembersAndEmptyTextForTheRest) {
  ASSERT_EQ(Toggle(GetParam().Input), std::make_pair(true, true));
  const TSavedJob Job = List().at(0);
  EXPECT_GE(Job.Id, 1);
  // Both sides are dumped from the same JSON type, so only the names and values decide equality.
  EXPECT_EQ(TextColumns(Job).dump(), TJson::parse(GetParam().Expected).dump());
}

// The cases show that only the title is trimmed (the employer keeps its spaces), that a missing,
// blank or non-string title falls back to the slug, that other non-string members become empty,
// and that unknown keys such as extra are dropped.
INSTANTIATE_TEST_SUITE_P(
    Store, SavedJobMembers,
    ::testing::Values(
        TStoredJobCase{
            R"({"slug":"s","title":" Engineer ","employer_name":" Acme ","country":"DE","city":"Berlin",
                "salary":"60k","sponsorship_badge":"Visa","apply_url":"https://a.example/apply","extra":"x"})",
            R"({"slug":"s","title":"Engineer","employer_name":" Acme ","country":"DE","city":"Berlin",
                "salary":"60k","sponsorship_badge":"Visa","apply_url":"https://a.example/apply"})"},
        TStoredJobCase{R"({"slug":"s"})",
                       R"({"slug":"s","title":"s","employer_name":"","country":"","city":"","salary":"",
                           "sponsorship_badge":"","apply_url":""})"},
        TStoredJobCase{R"({"slug":"s","title":"   "})",
                       R"({"slug":"s","title":"s","employer_name":"","country":"","city":"","salary":"",
                           "sponsorship_badge":"","apply_url":""})"},
        TStoredJobCase{R"({"slug":" s ","title":7,"employer_name":null,"country":true,"city":["Berlin"],
                           "salary":60000,"sponsorship_badge":{"a":"b"},"apply_url":1.5})",
                       R"({"slug":"s","title":"s","employer_name":"","country":"","city":"","salary":"",
                           "sponsorship_badge":"","apply_url":""})"}));

// Expects 16 characters: digits, with '-' at 4 and 7, a space at 10 and ':' at 13, as in
// year-month-day hour:minute.
TEST(LocalTime, IsYearMonthDayHourMinute) {
  const std::string Stamp = LocalTimestamp();
  ASSERT_EQ(Stamp.size(), 16u) << Stamp;
  for (std::size_t I = 0; I < Stamp.size(); ++I) {
    const char C = Stamp[I];
    switch (I) {
      case 4: case 7: EXPECT_EQ(C, '-'); break;
      case 10: EXPECT_EQ(C, ' '); break;
      case 13: EXPECT_EQ(C, ':'); break;
      default: EXPECT_TRUE(C >= '0' && C <= '9') << Stamp;
    }
  }
}

} // namespace
TEST_F(SavedJobs, AJobsFullCopyIsKeptOnlyWhileTheJobIsListedAndGoesWithIt) {
  auto Store = [&](const std::string& Slug) {
    TStoreGroup Store(Engine.Store());
    // A copy is stored only for a slug that is currently saved; the returned bool says whether it
    // was kept.
    return Store.StoreSavedJobCopy(Slug, R"({"job":{"slug":")" + Slug + R"("}})", 1700000000);
  };
  auto Copy = [&](const std::string& Slug) {
    TStoreGroup Store(Engine.Store());
    return Store.SavedJobCopy(Slug);
  };
  EXPECT_FALSE(Store("first")) << "a job that is not saved keeps no copy";
  EXPECT_EQ(Copy("first"), std::nullopt);

  Toggle(R"({"slug":"first"})");
  Toggle(R"({"slug":"second"})");
  EXPECT_TRUE(Store("first"));
  EXPECT_TRUE(Store("second"));
  // The copy comes back paired with its time as text.
  EXPECT_EQ(Copy("first"), std::make_optional(std::pair<std::string, std::string>(R"({"job":{"slug":"first"}})", "1700000000")));

  // Unsaving second drops its copy as well.
  Toggle(R"({"slug":"second"})");
  EXPECT_EQ(Copy("second"), std::nullopt) << "unsaving drops the copy";

  // 120 later saves push "first" out of the listed library, and its copy with it.
  for (int I = 0; I < 119; ++I) {
    Toggle(R"({"slug":"later-)" + std::to_string(I) + R"("})");
  }
  EXPECT_TRUE(Copy("first").has_value()) << "still the 120th";
  Toggle(R"({"slug":"later-last"})");
  EXPECT_EQ(Copy("first"), std::nullopt);
  // Once out of the listing, first counts as unsaved, so no copy is kept for it.
  EXPECT_FALSE(Store("first"));
}

} // namespace NVelmora::NTest
