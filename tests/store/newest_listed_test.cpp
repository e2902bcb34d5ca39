/*
 * Checks, for offline notes and saved jobs alike, that the store lists only a set number of rows,
 * newest first, and that removing the newest brings the oldest back into the list. Each TListCase
 * bundles the add, remove and list calls as lambdas, and each call runs in a fresh TStoreGroup
 * over the engine's store. TListed reduces both row types to an id, a name and a stamp, so one
 * parameterised test covers both lists. The fixture owns a temporary directory and an engine
 * rooted in it, so every run starts with an empty store.
 */
#include "engine/routes.h"
#include "store/local_time.h"
#include "tests/support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

// A listed row as far as the two lists share it.
struct TListed {
  std::int32_t Id = 0;
  std::string Name;   // a note's title, a job's slug
  std::string Stamp;  // when it was added, to the local minute
};

// The store calls of one list, each made in a store group of its own, as the routes make them.
struct TListCase {
  const char* Name;
  // How many rows the list is expected to show; the test adds one more than this.
  std::size_t Listed;
  // True only when the store reports the row as added.
  std::function<bool(TStoreGroup&, const std::string& Name)> Add;
  std::function<bool(TStoreGroup&, const TListed& Row)> Remove;
  std::function<std::vector<TListed>(TStoreGroup&)> List;
  // Makes gtest print a case by its name.
  friend void PrintTo(const TListCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class NewestListed : public ::testing::TestWithParam<TListCase> {
protected:
  std::vector<TListed> List() {
    TStoreGroup Store(Engine.Store());
    return GetParam().List(Store);
  }

  TTempDir Dir;
  // Declared after Dir, so Dir is built first and its path exists when the engine opens it.
  TVelmoraApiServer Engine{Dir.Path(), 19029};
};

TEST_P(NewestListed, ListsTheNewestOfOneMoreNewestFirstAndTheOldestComesBackWhenOneGoes) {
  const TListCase& Case = GetParam();
  EXPECT_TRUE(List().empty());
  // The stamp is taken to the local minute, so a minute may roll over during the adds; the newest
  // stamp must match either the value taken before or the one taken after.
  const std::string Before = LocalTimestamp();
  // With Listed 100, this adds item-1 to item-101; the list should then run from item-101 down to
  // item-2, leaving item-1 out.
  for (std::size_t I = 1; I <= Case.Listed + 1; ++I) {
    TStoreGroup Store(Engine.Store());
    ASSERT_TRUE(Case.Add(Store, "item-" + std::to_string(I))) << I;
  }
  const std::string After = LocalTimestamp();

  const std::vector<TListed> Rows = List();
  ASSERT_EQ(Rows.size(), Case.Listed);
  EXPECT_EQ(Rows.front().Name, "item-" + std::to_string(Case.Listed + 1));
  EXPECT_EQ(Rows.back().Name, "item-2");
  // Finds the first neighbouring pair whose ids do not fall strictly, so the end iterator means
  // the ids are in strictly descending order.
  const auto Older = std::adjacent_find(Rows.begin(), Rows.end(),
                                       [](const TListed& A, const TListed& B) { return A.Id <= B.Id; });
  EXPECT_TRUE(Older == Rows.end()) << "id " << Older->Id << " is listed before id " << std::next(Older)->Id;
  EXPECT_TRUE(Rows.front().Stamp == Before || Rows.front().Stamp == After) << Rows.front().Stamp;

  {
    TStoreGroup Store(Engine.Store());
    // Removes the newest row, item-101 in the 100 case.
    ASSERT_TRUE(Case.Remove(Store, Rows.front()));
  }
  const std::vector<TListed> Fewer = List();
  ASSERT_EQ(Fewer.size(), Case.Listed);
  // With 100 rows left, every one is listed, so item-1 comes back at the end.
  EXPECT_EQ(Fewer.back().Name, "item-1");
}

INSTANTIATE_TEST_SUITE_P(
    Store, NewestListed,
    ::testing::Values(
        TListCase{"OfflineNotes", 100,
                  [](TStoreGroup& S, const std::string& Name) { return S.AddOfflineNote(Name, "") > 0; },
                  [](TStoreGroup& S, const TListed& Row) {
                    S.DeleteOfflineNote(Row.Id);
                    // The delete gives no result, so removal counts as done.
                    return true;
                  },
                  [](TStoreGroup& S) {
                    std::vector<TListed> Rows;
                    for (const TOfflineNote& Note : S.OfflineNotes()) {
                      Rows.push_back({Note.Id, Note.Title, Note.CreatedAt});
                    }
                    return Rows;
                  }},
        TListCase{"SavedJobs", 120,
                  [](TStoreGroup& S, const std::string& Name) {
                    bool Saved = false;
                    // Saved comes back as the job's state after the toggle; the add counts only
                    // when the call succeeds and the job ends up saved.
                    return S.ToggleSavedJob(SavedJobFromJson(TJson{{"slug", Name}}), Saved) && Saved;
                  },
                  [](TStoreGroup& S, const TListed& Row) {
                    bool Saved = true;
                    // Toggling a slug that is already saved must leave it unsaved.
                    return S.ToggleSavedJob(SavedJobFromJson(TJson{{"slug", Row.Name}}), Saved) && !Saved;
                  },
                  [](TStoreGroup& S) {
                    std::vector<TListed> Rows;
                    for (const TSavedJob& Job : S.SavedJobs()) {
                      Rows.push_back({Job.Id, Job.Slug, Job.SavedAt});
                    }
                    return Rows;
                  }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace NVelmora::NTest
