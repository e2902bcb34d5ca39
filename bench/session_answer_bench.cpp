// The session answer's cost in one thread, without HTTP, over the rows of
// bench/session_rows.sql, for two ways to write it and for the answer kept:
//   tree    the rows into an nlohmann document under the store group, dumped after it
//           (how the answer was written before; the reference for the ratios);
//   writer  the program's way when something stored has changed: plain rows under the
//           group, SessionAnswerJson after it;
//   kept    the program's BuildSessionJson while nothing stored has changed.
// All three must give the same bytes before anything is timed. Rounds are interleaved,
// the order turning each round; each figure is the median over the rounds of the mean
// time per answer, for the whole answer and for the part that holds the store group.
//
//   session_answer_bench [rounds=15] [answers per round=300] [name]
//
// A candidate's name runs that one alone, for a profiler.

#include "engine/json_util.h"
#include "engine/uapi.h"
#include "remote/session.h"
#include "remote/session_store.h"
#include "store/sqlite.h"
#include "tests/support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace NVelmora;
using TClock = std::chrono::steady_clock;

// Adds the time from its construction to its end to Total.
class TTimed {
public:
  explicit TTimed(TClock::duration& Total) : Total_(Total), Start_(TClock::now()) {}
  ~TTimed() { Total_ += TClock::now() - Start_; }

private:
  TClock::duration& Total_;
  TClock::time_point Start_;
};

std::string TreeAnswer(TVelmoraApiServer& Engine, TClock::duration& Locked) {
  std::string Token;
  std::string UserText;
  {
    TTimed Timed(Locked);
    TStoreGroup Store(Engine.Store());
    Token = StoredToken(Store);
    UserText = StoredUserJson(Store);
  }
  TJson Payload = TJson::object();
  Payload["ok"] = true;
  Payload["authenticated"] = !Token.empty();
  if (std::optional<TJson> User = ParseJsonObject(UserText)) {
    Payload["user"] = std::move(*User);
  } else {
    Payload["user"] = nullptr;
  }
  {
    TTimed Timed(Locked);
    TStoreGroup Store(Engine.Store());
    TJson Jobs = TJson::array();
    Store.Database().BeginRead();
    TStatement SelectJobs(Store.Database(),
                          "SELECT id, slug, title, employer_name, country, city, salary, sponsorship_badge, "
                          "apply_url, saved_at FROM saved_jobs ORDER BY id DESC LIMIT 120;");
    while (SelectJobs.Step()) {
      TJson Job = TJson::object();
      Job["id"] = SelectJobs.Int("id");
      for (const char* Column : {"slug", "title", "employer_name", "country", "city", "salary",
                                 "sponsorship_badge", "apply_url", "saved_at"}) {
        Job[Column] = SelectJobs.Text(Column);
      }
      Jobs.push_back(std::move(Job));
    }
    TJson Notes = TJson::array();
    TStatement SelectNotes(Store.Database(),
                           "SELECT id, title, body, created_at FROM offline_notes ORDER BY id DESC LIMIT 100;");
    while (SelectNotes.Step()) {
      TJson Note = TJson::object();
      Note["id"] = SelectNotes.Int("id");
      Note["title"] = SelectNotes.Text("title");
      Note["body"] = SelectNotes.Text("body");
      Note["created_at"] = SelectNotes.Text("created_at");
      Notes.push_back(std::move(Note));
    }
    Payload["saved_jobs"] = std::move(Jobs);
    Payload["offline_notes"] = std::move(Notes);
  }
  return WriteJson(Payload);
}

std::string WriterAnswer(TVelmoraApiServer& Engine, TClock::duration& Locked) {
  std::string Token;
  std::string UserText;
  std::vector<TSavedJob> Jobs;
  std::vector<TOfflineNote> Notes;
  {
    TTimed Timed(Locked);
    TStoreGroup Store(Engine.Store());
    Token = StoredToken(Store);
    UserText = StoredUserJson(Store);
    Jobs = Store.SavedJobs();
    Notes = Store.OfflineNotes();
  }
  return SessionAnswerJson(!Token.empty(), ParseJsonObject(UserText), Jobs, Notes);
}

