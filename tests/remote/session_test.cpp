/*
 * Unit tests of the engine's session JSON, built in-process against a fake service and a store in
 * a temporary folder. A table of cases covers when the stored token leads to a /me call, and how
 * each answer replaces, keeps or erases the stored user and token. Another test stores many
 * awkward texts and requires the answer to match nlohmann's dump of the expected document byte for
 * byte. A third changes the store, through the engine or through another SQLite connection, after
 * the same answer has been given twice. It then requires the next answer to differ and to equal
 * what a freshly built engine gives.
 */
#include "engine/json_util.h"
#include "engine/routes.h"
#include "store/sqlite.h"
#include "tests/support/fake_service.h"
#include "tests/support/other_connection.h"
#include "tests/support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

// A text no case stores, meaning "no auth_token row". It is also passed as KvGet's default, so a
// missing row reads back as this text.
constexpr const char* Absent = "<absent>";
constexpr const char* StoredUser = R"({"id":1,"name":"Ada"})";

struct TSessionCase {
  std::string Name;
  std::string Token;      // stored auth_token; Absent for none
  bool Refresh;
  int MeStatus;           // 0: the service is down
  std::string MeBody;
  // Whether exactly one GET /me is expected at the service.
  bool ExpectCall;
  bool Authenticated;
  std::string User;       // the payload's "user" as JSON text
  std::string KeptToken;  // auth_token afterwards
  std::string KeptUser;   // user_json afterwards
};

class Session : public ::testing::TestWithParam<TSessionCase> {};

TEST_P(Session, RefreshesOrDropsTheStoredSession) {
  const TSessionCase& Case = GetParam();
  TFakeService Service;
  TTempDir Dir;
  TVelmoraApiServer Engine(Dir.Path(), 19029);
  Engine.ApiBase = Service.ApiBase();
  // A status of 0 stops the service, so the engine's /me call cannot connect.
  if (Case.MeStatus == 0) {
    Service.Stop();
  } else {
    Service.Script("GET", "/me", {Case.MeStatus, Case.MeBody});
  }
  {
    // The store group lives in its own block, so it ends before BuildSessionJson runs.
    TStoreGroup Store(Engine.Store());
    if (Case.Token != Absent) {
      Store.KvSet("auth_token", Case.Token);
    }
    Store.KvSet("user_json", StoredUser);
    // Exactly one note is added, so offline_notes is expected to hold one entry.
    ASSERT_EQ(Store.AddOfflineNote("note", ""), 1);
  }

  const TJson Payload = TJson::parse(Engine.BuildSessionJson(Case.Refresh));

  // ordered_json keeps members in parse order, so collecting the keys checks the order of the
  // answer's members, not just their presence.
  std::vector<std::string> Members;
  for (const auto& Item : Payload.items()) {
    Members.push_back(Item.key());
  }
  EXPECT_EQ(Members, (std::vector<std::string>{"ok", "authenticated", "user", "saved_jobs", "offline_notes"}));
  EXPECT_EQ(Payload["ok"], true);
  EXPECT_EQ(Payload["authenticated"], Case.Authenticated);
  EXPECT_EQ(Payload["user"], TJson::parse(Case.User));
  EXPECT_EQ(Payload["saved_jobs"], TJson::array());
  EXPECT_EQ(Payload["offline_notes"].size(), 1u);
  {
    TStoreGroup Store(Engine.Store());
    EXPECT_EQ(Store.KvGet("auth_token", Absent), Case.KeptToken);
    // Compared as parsed JSON, so spacing in the stored text does not matter.
    EXPECT_EQ(TJson::parse(Store.KvGet("user_json", "null")), TJson::parse(Case.KeptUser));
  }

  const std::vector<TRecordedRequest> Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), Case.ExpectCall ? 1u : 0u);
  if (Case.ExpectCall) {
    EXPECT_EQ(Requests[0].Method, "GET");
    EXPECT_EQ(Requests[0].Path, "/me");
    // The token is sent trimmed: the case that stores " tok " still expects "Bearer tok".
    EXPECT_EQ(Requests[0].Header("Authorization"), "Bearer tok");
  }
}

// Differs from StoredUser in its name and roles, so a replacement is visible.
const std::string NewUser = R"({"id":1,"name":"Ada L.","roles":["member"]})";

