#include "tests/support/http_client.h"
#include "tests/support/other_connection.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace NVelmora::NTest {
namespace {

using TJson = nlohmann::json;

constexpr int Clients = 3;
constexpr int SlugsPerClient = 4;

// Rounds of one run; bench/crash_soak.sh asks for more through VLM_CRASH_ROUNDS.
int Rounds() {
  const char* Value = std::getenv("VLM_CRASH_ROUNDS");
  const int Asked = Value != nullptr ? std::atoi(Value) : 0;
  return Asked > 0 ? Asked : 4;
}

// The seed of a run's random choices (the moment of each kill, the slugs each client
// toggles): VLM_CRASH_SEED when set, so that a failed run's choices can be made again, else
// a fresh one. The threads' timing stays the system's, so a repeat is likelier, not certain,
// to meet the same fault. Nothing when the variable holds no number.
std::optional<std::uint32_t> ChooseSeed() {
  const char* Value = std::getenv("VLM_CRASH_SEED");
  if (Value == nullptr || *Value == '\0') {
    return std::random_device{}();
  }
  std::uint32_t Parsed = 0;
  const char* End = Value + std::strlen(Value);
  const auto [Stop, Error] = std::from_chars(Value, End, Parsed);
  if (Error != std::errc() || Stop != End) {
    return std::nullopt;
  }
  return Parsed;
}

// A slug's saved state as far as its one client knows it.
struct TSlugState {
  bool Known = false;             // as read from the file after the last kill
  std::optional<bool> Acked;      // the last answer of 200 this round
  bool Unanswered = false;        // a toggle after that one got no 200: it may or may not have committed
};

// What one client was told in one round. Each client has slugs of its own, so the state
// of each is known from its answers alone.
struct TClient {
  std::map<std::string, TSlugState> Slugs;
  std::map<std::string, int> Notes;  // acknowledged: title -> id
};

// Adds notes and toggles saved jobs until an answer is not 200: from the kill on, none is.
void RunClient(std::uint16_t Port, int Index, int Round, std::uint32_t Seed, TClient& Client, std::atomic<int>& Acks) {
  std::seed_seq Seeds{Seed, static_cast<std::uint32_t>(Round), static_cast<std::uint32_t>(Index)};
  std::mt19937 Random(Seeds);
  for (int Serial = 0;; ++Serial) {
    if (Serial % 2 == 0) {
      const std::string Title = "c" + std::to_string(Index) + "-r" + std::to_string(Round) + "-" + std::to_string(Serial);
      const THttpAnswer Answer = Post(Port, "/api/offline-notes", TJson{{"title", Title}, {"body", "b"}}.dump());
      const TJson Body = TJson::parse(Answer.Body, nullptr, false);
      if (Answer.Status != 200 || !Body.is_object() || !Body.contains("id")) {
        return;
      }
      Client.Notes[Title] = Body["id"].get<int>();
    } else {
      const std::string Slug = "c" + std::to_string(Index) + "-s" + std::to_string(Random() % SlugsPerClient);
      TSlugState& State = Client.Slugs[Slug];
      State.Unanswered = true;
      const THttpAnswer Answer = Post(Port, "/api/saved-jobs/toggle", TJson{{"slug", Slug}, {"title", Slug}}.dump());
      const TJson Body = TJson::parse(Answer.Body, nullptr, false);
      if (Answer.Status != 200 || !Body.is_object() || !Body.contains("saved")) {
        return;
      }
      State.Acked = Body["saved"].get<bool>();
      State.Unanswered = false;
    }
    Acks.fetch_add(1);
  }
}

struct TTally {
  int Kills = 0;
  int IntegrityOk = 0;
  int Acknowledged = 0;  // answers of 200
  int Lost = 0;          // acknowledged notes missing, and slugs whose last acknowledged state is not the file's
};

// Checks the file after a kill against what the clients were told, and carries each slug's
// state from the file into the next round.
void CheckFile(const std::string& DbPath, std::vector<TClient>& Clients, TTally& Tally) {
  std::vector<std::string> Lost;
  // The first connection to open the file undoes a transaction the kill cut short.
  TOtherConnection Check(DbPath, 5000);
  const std::vector<std::string> Integrity = Check.Texts("PRAGMA integrity_check;");
  EXPECT_EQ(Integrity, std::vector<std::string>{"ok"});
  Tally.IntegrityOk += Integrity == std::vector<std::string>{"ok"} ? 1 : 0;

  std::map<std::string, int> Stored;
  for (const std::string& Row : Check.Texts("SELECT title || ' ' || id FROM offline_notes;")) {
    const std::size_t Space = Row.rfind(' ');
    Stored[Row.substr(0, Space)] = std::atoi(Row.c_str() + Space + 1);
  }
  const std::vector<std::string> Rows = Check.Texts("SELECT slug FROM saved_jobs;");
  const std::set<std::string> Saved(Rows.begin(), Rows.end());
  for (TClient& Client : Clients) {
    for (const auto& [Title, Id] : Client.Notes) {
      const auto It = Stored.find(Title);
      if (It == Stored.end() || It->second != Id) {
        Lost.push_back("note " + Title + " (id " + std::to_string(Id) + ") is not in the file");
      }
    }
    Client.Notes.clear();
    for (auto& [Slug, State] : Client.Slugs) {
      const bool Actual = Saved.count(Slug) != 0;
      const bool Expected = State.Acked.value_or(State.Known);
      if (!State.Unanswered && Actual != Expected) {
        Lost.push_back(Slug + " is " + (Actual ? "saved" : "not saved") + " after an answer that said otherwise");
      }
      State = TSlugState{Actual, std::nullopt, false};
    }
  }
  Tally.Lost += static_cast<int>(Lost.size());
  if (!Lost.empty()) {
    ADD_FAILURE() << Lost.size() << " acknowledged writes lost, the first: " << Lost.front();
  }
}

TEST(CrashSafety, EveryAcknowledgedWriteSurvivesAKillAtARandomMoment) {
  TTempDir Dir;
  const std::string AppDir = Dir.Path() + "app/";
  std::vector<TClient> Clients(NTest::Clients);
  const std::optional<std::uint32_t> RunSeed = ChooseSeed();
  ASSERT_TRUE(RunSeed) << "VLM_CRASH_SEED holds no number: " << std::getenv("VLM_CRASH_SEED");
  const std::string Replay = "VLM_CRASH_SEED=" + std::to_string(*RunSeed);
  std::printf("crash safety: seed %u (%s repeats its choices)\n", *RunSeed, Replay.c_str());
  std::fflush(stdout);
  RecordProperty("seed", std::to_string(*RunSeed));
  SCOPED_TRACE(Replay);
  std::mt19937 Random(*RunSeed);
  TTally Tally;

  for (int Round = 0; Round < Rounds(); ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    TVelmoraProcess Velmora(TVelmoraOptions{}, AppDir);
    const std::uint16_t Port = Velmora.Port();
    ASSERT_NE(Port, 0) << Velmora.Stderr();

    std::atomic<int> Acks{0};
    std::vector<std::thread> Threads;
    for (int Index = 0; Index < NTest::Clients; ++Index) {
      Threads.emplace_back(RunClient, Port, Index, Round, *RunSeed, std::ref(Clients[Index]), std::ref(Acks));
    }
    // Some writes first, so that every round has acknowledged ones to lose; then a moment
    // of the writing chosen at random.
    EXPECT_TRUE(WaitUntil([&] { return Acks.load() >= 10; }, std::chrono::seconds(10), std::chrono::milliseconds(1)))
        << "the clients were not answered";
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 500)(Random)));
    ASSERT_EQ(::kill(Velmora.Pid(), SIGKILL), 0);
    EXPECT_EQ(Velmora.WaitForExit(std::chrono::seconds(10)), 128 + SIGKILL);
    ++Tally.Kills;
    for (std::thread& Thread : Threads) {
      Thread.join();
    }
    Tally.Acknowledged += Acks.load();
    CheckFile(AppDir + "data/velmora.sqlite3", Clients, Tally);
  }

  std::printf("crash safety: %d kills, integrity ok %d/%d, %d acknowledged writes, %d acknowledged writes lost\n",
              Tally.Kills, Tally.IntegrityOk, Tally.Kills, Tally.Acknowledged, Tally.Lost);
  EXPECT_EQ(Tally.Lost, 0);
}

} // namespace
} // namespace NVelmora::NTest