std::string KeptAnswer(TVelmoraApiServer& Engine, TClock::duration&) {
  return Engine.BuildSessionJson(false);
}

struct TCandidate {
  const char* Name;
  std::function<std::string(TVelmoraApiServer&, TClock::duration&)> Answer;
  std::vector<double> TotalUs;
  std::vector<double> LockedUs;
};

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

} // namespace

int main(int Argc, char** Argv) {
  const int Rounds = Argc > 1 ? std::atoi(Argv[1]) : 15;
  const int Answers = Argc > 2 ? std::atoi(Argv[2]) : 300;
  const std::string Only = Argc > 3 ? Argv[3] : "";
  if (Rounds < 1 || Answers < 1) {
    std::fprintf(stderr, "usage: session_answer_bench [rounds=15] [answers per round=300] [name]\n");
    return 2;
  }
  NTest::TTempDir Dir;
  TVelmoraApiServer Engine(Dir.Path(), 19029);
  std::ifstream Rows(VLM_SOURCE_DIR "/bench/session_rows.sql");
  std::stringstream Sql;
  Sql << Rows.rdbuf();
  if (!Rows) {
    std::fprintf(stderr, "session_answer_bench: cannot read bench/session_rows.sql\n");
    return 1;
  }
  {
    TStoreGroup Store(Engine.Store());
    Store.Database().Exec(Sql.str().c_str());
  }

  std::vector<TCandidate> Candidates{{"tree", TreeAnswer, {}, {}},
                                     {"writer", WriterAnswer, {}, {}},
                                     {"kept", KeptAnswer, {}, {}}};
  TClock::duration Unused{};
  const std::string Expected = TreeAnswer(Engine, Unused);
  for (TCandidate& Candidate : Candidates) {
    if (Candidate.Answer(Engine, Unused) != Expected) {
      std::fprintf(stderr, "session_answer_bench: %s gives other bytes than tree\n", Candidate.Name);
      return 1;
    }
  }
  std::printf("answer: %zu bytes; %d rounds of %d answers\n", Expected.size(), Rounds, Answers);

  for (int Round = 0; Round < Rounds; ++Round) {
    for (std::size_t K = 0; K < Candidates.size(); ++K) {
      TCandidate& Candidate = Candidates[(K + static_cast<std::size_t>(Round)) % Candidates.size()];
      if (!Only.empty() && Only != Candidate.Name) {
        continue;
      }
      TClock::duration Locked{};
      const auto Start = TClock::now();
      for (int I = 0; I < Answers; ++I) {
        Candidate.Answer(Engine, Locked);
      }
      const std::chrono::duration<double, std::micro> Total = TClock::now() - Start;
      Candidate.TotalUs.push_back(Total.count() / Answers);
      Candidate.LockedUs.push_back(std::chrono::duration<double, std::micro>(Locked).count() / Answers);
    }
  }

  if (!Only.empty()) {
    return 0;
  }
  const double TreeTotal = Median(Candidates[0].TotalUs);
  const double TreeLocked = Median(Candidates[0].LockedUs);
  std::printf("%-15s %13s %7s %14s %7s\n", "", "answer", "/tree", "store group", "/tree");
  for (const TCandidate& Candidate : Candidates) {
    if (Candidate.TotalUs.empty()) {
      continue;
    }
    const double Total = Median(Candidate.TotalUs);
    const double Locked = Median(Candidate.LockedUs);
    std::printf("%-15s %10.1f us %6.2fx", Candidate.Name, Total, Total / TreeTotal);
    if (Locked > 0) {
      std::printf(" %11.1f us %6.2fx\n", Locked, Locked / TreeLocked);
    } else {
      std::printf(" %14s %7s\n", "-", "-");
    }
  }
  return 0;
}
