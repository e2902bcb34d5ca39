/*
 * Starts the program as a child process and checks its start-up. The banner is written whole to
 * stdout, and a closed stdout, a fully taken port range of 19029 to 19044, or a plain file named
 * data each end it with exit code 217. The data folder is created with mode 0700, holds the
 * expected tables and keeps existing rows, and the working folder is the real executable's folder
 * even when started through a link. Tables reads table names from a database so the schema can be
 * checked without the program.
 */
#include "tests/support/held_port.h"
#include "tests/support/http_client.h"
#include "tests/support/other_user.h"
#include "tests/support/velmora_process.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

// The banner is this prefix, then the bound port and "/\n", so the port printed is the one
// actually served.
constexpr const char* BannerStart = "[Velmora] Native engine listening at http://127.0.0.1:";


// Returns the set of table names in the database at DbPath, or an empty set when it cannot be
// opened read-only.
std::set<std::string> Tables(const std::string& DbPath) {
  std::set<std::string> Names;
  sqlite3* Db = nullptr;
  if (sqlite3_open_v2(DbPath.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        Db, "SELECT name FROM sqlite_master WHERE type = 'table';",
        [](void* Out, int, char** Values, char**) {
          static_cast<std::set<std::string>*>(Out)->insert(Values[0]);
          return 0;
        },
        &Names, nullptr);
  }
  // Closed whether or not the open succeeded, since sqlite3_open_v2 can hand back a handle even on
  // failure, and closing a null handle does nothing.
  sqlite3_close(Db);
  return Names;
}

TEST(Banner, IsWrittenWholeToARedirectedStdoutWhileTheProgramKeepsRunning) {
  TVelmoraProcess Velmora;
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  EXPECT_EQ(Velmora.Stdout(), BannerStart + std::to_string(Velmora.Port()) + "/\n");
  // A zero wait only polls: nullopt means the process is still alive right after printing its
  // banner.
  EXPECT_EQ(Velmora.WaitForExit(0ms), std::nullopt) << "the program ended after its banner";
  EXPECT_EQ(Get(Velmora.Port(), "/api/health").Status, 200);
  EXPECT_EQ(Velmora.Stderr(), "");
}

TEST(Banner, AClosedStdoutEndsTheProgramWith217AndAReport) {
  TVelmoraOptions Options;
  Options.CloseStdout = true;
  Options.WaitForBanner = false;
  TVelmoraProcess Velmora(Options);
  EXPECT_EQ(Velmora.WaitForExit(10s), 217);
  EXPECT_NE(Velmora.Stderr().find("standard output"), std::string::npos) << Velmora.Stderr();
}

TEST(PortFallback, WithEveryPortTakenTheProgramEndsWith217AndNoBanner) {
  std::vector<THeldPort> Held;
  // Holds all 16 ports of the range, 19029 through 19044 inclusive, so the program has nowhere
  // left to bind.
  for (std::uint16_t Port = 19029; Port <= 19044; ++Port) {
    Held.emplace_back(Port);
    ASSERT_TRUE(Held.back().Held()) << "port " << Port << " is in use";
  }
  TVelmoraOptions Options;
  Options.WaitForBanner = false;
  TVelmoraProcess Velmora(Options);
  EXPECT_EQ(Velmora.WaitForExit(10s), 217);
  EXPECT_NE(Velmora.Stderr().find("no port from 19029 to 19044 could be bound"), std::string::npos)
      << Velmora.Stderr();
  EXPECT_EQ(Velmora.Stdout(), "");
}

TEST(PortFallback, ATakenFirstPortMovesTheEngineToALaterOne) {
  // A program of an earlier test may still hold 19029 for a moment while it ends.
  std::optional<THeldPort> Held;
  // Each try emplaces a fresh THeldPort, destroying the previous one, and retries every 50 ms for
  // up to 10 s until 19029 can be held.
  ASSERT_TRUE(WaitUntil([&] { return Held.emplace(19029).Held(); }, 10s, 50ms))
      << "port 19029 stays taken by another program; the move past it cannot be shown";
  // A loaded machine: the engine may take long to move past the taken port, and the
  // address must still name the port it serves on.
  std::atomic<bool> Loading{true};
  std::vector<std::thread> Load;
  // Spins two busy threads per hardware thread, at least 2 when the count is unknown, to slow the
  // engine's move past the taken port.
  for (unsigned I = 0; I < 2 * std::max(1u, std::thread::hardware_concurrency()); ++I) {
    Load.emplace_back([&] {
      while (Loading.load()) {
      }
    });
  }
  TVelmoraProcess Velmora;
  // The load is stopped only after the constructor has returned, so the whole start-up ran under
  // it.
  Loading = false;
  for (std::thread& Thread : Load) {
    Thread.join();
  }
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  EXPECT_GT(Velmora.Port(), 19029);
  EXPECT_LE(Velmora.Port(), 19044);
  EXPECT_EQ(Get(Velmora.Port(), "/api/health").Status, 200);
}

