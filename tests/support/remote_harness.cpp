/*
 * Test helpers for running the engine against a fake remote service: an API base that refuses
 * every connection, reads of stored values straight from the engine's SQLite file, session and
 * login calls over local HTTP, a fake opener script that records its arguments, and a suite
 * fixture sharing one engine and one fake service. The fixture's order matters: StartSuite creates
 * the service first because its ApiBase goes into the engine's environment, teardown destroys the
 * engine before the service, and each SetUp signs out and then clears the service's recorded
 * requests.
 */
#include "tests/support/remote_harness.h"

#include "store/sqlite.h"
#include "tests/support/fake_service.h"
#include "tests/support/http_client.h"
#include "tests/support/wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace NVelmora::NTest {

// The socket is a function-local static, so it is made once and kept open for the life of the
// process, and every call returns the same port, which getsockname reads back from the kernel.
std::string UnreachableApiBase() {
  // Bound but never listened on: connections to it are refused while the socket lives,
  // and nothing else can take the port in the meantime.
  static const int Socket = [] {
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Value-initialisation leaves sin_port at zero, so bind lets the kernel pick a free loopback
    // port.
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A throw here leaves the static uninitialised, so the next call tries again.
    if (Fd < 0 || ::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
      throw std::runtime_error("cannot reserve a closed port");
    }
    return Fd;
  }();
  sockaddr_in Address{};
  socklen_t Size = sizeof Address;
  if (::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
    throw std::runtime_error("getsockname failed");
  }
  return "http://127.0.0.1:" + std::to_string(ntohs(Address.sin_port)) + "/api/v1";
}

std::optional<std::string> StoredValue(const std::string& AppDir, const std::string& Key) {
  // AppDir must end in "/", as TVelmoraProcess::AppDir does, because the file name is appended
  // directly.
  TDatabase Db(AppDir + "data/velmora.sqlite3");
  // With the busy timeout, the read waits up to 5000 ms for the running engine's write lock to
  // clear instead of failing at once.
  Db.Exec("PRAGMA busy_timeout=5000;");
  TStatement Select(Db, "SELECT v FROM kv_store WHERE k = :k;");
  Select.Bind(":k", Key);
  // No row means the key is absent; otherwise only the first row's value is read.
  if (!Select.Step()) {
    return std::nullopt;
  }
  return Select.Text("v");
}

nlohmann::json SessionOf(std::uint16_t Port) {
  const THttpAnswer Answer = Get(Port, "/api/session");
  // Any status other than 200 throws, and a body that is not JSON makes the parse throw.
  if (Answer.Status != 200) {
    throw std::runtime_error("GET /api/session answered " + std::to_string(Answer.Status));
  }
  return nlohmann::json::parse(Answer.Body);
}

int SignInThroughLogin(TFakeService& Service, std::uint16_t Port, const std::string& Token,
                       const std::string& UserJson) {
  nlohmann::json Answer = {{"token", Token}};
  if (!UserJson.empty()) {
    Answer["user"] = nlohmann::json::parse(UserJson);
  }
  // The script must be set before the Post, because the engine forwards the login to the service
  // while handling it; the status returned is the engine's, not the service's.
  Service.Script(NService::ERoute::Login, {200, Answer.dump()});
  return Post(Port, "/api/auth/login", R"({"email":"ann@example.org","password":"pw"})").Status;
}

// The script writes the argument count, then each argument on its own line, to run.tmp and renames
// it to run in the same folder, so AwaitRun sees either no record or a whole one.
TFakeOpener::TFakeOpener() {
  // The record is renamed into place, so a reader never sees half of it.
  WriteScript(Dir() + "xdg-open", "d='" + Dir() + "'\n"
                                  "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$d/run.tmp\"\n"
                                  "mv \"$d/run.tmp\" \"$d/run\"\n");
}

void TFakeOpener::SetRunnable(bool Runnable) {
  // Mode 0644 drops every execute bit, so a PATH search still finds the file but cannot run it.
  if (::chmod((Dir() + "xdg-open").c_str(), Runnable ? 0755 : 0644) != 0) {
    throw std::runtime_error("chmod failed");
  }
}

std::string TFakeOpener::SearchPath() const {
  const char* Path = std::getenv("PATH");
  // An unset PATH falls back to "/usr/bin:/bin".
  return Dir() + ":" + (Path != nullptr ? Path : "/usr/bin:/bin");
}

std::optional<std::vector<std::string>> TFakeOpener::AwaitRun(std::chrono::milliseconds Limit) {
  const std::string Record = Dir() + "run";
  if (!WaitUntil([&] { return std::filesystem::exists(Record); }, Limit)) {
    return std::nullopt;
  }
  std::istringstream Lines(ReadFile(Record));
  // Removing the record makes the next call wait for a fresh run.
  std::filesystem::remove(Record);
  std::string Line;
  std::getline(Lines, Line);
  // The first line is the count; std::stoi throws when it is not a number.
  const int Count = std::stoi(Line);
  std::vector<std::string> Args;
  // Stops at Count lines or at the end of the text, whichever comes first.
  for (int I = 0; I < Count && std::getline(Lines, Line); ++I) {
    Args.push_back(Line);
  }
  return Args;
}

void TServiceSuite::StartSuite(TEnvChanges ExtraEnv) {
  Service_ = std::make_unique<TFakeService>();
  TVelmoraOptions Options = AgainstService(Service_->ApiBase());
  // ExtraEnv is appended after VLM_API_BASE.
  Options.Env.insert(Options.Env.end(), ExtraEnv.begin(), ExtraEnv.end());
  Velmora_ = std::make_unique<TVelmoraProcess>(Options);
}

void TServiceSuite::TearDownTestSuite() {
  // The engine goes first, so it is killed while its service still exists.
  Velmora_.reset();
  Service_.reset();
}

void TServiceSuite::SetUp() {
  // Port 0 means the banner was never seen, so every test of the suite fails here.
  ASSERT_NE(Velmora_->Port(), 0);
  ASSERT_EQ(Post(Port(), "/api/auth/logout", "").Status, 200);
  // Cleared after the logout, so a test never sees requests that the logout caused.
  Service_->ClearRequests();
}

} // namespace NVelmora::NTest