// Each row lists the stored token, the refresh flag, and the /me status and body. It then lists
// whether a call is expected, the authenticated flag, the answer's user, and the stored token and
// user afterwards. Only a 401 erases both. A user object replaces the stored user, while the
// padded token is kept as stored. Null, an array, an answer that is not an object, a 500 or an
// unreachable service keep what was stored. A blank or absent token makes no call and counts as
// signed out.
INSTANTIATE_TEST_SUITE_P(
    Remote, Session,
    ::testing::Values(
        TSessionCase{"NoTokenNoCall", Absent, true, 200, "{}", false, false, StoredUser, Absent, StoredUser},
        TSessionCase{"BlankTokenNoCall", " \t ", true, 200, "{}", false, false, StoredUser, " \t ", StoredUser},
        TSessionCase{"NoRefreshNoCall", "tok", false, 401, "{}", false, true, StoredUser, "tok", StoredUser},
        TSessionCase{"UserObjectReplaced", " tok ", true, 200, R"({"user":)" + NewUser + "}", true, true, NewUser,
                     " tok ", NewUser},
        TSessionCase{"UserNullKept", "tok", true, 200, R"({"user":null})", true, true, StoredUser, "tok", StoredUser},
        TSessionCase{"UserArrayKept", "tok", true, 200, R"({"user":[{"id":2}]})", true, true, StoredUser, "tok",
                     StoredUser},
        TSessionCase{"AnswerNotAnObject", "tok", true, 200, R"([{"user":{"id":2}}])", true, true, StoredUser, "tok",
                     StoredUser},
        TSessionCase{"UnauthorizedErasesBoth", "tok", true, 401, R"({"error":"expired"})", true, false, "null",
                     Absent, "null"},
        TSessionCase{"ServerErrorKept", "tok", true, 500, R"({"user":{"id":2}})", true, true, StoredUser, "tok",
                     StoredUser},
        TSessionCase{"ServiceDownKept", "tok", true, 0, "", false, true, StoredUser, "tok", StoredUser}),
    [](const ::testing::TestParamInfo<TSessionCase>& Info) { return Info.param.Name; });

// Text as other programs may have stored it: every escape, well-formed UTF-8 that stays as
// it is, and bytes that are not UTF-8 at all.
const std::vector<std::string> StoredTexts = {
    "Engineer",
    "",
    R"(quote " backslash \ slash /)",
    "\b\f\n\r\t \x01\x1f",
    std::string("nul \0 inside", 12),
    "del \x7f, line separator \xE2\x80\xA8, emoji \xF0\x9F\x98\x80",
    "Latin-1 Ren\xE9",
    "broken pair \xC3\x28",
    "surrogate \xED\xA0\x80",
    "never UTF-8 \xF5\xFF, lone \x80",
    "cut off \xE2\x82",
};

