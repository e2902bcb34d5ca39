#include "engine/routes.h"
#include "platform/files.h"
#include "store/sqlite.h"
#include "tests/store/power_cut_vfs.h"
#include "tests/support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

// What the library holds, as far as the writes below change it.
struct TLibraryState {
  std::map<std::int32_t, std::string> Notes;
  std::set<std::string> SavedSlugs;
  std::map<std::string, std::string> Keys;

  bool operator==(const TLibraryState&) const = default;
};

std::string Describe(const TLibraryState& State) {
  std::string Text = "notes:";
  for (const auto& [Id, Title] : State.Notes) {
    Text += " " + std::to_string(Id) + "=" + Title;
  }
  Text += "; saved:";
  for (const std::string& Slug : State.SavedSlugs) {
    Text += " " + Slug;
  }
  Text += "; keys:";
  for (const auto& [Key, Value] : State.Keys) {
    Text += " " + Key + "=" + Value;
  }
  return Text;
}

// One write through the store's own operations, and what it does to the state when it commits.
struct TWrite {
  std::function<void(TStoreGroup&)> Run;
  std::function<void(TLibraryState&)> Apply;
};

std::vector<TWrite> Writes() {
  const TJson JobA = {{"slug", "job-a"}, {"title", "Welder"}};
  return {
      {[](TStoreGroup& S) { S.AddOfflineNote("first", "a"); }, [](TLibraryState& S) { S.Notes[1] = "first"; }},
      {[JobA](TStoreGroup& S) {
         bool Saved = false;
         S.ToggleSavedJob(SavedJobFromJson(JobA), Saved);
       },
       [](TLibraryState& S) { S.SavedSlugs.insert("job-a"); }},
      {[](TStoreGroup& S) { S.KvSet("cache_jobs", "[1,2]"); },
       [](TLibraryState& S) { S.Keys["cache_jobs"] = "[1,2]"; }},
      {[](TStoreGroup& S) { S.AddOfflineNote("second", "b"); }, [](TLibraryState& S) { S.Notes[2] = "second"; }},
      {[](TStoreGroup& S) { S.DeleteOfflineNote(1); }, [](TLibraryState& S) { S.Notes.erase(1); }},
      {[JobA](TStoreGroup& S) {
         bool Saved = true;
         S.ToggleSavedJob(SavedJobFromJson(JobA), Saved);
       },
       [](TLibraryState& S) { S.SavedSlugs.erase("job-a"); }},
      {[](TStoreGroup& S) { S.KvSet({{"auth_token", "t"}, {"user_json", "{}"}}); },
       [](TLibraryState& S) {
         S.Keys["auth_token"] = "t";
         S.Keys["user_json"] = "{}";
       }},
      {[](TStoreGroup& S) { S.AddOfflineNote("third", "c"); }, [](TLibraryState& S) { S.Notes[3] = "third"; }},
  };
}

TLibraryState ReadState(TDatabase& Db) {
  TLibraryState State;
  TStatement Notes(Db, "SELECT id, title FROM offline_notes;");
  while (Notes.Step()) {
    State.Notes[Notes.Int(0)] = Notes.Text(1);
  }
  TStatement Saved(Db, "SELECT slug FROM saved_jobs;");
  while (Saved.Step()) {
    State.SavedSlugs.insert(Saved.Text(0));
  }
  TStatement Keys(Db, "SELECT k, v FROM kv_store;");
  while (Keys.Step()) {
    State.Keys[Keys.Text(0)] = Keys.Text(1);
  }
  return State;
}

// How far one run got before the power went.
struct TRun {
  int Acknowledged = -1;  // writes that returned; -1 when opening the library did not
  int Syncs = 0;
  bool Cut = false;
};