TEST(DataDirectory, IsCreatedPrivateWithTheDatabaseAndItsThreeTables) {
  TVelmoraProcess Velmora;
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  const std::string Data = Velmora.AppDir() + "data";
  EXPECT_EQ(ModeOf(Data), 0700u);
  const std::set<std::string> Names = Tables(Data + "/velmora.sqlite3");
  // SQLite creates sqlite_sequence only when a table is declared with AUTOINCREMENT, so it is
  // checked alongside the three tables.
  for (const char* Table : {"kv_store", "saved_jobs", "offline_notes", "sqlite_sequence"}) {
    EXPECT_EQ(Names.count(Table), 1u) << Table;
  }
}

// Its rows stay; a folder open to other users is made private, since the library holds the token.
TEST(DataDirectory, AnExistingDirectoryKeepsItsRowsAndBecomesPrivate) {
  TTempDir Dir;
  const std::string App = Dir.Path() + "app/";
  const std::string Data = App + "data";
  ASSERT_EQ(::mkdir(App.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Data.c_str(), 0755), 0);
  // mkdir's mode is reduced by the umask, so chmod sets exactly 0755, a folder open to others,
  // before the start.
  ASSERT_EQ(::chmod(Data.c_str(), 0755), 0);
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open((Data + "/velmora.sqlite3").c_str(), &Db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(Db,
                         "CREATE TABLE kv_store (  k TEXT PRIMARY KEY,  v TEXT NOT NULL);"
                         "INSERT INTO kv_store VALUES('auth_token', 'kept');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(Db);

  TVelmoraProcess Velmora(TVelmoraOptions{}, App);
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();
  // The folder was 0755 before the start, so 0700 here shows the program tightened it.
  EXPECT_EQ(ModeOf(Data), 0700u);
  ASSERT_EQ(sqlite3_open_v2((Data + "/velmora.sqlite3").c_str(), &Db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string Value;
  sqlite3_exec(
      Db, "SELECT v FROM kv_store WHERE k = 'auth_token';",
      [](void* Out, int, char** Values, char**) {
        *static_cast<std::string*>(Out) = Values[0];
        return 0;
      },
      &Value, nullptr);
  sqlite3_close(Db);
  // The row written before the start survives, and offline_notes is added beside the old kv_store.
  EXPECT_EQ(Value, "kept");
  EXPECT_EQ(Tables(Data + "/velmora.sqlite3").count("offline_notes"), 1u);
}

TEST(DataDirectory, APlainFileInItsPlaceEndsStartUpWith217) {
  TTempDir Dir;
  const std::string App = Dir.Path() + "app/";
  ASSERT_EQ(::mkdir(App.c_str(), 0755), 0);
  WriteFile(App + "data", "not a folder");
  TVelmoraOptions Options;
  Options.WaitForBanner = false;
  TVelmoraProcess Velmora(Options, App);
  EXPECT_EQ(Velmora.WaitForExit(10s), 217);
  EXPECT_NE(Velmora.Stderr(), "");
  EXPECT_EQ(Velmora.Stdout(), "") << "no banner before the database is open";
  // The file's content is unchanged, so start-up neither replaced nor wrote into it.
  EXPECT_EQ(ReadFile(App + "data"), "not a folder");
}

// Returns the fully resolved path with a trailing slash, to match App's form, or an empty string
// when it cannot be resolved.
std::string RealPath(const std::string& Path) {
  char Resolved[PATH_MAX];
  return ::realpath(Path.c_str(), Resolved) ? std::string(Resolved) + "/" : "";
}

TEST(ApplicationDirectory, IsTheRealExecutablesFolderWhenStartedThroughALink) {
  TTempDir Dir;
  const std::string App = Dir.Path() + "app/";
  const std::string Elsewhere = Dir.Path() + "elsewhere/";
  const std::string Start = Dir.Path() + "start/";
  ASSERT_EQ(::mkdir(App.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Start.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((App + "ui").c_str(), 0755), 0);
  WriteFile(App + "ui/index.html", "real page");
  // The program is started through this link in Elsewhere, with its working directory set to
  // Start.
  ASSERT_EQ(::symlink((App + "velmora").c_str(), (Elsewhere + "velmora").c_str()), 0);

  TVelmoraOptions Options;
  Options.Launch = Elsewhere + "velmora";
  Options.WorkDir = Start;
  TVelmoraProcess Velmora(Options, App);
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();

  // Both sides go through realpath, so a temp folder reached through a link still compares equal
  // to the process's working directory.
  EXPECT_EQ(RealPath("/proc/" + std::to_string(Velmora.Pid()) + "/cwd"), RealPath(App));
  EXPECT_EQ(ModeOf(App + "data/velmora.sqlite3") != 0, true);
  EXPECT_EQ(ModeOf(Elsewhere + "data"), 0u);
  EXPECT_EQ(ModeOf(Start + "data"), 0u);
  // The page served at / comes from App's ui folder, not from the link's folder or the start
  // folder.
  EXPECT_EQ(Get(Velmora.Port(), "/").Body, "real page");
}

} // namespace
} // namespace NVelmora::NTest