// The session's answer is compared, byte for byte, with nlohmann's dump of the document
// the answer stands for, built here from what was stored.
TEST(SessionAnswer, IsTheDumpOfItsDocumentByteForByte) {
  TTempDir Dir;
  TVelmoraApiServer Engine(Dir.Path(), 19029);
  const std::string User = R"({"name":"Ren\u00e9 \"R\"","score":1.5,"tags":["a",null,{"deep":true}],"id":7})";
  const std::size_t Count = StoredTexts.size();
  // Spreads the samples diagonally: cell (Row, Column) gets sample (Row + Column) mod Count. With
  // 11 samples, row 2 column 9 gets sample 0, and every sample lands in every column.
  const auto Text = [&](std::size_t Row, std::size_t Column) { return StoredTexts[(Row + Column) % Count]; };
  const char* const JobColumns[] = {"slug", "title", "employer_name", "country", "city",
                                    "salary", "sponsorship_badge", "apply_url", "saved_at"};
  const char* const NoteColumns[] = {"title", "body", "created_at"};
  {
    TStoreGroup Store(Engine.Store());
    Store.KvSet("auth_token", "tok");
    Store.KvSet("user_json", User);
    for (std::size_t Row = 0; Row < Count; ++Row) {
      TStatement Job(Store.Database(),
                     "INSERT INTO saved_jobs(slug, title, employer_name, country, city, salary, sponsorship_badge, "
                     "apply_url, saved_at) VALUES(:c0, :c1, :c2, :c3, :c4, :c5, :c6, :c7, :c8);");
      for (std::size_t Column = 0; Column < std::size(JobColumns); ++Column) {
        // Slugs are unique, so the row number tells them apart.
        const std::string Value = Column == 0 ? Text(Row, Column) + std::to_string(Row) : Text(Row, Column);
        // Parameters :c0 to :c8 match JobColumns by index.
        Job.Bind((":c" + std::to_string(Column)).c_str(), Value);
      }
      Job.Step();
      TStatement Note(Store.Database(), "INSERT INTO offline_notes(title, body, created_at) VALUES(:c0, :c1, :c2);");
      for (std::size_t Column = 0; Column < std::size(NoteColumns); ++Column) {
        // Notes start 5 samples further on, so a note row does not mirror its job row.
        Note.Bind((":c" + std::to_string(Column)).c_str(), Text(Row + 5, Column));
      }
      Note.Step();
    }
  }

  // ordered_json keeps insertion order, so members are added in the order the answer must list
  // them.
  TJson Expected = TJson::object();
  Expected["ok"] = true;
  Expected["authenticated"] = true;
  Expected["user"] = TJson::parse(User);
  Expected["saved_jobs"] = TJson::array();
  Expected["offline_notes"] = TJson::array();
  // Rows run from last to first, so the newest row is expected first. Ids are Row + 1 because both
  // tables start empty.
  for (std::size_t Row = Count; Row-- > 0;) {
    TJson Job = TJson::object();
    Job["id"] = Row + 1;
    for (std::size_t Column = 0; Column < std::size(JobColumns); ++Column) {
      Job[JobColumns[Column]] = Column == 0 ? Text(Row, Column) + std::to_string(Row) : Text(Row, Column);
    }
    Expected["saved_jobs"].push_back(Job);
    TJson Note = TJson::object();
    Note["id"] = Row + 1;
    for (std::size_t Column = 0; Column < std::size(NoteColumns); ++Column) {
      Note[NoteColumns[Column]] = Text(Row + 5, Column);
    }
    Expected["offline_notes"].push_back(Note);
  }

  // WriteJson turns the expected document into text, and the engine's answer must match it
  // exactly, byte for byte.
  EXPECT_EQ(Engine.BuildSessionJson(false), WriteJson(Expected));
  // Called a second time because the second answer may be the kept one, and it must be identical.
  EXPECT_EQ(Engine.BuildSessionJson(false), WriteJson(Expected)) << "given again unchanged";
}

struct TChangeCase {
  const char* Name;
  std::function<void(TVelmoraApiServer&, TOtherConnection&)> Change;
};

// Makes gtest print a case by its name instead of dumping the bytes of the std::function.
void PrintTo(const TChangeCase& Case, std::ostream* Out) { *Out << Case.Name; }

class SessionAfterAChange : public ::testing::TestWithParam<TChangeCase> {};

// The last answer is given again only while nothing stored has changed: the answer after a
// change, by the engine or by another program, is the one an engine that kept nothing gives.
TEST_P(SessionAfterAChange, ShowsInTheNextAnswer) {
  TTempDir Dir;
  TVelmoraApiServer Engine(Dir.Path(), 19029);
  {
    TStoreGroup Store(Engine.Store());
    Store.KvSet("auth_token", "tok");
    Store.KvSet("user_json", StoredUser);
    bool Saved = false;
    // Saves job "a", which the EngineRemovesAJob case toggles again.
    ASSERT_TRUE(Store.ToggleSavedJob(SavedJobFromJson(TJson::parse(R"({"slug":"a","title":"A"})")), Saved));
    ASSERT_EQ(Store.AddOfflineNote("n", "body"), 1);
  }
  const std::string Before = Engine.BuildSessionJson(false);
  // The second build must equal the first. Any difference after the change then comes from the
  // change, not from building twice.
  ASSERT_EQ(Engine.BuildSessionJson(false), Before);

  // A separate SQLite connection to the same file, standing for another program.
  TOtherConnection Other(Dir.Path() + "data/velmora.sqlite3");
  GetParam().Change(Engine, Other);
  const std::string After = Engine.BuildSessionJson(false);
  EXPECT_NE(After, Before);
  // A new engine over the same folder has kept nothing, so its answer is the reference After must
  // equal.
  TVelmoraApiServer Fresh(Dir.Path(), 19029);
  EXPECT_EQ(After, Fresh.BuildSessionJson(false));
}

