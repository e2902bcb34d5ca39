/*
 * Runs the real program as a separate process and checks, through HTTP and a second SQLite
 * connection, how its requests hold the library file. Reading requests must end their transaction
 * so that another program can write straight after them. A write that meets another program's
 * exclusive lock must fail after the busy timeout with a generic error and leave nothing behind,
 * and the program must write normally once the lock is released.
 */
#include "tests/support/http_client.h"
#include "tests/support/other_connection.h"
#include "tests/support/remote_harness.h"
#include "tests/support/velmora_process.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

struct TReadingRequest {
  const char* Name;
  const char* Method;
  const char* Target;
  int Status;
};

void PrintTo(const TReadingRequest& Case, std::ostream* Out) { *Out << Case.Name; }

class ReadingRequests : public ::testing::TestWithParam<TReadingRequest> {};

TEST_P(ReadingRequests, LeaveTheFileFreeForAnotherProgramToWriteAtOnce) {
  // Pointed at an unreachable service, so the jobs page can only come from the cache, which is why
  // that case expects 503.
  TVelmoraProcess Velmora(AgainstService(UnreachableApiBase()));
  const std::uint16_t Port = Velmora.Port();
  ASSERT_NE(Port, 0);
  ASSERT_EQ(Post(Port, "/api/offline-notes", R"({"title":"mine"})").Status, 200);

  TRequestSpec Reading;
  Reading.Method = GetParam().Method;
  Reading.Target = GetParam().Target;
  EXPECT_EQ(Send(Port, Reading).Status, GetParam().Status);
  TOtherConnection Other(Velmora.AppDir() + "data/velmora.sqlite3");
  // Succeeds only if the reading request left no lock on the file.
  EXPECT_EQ(Other.Write("INSERT INTO offline_notes(title, body, created_at) VALUES('theirs', '', '2026-01-02 03:04');"),
            SQLITE_OK);

  const nlohmann::json Session = SessionOf(Port);
  std::vector<std::string> Titles;
  for (const auto& Note : Session["offline_notes"]) {
    Titles.push_back(Note["title"]);
  }
  // Newest first: the other program's row was inserted after the note posted through HTTP.
  EXPECT_EQ(Titles, (std::vector<std::string>{"theirs", "mine"}));
}

INSTANTIATE_TEST_SUITE_P(
    Store, ReadingRequests,
    ::testing::Values(TReadingRequest{"Session", "GET", "/api/session", 200},
                      // Reads the token, and the cached page once the service cannot be reached.
                      TReadingRequest{"CachedPage", "GET", "/api/v1/jobs", 503}),
    [](const ::testing::TestParamInfo<TReadingRequest>& Info) { return std::string(Info.param.Name); });

TEST(LockedDatabase, AWriteFailsAfterTheBusyTimeoutAndTheProgramWritesOnceTheLockIsGone) {
  TVelmoraProcess Velmora;
  const std::uint16_t Port = Velmora.Port();
  ASSERT_NE(Port, 0);
  TOtherConnection Other(Velmora.AppDir() + "data/velmora.sqlite3");
  ASSERT_EQ(Other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);

  const auto Start = std::chrono::steady_clock::now();
  const THttpAnswer Locked = Post(Port, "/api/saved-jobs/toggle", R"({"slug":"while-locked"})");
  const auto Waited = std::chrono::steady_clock::now() - Start;
  EXPECT_EQ(Locked.Status, 500);
  EXPECT_EQ(Locked.Body, R"({"ok":false,"error":"Local engine error."})");
  // The wait must reach about the busy timeout, yet end well short of a hang.
  EXPECT_GE(Waited, std::chrono::milliseconds(4500));
  EXPECT_LT(Waited, std::chrono::seconds(15));

  ASSERT_EQ(Other.Exec("COMMIT"), SQLITE_OK);
  EXPECT_EQ(Post(Port, "/api/saved-jobs/toggle", R"({"slug":"after-unlock"})").Body, R"({"ok":true,"saved":true})");
  const THttpAnswer Note = Post(Port, "/api/offline-notes", R"({"title":"after unlock"})");
  EXPECT_EQ(Note.Status, 200);
  EXPECT_TRUE(std::regex_match(Note.Body, std::regex(R"(\{"ok":true,"id":[1-9][0-9]*\})"))) << Note.Body;
  const nlohmann::json Session = SessionOf(Port);
  // The refused toggle left nothing behind: the slug saved after the lock is the only saved job.
  ASSERT_EQ(Session["saved_jobs"].size(), 1u);
  EXPECT_EQ(Session["saved_jobs"][0]["slug"], "after-unlock");
  EXPECT_EQ(Session["offline_notes"].size(), 1u);
}

} // namespace
} // namespace NVelmora::NTest
