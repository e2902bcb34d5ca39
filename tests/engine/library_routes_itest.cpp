/*
 * Drives a running Velmora process over HTTP to check the library routes: saving and unsaving jobs
 * by slug, adding and deleting offline notes, and how each change shows in /api/session. A
 * parameterised suite posts malformed or empty bodies to each route and checks the exact JSON
 * answer and headers, then checks that the session still lists no saved jobs and no notes. All
 * rows of that suite share one process, so a row that did write would also show in every later
 * row. Two standalone tests each start their own process: one traces a save, two notes, an unsave
 * and a delete through the session JSON, and the other has eight threads write at once and
 * compares what they were answered with what the session lists afterwards.
 */
#include "tests/support/http_client.h"
#include "tests/support/velmora_process.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace NVelmora::NTest {
namespace {

using TJson = nlohmann::ordered_json;

// A non-200 status is recorded as a failure, but the body is still parsed, so a body that is not
// JSON makes parse throw.
TJson Session(std::uint16_t Port) {
  const THttpAnswer Answer = Get(Port, "/api/session");
  EXPECT_EQ(Answer.Status, 200) << Answer.Body;
  return TJson::parse(Answer.Body);
}

// The id of an answer "{"ok":true,"id":N}", or -1 when the answer is not of that form.
int NoteId(const THttpAnswer& Answer) {
  // Compiled once. regex_match must cover the whole body, so extra members or spaces give -1:
  // {"ok":true,"id":12} yields 12, but {"ok":true,"id":12,"x":1} yields -1.
  static const std::regex Form(R"(\{"ok":true,"id":([0-9]+)\})");
  std::smatch Match;
  // The status test comes first and short-circuits, so a 400 answer never reaches the regex.
  return Answer.Status == 200 && std::regex_match(Answer.Body, Match, Form) ? std::stoi(Match[1]) : -1;
}

// One row of the validation table: the route, the raw request body, the expected status and the
// exact expected body.
struct TValidationCase {
  const char* Path;
  const char* Body;
  int Status;
  const char* Answer;
};

class LibraryValidation : public ::testing::TestWithParam<TValidationCase> {
protected:
  // The process starts once for the whole suite and is deleted after the last row, so every row
  // talks to the same server and store.
  static void SetUpTestSuite() { Velmora = new TVelmoraProcess(); }
  static void TearDownTestSuite() { delete Velmora; }
  static TVelmoraProcess* Velmora;
};
TVelmoraProcess* LibraryValidation::Velmora = nullptr;

// Because every row expects no change, empty saved_jobs and offline_notes also show that no
// earlier row in the shared process wrote anything.
TEST_P(LibraryValidation, AnswersExactlyAndChangesNothing) {
  // Port 0 means the process did not come up, so the case stops before posting.
  ASSERT_NE(Velmora->Port(), 0);
  const THttpAnswer Answer = Post(Velmora->Port(), GetParam().Path, GetParam().Body);
  EXPECT_EQ(Answer.Status, GetParam().Status);
  EXPECT_EQ(Answer.Body, GetParam().Answer);
  EXPECT_EQ(Answer.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Answer.Header("Connection"), "close");
  EXPECT_EQ(Answer.Header("Cache-Control"), "no-cache");
  const TJson State = Session(Velmora->Port());
  EXPECT_EQ(State["saved_jobs"], TJson::array());
  EXPECT_EQ(State["offline_notes"], TJson::array());
}

constexpr const char* Toggle = "/api/saved-jobs/toggle";
constexpr const char* AddNote = "/api/offline-notes";
constexpr const char* DeleteNote = "/api/offline-notes/delete";
// Answers are compared byte for byte, so member order and spacing are part of each expected body.
constexpr const char* InvalidPayload = R"({"ok":false,"error":"Invalid payload."})";
constexpr const char* SlugRequired = R"({"ok":false,"error":"Job slug required."})";
constexpr const char* TitleRequired = R"({"ok":false,"error":"Title is required."})";
constexpr const char* Ok = R"({"ok":true})";

// The toggle route answers InvalidPayload for anything that is not a JSON object, and SlugRequired
// for an object whose slug is missing, blank or not a string. The note route answers TitleRequired
// for every bad body, even unparsable ones. The delete route answers Ok for any id that matches no
// note.
INSTANTIATE_TEST_SUITE_P(
    Routes, LibraryValidation,
    ::testing::Values(
        TValidationCase{Toggle, "", 400, InvalidPayload}, TValidationCase{Toggle, " \r\n ", 400, InvalidPayload},
        TValidationCase{Toggle, "null", 400, InvalidPayload},
        TValidationCase{Toggle, R"([{"slug":"a"}])", 400, InvalidPayload},
        TValidationCase{Toggle, R"({"slug":"a")", 400, InvalidPayload},
        TValidationCase{Toggle, R"("slug")", 400, InvalidPayload}, TValidationCase{Toggle, "{}", 400, SlugRequired},
        TValidationCase{Toggle, R"({"slug":" \t "})", 400, SlugRequired},
        TValidationCase{Toggle, R"({"slug":17,"title":"x"})", 400, SlugRequired},
        TValidationCase{AddNote, "", 400, TitleRequired}, TValidationCase{AddNote, "{title:", 400, TitleRequired},
        TValidationCase{AddNote, R"(["title"])", 400, TitleRequired},
        TValidationCase{AddNote, R"({"body":"only a body"})", 400, TitleRequired},
        TValidationCase{AddNote, R"({"title":"  \n "})", 400, TitleRequired},
        TValidationCase{AddNote, R"({"title":5,"body":"b"})", 400, TitleRequired},
        TValidationCase{DeleteNote, "", 200, Ok}, TValidationCase{DeleteNote, "nonsense", 200, Ok},
        TValidationCase{DeleteNote, R"({"id":"1"})", 200, Ok}, TValidationCase{DeleteNote, R"({"id":0})", 200, Ok},
        TValidationCase{DeleteNote, R"({"id":-2})", 200, Ok}, TValidationCase{DeleteNote, R"({"id":99})", 200, Ok}));

TEST(LibraryRoutes, ChangesAreSeenInTheSession) {
  TVelmoraProcess Velmora;
  const std::uint16_t Port = Velmora.Port();
  ASSERT_NE(Port, 0);

  // Slug, title and employer are sent with surrounding spaces, and salary is sent as a number, to
  // see how each is stored.
  EXPECT_EQ(Post(Port, Toggle,
                 R"({"slug":" dev-7 ","title":"Developer","employer_name":" Acme ","country":"DE",)"
                 R"("city":"Berlin","salary":12,"sponsorship_badge":"Visa","apply_url":"https://a.example/7"})")
                .Body,
            R"({"ok":true,"saved":true})");
  // NoteId gives -1 on any other answer, so the ASSERT_GT below also catches a failed add. Second
  // > First requires the ids to grow.
  const int First = NoteId(Post(Port, AddNote, R"({"title":" Call Acme ","body":"  ask about visa \n"})"));
  const int Second = NoteId(Post(Port, AddNote, R"({"title":"Untitled body"})"));
  ASSERT_GT(First, 0);
  EXPECT_GT(Second, First);

  const THttpAnswer Answer = Get(Port, "/api/session");
  // rfind(prefix, 0) == 0 is a starts-with test: the session members must come in this order, and
  // the first saved job must begin with its id.
  EXPECT_EQ(Answer.Body.rfind(R"({"ok":true,"authenticated":false,"user":null,"saved_jobs":[{"id":)", 0), 0u)
      << Answer.Body;
  TJson State = TJson::parse(Answer.Body);
  ASSERT_EQ(State["saved_jobs"].size(), 1u);
  TJson Job = State["saved_jobs"][0];
  EXPECT_TRUE(Job["saved_at"].is_string());
  // saved_at and id are chosen by the server, so they are checked or dropped before the rest is
  // compared as text. ordered_json keeps the server's member order in dump.
  Job.erase("saved_at");
  Job.erase("id");
  // The slug comes back trimmed but employer_name keeps its spaces, and the numeric salary 12
  // comes back as an empty string.
  EXPECT_EQ(Job.dump(), R"({"slug":"dev-7","title":"Developer","employer_name":" Acme ","country":"DE",)"
                        R"("city":"Berlin","salary":"","sponsorship_badge":"Visa","apply_url":"https://a.example/7"})");
  ASSERT_EQ(State["offline_notes"].size(), 2u);
  // Notes are listed newest first. A note sent without a body gets "", and the title and body of
  // the first note come back trimmed.
  EXPECT_EQ(State["offline_notes"][0]["id"], Second);
  EXPECT_EQ(State["offline_notes"][0]["body"], "");
  EXPECT_EQ(State["offline_notes"][1]["id"], First);
  EXPECT_EQ(State["offline_notes"][1]["title"], "Call Acme");
  EXPECT_EQ(State["offline_notes"][1]["body"], "ask about visa");

  // Toggling a saved slug unsaves it; the slug alone is enough for that.
  EXPECT_EQ(Post(Port, Toggle, R"({"slug":"dev-7"})").Body, R"({"ok":true,"saved":false})");
  // The id is sent as a decimal, e.g. {"id":1.0} when First is 1, and must still delete that note.
  EXPECT_EQ(Post(Port, DeleteNote, R"({"id":)" + std::to_string(First) + ".0}").Body, Ok);
  State = Session(Port);
  EXPECT_EQ(State["saved_jobs"], TJson::array());
  ASSERT_EQ(State["offline_notes"].size(), 1u);
  EXPECT_EQ(State["offline_notes"][0]["id"], Second);
}

TEST(LibraryRoutes, ConcurrentWritesLoseNothingAndGetDistinctIds) {
  TVelmoraProcess Velmora;
  const std::uint16_t Port = Velmora.Port();
  ASSERT_NE(Port, 0);
  // 8 threads times 6 rounds gives 48 own slugs, 48 notes and 48 toggles of the shared slug.
  constexpr int Threads = 8;
  constexpr int Rounds = 6;

  // Each worker writes only its own TOutcome, so no lock is needed; the outcomes are read only
  // after every join.
  struct TOutcome {
    std::vector<int> NoteIds;
    int SharedSaved = 0;
    int SharedUnsaved = 0;
    std::vector<std::string> Failures;
  };
  std::vector<TOutcome> Outcomes(Threads);
  std::vector<std::thread> Workers;
  for (int T = 0; T < Threads; ++T) {
    Workers.emplace_back([&, T] {
      TOutcome& Out = Outcomes[T];
      for (int R = 0; R < Rounds; ++R) {
        // A name such as "3-5" makes each own slug and note title unique across threads and
        // rounds.
        const std::string Name = std::to_string(T) + "-" + std::to_string(R);
        const THttpAnswer Own = Post(Port, Toggle, R"({"slug":"job-)" + Name + R"("})");
        if (Own.Body != R"({"ok":true,"saved":true})") {
          Out.Failures.push_back("own toggle: " + Own.Body);
        }
        // Every thread also toggles one shared slug: each toggle must see the one before it.
        const THttpAnswer Shared = Post(Port, Toggle, R"({"slug":"shared"})");
        if (Shared.Body == R"({"ok":true,"saved":true})") {
          ++Out.SharedSaved;
        } else if (Shared.Body == R"({"ok":true,"saved":false})") {
          ++Out.SharedUnsaved;
        } else {
          Out.Failures.push_back("shared toggle: " + Shared.Body);
        }
        const THttpAnswer Note = Post(Port, AddNote, R"({"title":"note )" + Name + R"("})");
        if (const int Id = NoteId(Note); Id > 0) {
          Out.NoteIds.push_back(Id);
        } else {
          Out.Failures.push_back("note: " + Note.Body);
        }
      }
    });
  }
  for (std::thread& Worker : Workers) {
    Worker.join();
  }

  // The set collapses duplicate ids, so a size of 48 shows that all ids were distinct.
  std::set<int> Answered;
  int Saved = 0;
  int Unsaved = 0;
  for (const TOutcome& Out : Outcomes) {
    EXPECT_EQ(Out.Failures, std::vector<std::string>{});
    Answered.insert(Out.NoteIds.begin(), Out.NoteIds.end());
    Saved += Out.SharedSaved;
    Unsaved += Out.SharedUnsaved;
  }
  EXPECT_EQ(Answered.size(), std::size_t{Threads * Rounds});
  // The 48 shared toggles start from unsaved. If each toggle sees the state the one before it
  // left, they alternate into 24 saves and 24 unsaves. Two toggles that both answered saved:true
  // would make Saved exceed Unsaved.
  EXPECT_EQ(Saved, Unsaved);

  const TJson State = Session(Port);
  std::set<std::string> Slugs;
  for (const TJson& Job : State["saved_jobs"]) {
    Slugs.insert(Job["slug"].get<std::string>());
  }
  EXPECT_EQ(Slugs.size(), std::size_t{Threads * Rounds});
  // An even number of toggles leaves the shared slug unsaved, so only the 48 own slugs remain.
  EXPECT_EQ(Slugs.count("shared"), 0u);
  std::set<int> Listed;
  for (const TJson& Note : State["offline_notes"]) {
    Listed.insert(Note["id"].get<int>());
  }
  // Every id that was answered must be listed, and nothing else.
  EXPECT_EQ(Listed, Answered);
}

} // namespace
} // namespace NVelmora::NTest
