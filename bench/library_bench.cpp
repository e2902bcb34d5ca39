// What keeping the library safe costs: adding a note with the folder synced at each commit
// (synchronous=EXTRA, the program's setting) against the file and journal alone (FULL, the
// setting before), both in the same run on the same disk; and the check a start makes of a
// full library (120 saved jobs with their kept copies, 100 notes, the six pages).
//
//   library_bench FOLDER [NOTES]
//
// FOLDER must be on the disk the program's data lives on: a sync's cost is the disk's.
#include "engine/routes.h"
#include "store/library_file.h"
#include "store/sqlite.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace NVelmora;
using TClock = std::chrono::steady_clock;

struct TFigures {
  double Median;
  double P99;
};

TFigures Summary(std::vector<double> Micros) {
  std::sort(Micros.begin(), Micros.end());
  return {Micros[Micros.size() / 2], Micros[std::min(Micros.size() - 1, Micros.size() * 99 / 100)]};
}

TFigures TimeNoteAdds(const std::string& Folder, const char* Setting, int Notes) {
  std::filesystem::remove_all(Folder);
  TVelmoraApiServer Engine(Folder, 19029);
  {
    TStoreGroup Store(Engine.Store());
    Store.Database().Exec(Setting);
  }
  std::vector<double> Micros;
  for (int I = 0; I < Notes; ++I) {
    const auto Start = TClock::now();
    {
      TStoreGroup Store(Engine.Store());
      Store.AddOfflineNote("Interview " + std::to_string(I), "Called the recruiter; follow up next week.");
    }
    Micros.push_back(std::chrono::duration<double, std::micro>(TClock::now() - Start).count());
  }
  return Summary(Micros);
}

void FillLibrary(const std::string& Folder) {
  std::filesystem::remove_all(Folder);
  TVelmoraApiServer Engine(Folder, 19029);
  TStoreGroup Store(Engine.Store());
  const std::string Page(48 * 1024, 'p');
  for (const char* Key : {"cache_home", "cache_jobs", "cache_blog", "cache_community", "cache_scams", "cache_courses"}) {
    Store.KvSet(Key, Page);
  }
  for (int I = 1; I <= 120; ++I) {
    const std::string Slug = "job-" + std::to_string(I);
    bool Saved = false;
    Store.ToggleSavedJob(SavedJobFromJson(TJson{{"slug", Slug}, {"title", "Senior role " + std::to_string(I)}}), Saved);
    Store.StoreSavedJobCopy(Slug, std::string(6 * 1024, 'j'), 1797000000);
  }
  for (int I = 1; I <= 100; ++I) {
    Store.AddOfflineNote("Note " + std::to_string(I), std::string(400, 'n'));
  }
}

} // namespace

int main(int Argc, char** Argv) {
  if (Argc < 2) {
    std::fprintf(stderr, "usage: library_bench FOLDER [NOTES]\n");
    return 2;
  }
  const std::string Folder = std::string(Argv[1]) + "/";
  const int Notes = Argc > 2 ? std::atoi(Argv[2]) : 200;
  // Alternating, so that both settings meet the disk in the same state.
  const TFigures Full = TimeNoteAdds(Folder + "full/", "PRAGMA synchronous=FULL;", Notes);
  const TFigures Extra = TimeNoteAdds(Folder + "extra/", "PRAGMA synchronous=EXTRA;", Notes);
  // The write-ahead log, durable at FULL, for comparison: one sync a commit, but two more
  // files beside the library that every program using it must share.
  const TFigures Wal = TimeNoteAdds(Folder + "wal/", "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", Notes);
  std::printf("note add over %d adds: EXTRA median %.0f us p99 %.0f us; FULL median %.0f us p99 %.0f us; "
              "EXTRA/FULL median %.2fx; WAL+FULL median %.0f us p99 %.0f us\n",
              Notes, Extra.Median, Extra.P99, Full.Median, Full.P99, Extra.Median / Full.Median, Wal.Median, Wal.P99);

  FillLibrary(Folder + "library/");
  const std::string Data = Folder + "library/data/";
  std::vector<double> Micros;
  for (int I = 0; I < 50; ++I) {
    const auto Start = TClock::now();
    if (RepairLibraryIfDamaged(Data, 0)) {
      std::fprintf(stderr, "library_bench: the library was found damaged\n");
      return 1;
    }
    Micros.push_back(std::chrono::duration<double, std::micro>(TClock::now() - Start).count());
  }
  const TFigures Check = Summary(Micros);
  std::printf("library check at start, full library of %ju kB: median %.0f us p99 %.0f us\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(Data + "velmora.sqlite3") / 1024), Check.Median,
              Check.P99);
  std::filesystem::remove_all(Folder);
  return 0;
}