TRun RunUntilTheCut(const std::string& AppDir, int CutAt, const std::function<void(TDatabase&)>& Setting) {
  TPowerCutVfs Vfs(CutAt);
  TRun Run;
  try {
    TVelmoraApiServer Engine(AppDir, 19029);
    if (Setting) {
      TStoreGroup Store(Engine.Store());
      Setting(Store.Database());
    }
    Run.Acknowledged = 0;
    for (const TWrite& Write : Writes()) {
      TStoreGroup Store(Engine.Store());
      Write.Run(Store);
      ++Run.Acknowledged;
    }
  } catch (const std::exception&) {
  }
  Run.Syncs = Vfs.Syncs();
  Run.Cut = Vfs.PowerIsOff();
  EnsureDirectory(AppDir + "survived", 0700);
  Vfs.WriteWhatSurvived(AppDir + "survived/");
  return Run;
}

// Cuts the power at every sync point of the writes in turn and restarts on what survived.
// Gives a failure for each cut that lost an acknowledged write or left a damaged file.
std::vector<std::string> CutAtEverySync(const std::function<void(TDatabase&)>& Setting, int& CutPoints) {
  std::vector<TLibraryState> States(1);
  for (const TWrite& Write : Writes()) {
    States.push_back(States.back());
    Write.Apply(States.back());
  }
  std::vector<std::string> Failures;
  int Total = 0;
  {
    TTempDir Whole;
    Total = RunUntilTheCut(Whole.Path(), 0, Setting).Syncs;
  }
  CutPoints = Total;
  for (int CutAt = 1; CutAt <= Total; ++CutAt) {
    TTempDir Dir;
    const TRun Run = RunUntilTheCut(Dir.Path(), CutAt, Setting);
    const std::string Where = "cut at sync " + std::to_string(CutAt) + " of " + std::to_string(Total) + ", after " +
                              std::to_string(Run.Acknowledged) + " acknowledged writes: ";
    if (!Run.Cut) {
      Failures.push_back(Where + "the power never went");
      continue;
    }
    TVelmoraApiServer Restarted(Dir.Path() + "survived/", 19029, Dir.Path() + "survived/");
    if (Restarted.Store().Repair()) {
      Failures.push_back(Where + "the library was found damaged");
      continue;
    }
    TStoreGroup Store(Restarted.Store());
    TStatement Check(Store.Database(), "PRAGMA integrity_check;");
    if (!Check.Step() || Check.Text(0) != "ok") {
      Failures.push_back(Where + "integrity check failed");
      continue;
    }
    const TLibraryState Found = ReadState(Store.Database());
    // The write under way at the cut may or may not have reached the disk; every one before it has.
    const std::size_t Before = static_cast<std::size_t>(std::max(Run.Acknowledged, 0));
    const bool Matches = Found == States[Before] || (Before + 1 < States.size() && Found == States[Before + 1]);
    if (!Matches) {
      Failures.push_back(Where + "found " + Describe(Found) + "; expected " + Describe(States[Before]));
    }
  }
  return Failures;
}

TEST(PowerCut, NoCutAtAnySyncLosesAnAcknowledgedWriteOrDamagesTheLibrary) {
  int CutPoints = 0;
  const std::vector<std::string> Failures = CutAtEverySync({}, CutPoints);
  EXPECT_GT(CutPoints, static_cast<int>(Writes().size()) * 2);
  for (const std::string& Failure : Failures) {
    ADD_FAILURE() << Failure;
  }
  std::printf("power cut at each of %d syncs: %zu lost or damaged\n", CutPoints, Failures.size());
}

// The model itself must catch the fault it exists for: with the folder left unsynced when the
// journal is deleted, a commit already answered comes back undone.
TEST(PowerCut, TheModelCatchesACommitWhoseJournalDeletionIsNotDurable) {
  int CutPoints = 0;
  const std::vector<std::string> Failures =
      CutAtEverySync([](TDatabase& Db) { Db.Exec("PRAGMA synchronous=FULL;"); }, CutPoints);
  EXPECT_FALSE(Failures.empty()) << "no cut of " << CutPoints << " lost a write with synchronous=FULL";
  std::printf("with synchronous=FULL, %zu of %d cuts lost an acknowledged write; the first: %s\n", Failures.size(),
              CutPoints, Failures.empty() ? "-" : Failures.front().c_str());
}

} // namespace
} // namespace NVelmora::NTest
