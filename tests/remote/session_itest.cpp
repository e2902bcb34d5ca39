/*
 * Starts the engine as a process, writes rows straight into its SQLite database, and checks the
 * /api/session route. Stored text that is not valid UTF-8 must come back as parsable JSON with
 * replacement characters. A call to the service's /me happens only when the refresh parameter,
 * once decoded, is exactly 1.
 */
#include "tests/support/fake_service.h"
#include "tests/support/http_client.h"
#include "tests/support/remote_harness.h"
#include "tests/support/velmora_process.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace NVelmora::NTest {
namespace {

using TJson = nlohmann::ordered_json;

// Deleter for unique_ptr, so the connection closes even when a later ASSERT returns early.
struct TCloseDb {
  void operator()(sqlite3* Db) const { sqlite3_close(Db); }
};

// Writes into the program's database as another program would, bytes and all.
void WriteRows(const std::string& AppDir, const std::string& Sql) {
  sqlite3* Raw = nullptr;
  ASSERT_EQ(sqlite3_open((AppDir + "data/velmora.sqlite3").c_str(), &Raw), SQLITE_OK);
  std::unique_ptr<sqlite3, TCloseDb> Db(Raw);
  // Waits up to 5000 ms on a locked database, because the running engine may be using the same
  // file.
  sqlite3_busy_timeout(Db.get(), 5000);
  char* Error = nullptr;
  // Runs every statement in the string in order. The SQLite error text, when set, is printed with
  // the failure.
  ASSERT_EQ(sqlite3_exec(Db.get(), Sql.c_str(), nullptr, nullptr, &Error), SQLITE_OK) << (Error ? Error : "");
}

TEST(SessionRoute, StoredTextThatIsNotUtf8IsAnsweredWithReplacementCharacters) {
  TVelmoraProcess Velmora;
  ASSERT_NE(Velmora.Port(), 0);
  // CAST(X'..' AS TEXT) stores raw bytes as text without any UTF-8 check. A lone X'E9' is not
  // valid UTF-8, and X'C328' is a lead byte followed by an ASCII byte.
  WriteRows(Velmora.AppDir(),
            "INSERT INTO kv_store(k, v) VALUES('auth_token', 'tok'), ('user_json', '{\"name\":\"Ren' || "
            "CAST(X'E9' AS TEXT) || '\"}');"
            "INSERT INTO saved_jobs(slug, title, saved_at) VALUES('cafe', 'Caf' || CAST(X'E9' AS TEXT), "
            "'2026-01-02 03:04');"
            "INSERT INTO offline_notes(title, body, created_at) VALUES(CAST(X'C328' AS TEXT), 'ok', "
            "'2026-01-02 03:04');");

  const THttpAnswer Answer = Get(Velmora.Port(), "/api/session");
  ASSERT_EQ(Answer.Status, 200) << Answer.Body;
  const TJson Payload = TJson::parse(Answer.Body);  // throws on text that is not UTF-8
  EXPECT_EQ(Payload["authenticated"], true);
  // This user_json holds a non-UTF-8 byte. The route is expected to answer null for it while still
  // reporting authenticated.
  EXPECT_EQ(Payload["user"], nullptr);
  // EF BF BD is the UTF-8 encoding of U+FFFD, the replacement character.
  EXPECT_EQ(Payload["saved_jobs"].at(0)["title"], "Caf\xEF\xBF\xBD");
  // Only the bad lead byte is replaced. The '(' after it is kept.
  EXPECT_EQ(Payload["offline_notes"].at(0)["title"], "\xEF\xBF\xBD(");
}

TEST(SessionRoute, RefreshesOnlyForRefreshEqualToOne) {
  TFakeService Service;
  Service.Script("GET", "/me", {200, R"({"user":{"id":5}})"});
  TVelmoraProcess Velmora(AgainstService(Service.ApiBase()));
  ASSERT_NE(Velmora.Port(), 0);
  WriteRows(Velmora.AppDir(), "INSERT INTO kv_store(k, v) VALUES('auth_token', 'tok');");

  struct TCase {
    const char* Query;
    bool Calls;
  };
  // Only the exact value 1 triggers a refresh. The %31 case shows the value is percent-decoded
  // first and that other parameters are ignored.
  for (const TCase& Case : {TCase{"", false}, TCase{"?refresh=true", false}, TCase{"?refresh=yes", false},
                            TCase{"?refresh=", false}, TCase{"?refresh=01", false}, TCase{"?refresh=1", true},
                            TCase{"?x=2&refresh=%31", true}}) {
    Service.ClearRequests();
    const THttpAnswer Answer = Get(Velmora.Port(), std::string("/api/session") + Case.Query);
    EXPECT_EQ(Answer.Status, 200) << Case.Query;
    // The number of requests the service recorded shows whether the engine called /me.
    EXPECT_EQ(Service.Requests().size(), Case.Calls ? 1u : 0u) << Case.Query;
  }
  // After the refreshes, the user that /me returned is the one the route reports.
  EXPECT_EQ(TJson::parse(Get(Velmora.Port(), "/api/session").Body)["user"], TJson::parse(R"({"id":5})"));
}

} // namespace
} // namespace NVelmora::NTest