// Each change runs in its own store group, which ends before the next answer is built.
void InGroup(TVelmoraApiServer& Engine, const std::function<void(TStoreGroup&)>& Calls) {
  TStoreGroup Store(Engine.Store());
  Calls(Store);
}

INSTANTIATE_TEST_SUITE_P(
    Remote, SessionAfterAChange,
    ::testing::Values(
        TChangeCase{"EngineSavesAJob",
                    [](TVelmoraApiServer& E, TOtherConnection&) {
                      bool Saved = false;
                      InGroup(E, [&](TStoreGroup& S) {
                        S.ToggleSavedJob(SavedJobFromJson(TJson::parse(R"({"slug":"b"})")), Saved);
                      });
                    }},
        TChangeCase{"EngineRemovesAJob",
                    [](TVelmoraApiServer& E, TOtherConnection&) {
                      bool Saved = false;
                      InGroup(E, [&](TStoreGroup& S) {
                        S.ToggleSavedJob(SavedJobFromJson(TJson::parse(R"({"slug":"a"})")), Saved);
                      });
                    }},
        TChangeCase{"EngineAddsANote",
                    [](TVelmoraApiServer& E, TOtherConnection&) {
                      InGroup(E, [](TStoreGroup& S) { S.AddOfflineNote("m", ""); });
                    }},
        TChangeCase{"EngineDeletesANote",
                    [](TVelmoraApiServer& E, TOtherConnection&) {
                      // Note 1 is the note added during setup.
                      InGroup(E, [](TStoreGroup& S) { S.DeleteOfflineNote(1); });
                    }},
        TChangeCase{"EngineStoresAnotherUser",
                    [](TVelmoraApiServer& E, TOtherConnection&) {
                      InGroup(E, [](TStoreGroup& S) { S.KvSet("user_json", R"({"id":1,"name":"Ida"})"); });
                    }},
        TChangeCase{"EngineSignsOut",
                    [](TVelmoraApiServer& E, TOtherConnection&) {
                      InGroup(E, [](TStoreGroup& S) { S.KvDelete("auth_token"); });
                    }},
        TChangeCase{"OtherProgramRenamesAJob",
                    [](TVelmoraApiServer&, TOtherConnection& O) {
                      // Changes only a title, so the number of rows stays the same.
                      ASSERT_EQ(O.Write("UPDATE saved_jobs SET title = 'B';"), SQLITE_OK);
                    }},
        TChangeCase{"OtherProgramAddsANote",
                    [](TVelmoraApiServer&, TOtherConnection& O) {
                      ASSERT_EQ(O.Write("INSERT INTO offline_notes(title, created_at) VALUES('m', 'now');"), SQLITE_OK);
                    }},
        TChangeCase{"OtherProgramSignsOut",
                    [](TVelmoraApiServer&, TOtherConnection& O) {
                      ASSERT_EQ(O.Write("DELETE FROM kv_store WHERE k = 'auth_token';"), SQLITE_OK);
                    }},
        TChangeCase{"OtherProgramEmptiesTheLists",
                    [](TVelmoraApiServer&, TOtherConnection& O) {
                      // Two statements run in one call, emptying both lists.
                      ASSERT_EQ(O.Write("DELETE FROM saved_jobs; DELETE FROM offline_notes;"), SQLITE_OK);
                    }}),
    [](const ::testing::TestParamInfo<TChangeCase>& Info) { return std::string(Info.param.Name); });

TEST(SessionAnswer, IsCompactWhenSignedOutWithNothingStored) {
  TTempDir Dir;
  TVelmoraApiServer Engine(Dir.Path(), 19029);
  // The exact text: no spaces, members in this order, and empty arrays when nothing is stored.
  EXPECT_EQ(Engine.BuildSessionJson(true),
            R"({"ok":true,"authenticated":false,"user":null,"saved_jobs":[],"offline_notes":[]})");
}

} // namespace
} // namespace NVelmora::NTest
