/*
 * Two test doubles. TFakeService answers HTTP requests through a THttpService whose handler shares
 * one TState with the test: each request is recorded, then waits while its method and path are
 * held, then gets whatever is scripted for that route at that moment. TFakeCurl writes a shell
 * script named curl into a fresh temporary directory. That script and the test share files there:
 * the script writes the args, body and headers files, and it reads the output and status files,
 * which the test sets through SetOutput.
 */
#include "tests/support/fake_service.h"

#include "tests/support/temp_dir.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace NVelmora::NTest {

using TRoute = std::pair<std::string, std::string>;  // method and path

// Every field is read and written only under Lock. Gate carries wakeups both ways: held handlers
// wait on it for their route to leave Held, and AwaitHeld waits on it for Waiting to reach a
// count.
struct TFakeService::TState {
  mutable std::mutex Lock;
  std::map<TRoute, TScriptedAnswer> Scripts;
  std::vector<TRecordedRequest> Requests;
  std::set<TRoute> Held;
  std::size_t Waiting = 0;  // requests being held right now
  std::condition_variable Gate;

  NService::TServiceAnswer Answer(const TRecordedRequest& Request);
};

TScriptedAnswer Answer(int Status, std::string Body, const char* ContentType) {
  TScriptedAnswer Scripted;
  Scripted.Status = Status;
  Scripted.Body = std::move(Body);
  Scripted.ContentType = ContentType;
  return Scripted;
}

NService::TServiceAnswer TFakeService::TState::Answer(const TRecordedRequest& Request) {
  const TRoute Route{Request.Method, Request.Path};
  // The answer for a route nobody scripted; it is replaced below when a script exists.
  TScriptedAnswer Scripted{404, R"({"error":"not scripted"})", "application/json"};
  std::unique_lock Guard(Lock);
  // Recorded before any holding, so Requests already shows a held request while it still waits.
  Requests.push_back(Request);
  if (Held.count(Route) != 0) {
    ++Waiting;
    // Wakes AwaitHeld; other held handlers wake too but re-check their own route and sleep again.
    Gate.notify_all();
    // Release erases the route and the destructor clears the whole set; either one lets this
    // predicate pass, and a spurious wakeup just waits again.
    Gate.wait(Guard, [&] { return Held.count(Route) == 0; });
    --Waiting;
  }
  // The script as it is when the answer goes out: a held request gets what the test scripted
  // while holding it.
  if (const auto It = Scripts.find(Route); It != Scripts.end()) {
    Scripted = It->second;
  }
  return {Scripted.Status, Scripted.ContentType, Scripted.Body, {}};
}

// The handler captures its own copy of State_, so TState lives at least as long as the server
// keeps the handler.
TFakeService::TFakeService() : State_(std::make_shared<TState>()) {
  Server_ = std::make_unique<NService::THttpService>(
      [State = State_](const TRecordedRequest& Request) { return State->Answer(Request); },
      NService::THttpServiceOptions{0, false, 64ull << 20});
}

// Order matters: stop taking connections, then empty Held so blocked handlers answer with the
// current script, and only then destroy the server.
TFakeService::~TFakeService() {
  Stop();
  {
    // A test that ended early may have left requests held.
    std::lock_guard Guard(State_->Lock);
    State_->Held.clear();
    State_->Gate.notify_all();
  }
  Server_.reset();
}

std::string TFakeService::ApiBase() const {
  return "http://127.0.0.1:" + std::to_string(Port()) + std::string(NService::ApiRoot);
}

// Replaces any earlier script for the same pair; requests answered later, held ones included, get
// the new one.
void TFakeService::Script(const std::string& Method, const std::string& Path, TScriptedAnswer Answer) {
  std::lock_guard Guard(State_->Lock);
  State_->Scripts[{Method, Path}] = std::move(Answer);
}

void TFakeService::Script(NService::ERoute Route, TScriptedAnswer Answer, const std::string& Slug) {
  const NService::TRouteContract& Contract = NService::RouteContract(Route);
  const std::string Name = std::string(Contract.Method) + " " + std::string(Contract.Path);
  // True on a mismatch. For example, Job takes a slug, so an empty Slug makes both sides true and
  // throws "needs a slug". Jobs takes none, so "x" makes both false and throws "takes no slug".
  if (Contract.TakesSlug == Slug.empty()) {
    throw std::invalid_argument(Name + (Slug.empty() ? " needs a slug" : " takes no slug"));
  }
  // The status must be one of the route's contract answers, so Login with 201 is refused.
  if (std::none_of(Contract.Answers.begin(), Contract.Answers.end(),
                   [&](const NService::TAnswerShape& Shape) { return Shape.Status == Answer.Status; })) {
    throw std::invalid_argument(Name + " never answers " + std::to_string(Answer.Status));
  }
  // Slug is appended to the contract path exactly as given, with nothing added between them.
  Script(std::string(Contract.Method), std::string(Contract.Path) + Slug, std::move(Answer));
}

// Only requests that reach the Held check after this call wait; one already past it is answered as
// usual.
void TFakeService::Hold(const std::string& Method, const std::string& Path) {
  std::lock_guard Guard(State_->Lock);
  State_->Held.insert({Method, Path});
}

// Counts waiting requests over all held routes together. With a Limit of 0 the predicate is
// checked once, and the result is its value when time runs out.
bool TFakeService::AwaitHeld(std::size_t Count, std::chrono::milliseconds Limit) {
  std::unique_lock Lock(State_->Lock);
  return State_->Gate.wait_for(Lock, Limit, [&] { return State_->Waiting >= Count; });
}

// The notify wakes every waiter, so each handler on this route sees its route gone and answers.
void TFakeService::Release(const std::string& Method, const std::string& Path) {
  std::lock_guard Guard(State_->Lock);
  State_->Held.erase({Method, Path});
  State_->Gate.notify_all();
}

// Returns a copy, so the caller can read it while handlers keep appending.
std::vector<TRecordedRequest> TFakeService::Requests() const {
  std::lock_guard Guard(State_->Lock);
  return State_->Requests;
}

void TFakeService::ClearRequests() {
  std::lock_guard Guard(State_->Lock);
  State_->Requests.clear();
}

void TFakeService::Stop() { Server_->Stop(); }

namespace {

// TMPDIR is used unless it is unset or empty. mkdtemp rewrites the XXXXXX in place, so Template
// becomes the real directory name.
std::string MakeTempDir() {
  const char* Base = std::getenv("TMPDIR");
  std::string Template = std::string(Base != nullptr && *Base != '\0' ? Base : "/tmp") + "/velmora-curl-XXXXXX";
  if (::mkdtemp(Template.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return Template;
}

} // namespace

TFakeCurl::TFakeCurl() : Dir_(MakeTempDir()) {
  // The script truncates args first, so Args lists only the last run. Each argument is written
  // with a NUL after it. "@-" copies stdin to body, and "@/dev/fd/N" copies that descriptor to
  // headers. The script then prints output and exits with the number in status.
  const std::string Script = "d='" + Dir_ + "'\n"
                             ": > \"$d/args\"\n"
                             "for a in \"$@\"; do\n"
                             "  printf '%s\\0' \"$a\" >> \"$d/args\"\n"
                             "  case \"$a\" in\n"
                             "    @-) cat > \"$d/body\";;\n"
                             "    @/dev/fd/*) cat \"${a#@}\" > \"$d/headers\";;\n"
                             "  esac\n"
                             "done\n"
                             "cat \"$d/output\"\n"
                             "exit \"$(cat \"$d/status\")\"\n";
  WriteScript(Dir_ + "/curl", Script);
  // What a run prints and how it exits until a test calls SetOutput.
  SetOutput("{}\n__VLM_CODE__:200", 0);
}

TFakeCurl::~TFakeCurl() {
  std::error_code Ignored;
  std::filesystem::remove_all(Dir_, Ignored);
}

// Also deletes the last run's records, so Ran is false again until curl runs next.
void TFakeCurl::SetOutput(const std::string& Output, int ExitStatus) {
  WriteFile(Dir_ + "/output", Output);
  WriteFile(Dir_ + "/status", std::to_string(ExitStatus));
  std::error_code Ignored;
  for (const char* Name : {"/args", "/body", "/headers"}) {
    std::filesystem::remove(Dir_ + Name, Ignored);
  }
}

bool TFakeCurl::Ran() const {
  return std::filesystem::exists(Dir_ + "/args");
}

// Cuts args at each NUL. "a\0b\0" gives {"a", "b"}, and text after the last NUL would be dropped.
std::vector<std::string> TFakeCurl::Args() const {
  std::vector<std::string> Args;
  const std::string Raw = Ran() ? ReadFile(Dir_ + "/args") : std::string();
  std::size_t Start = 0;
  for (std::size_t Nul = Raw.find('\0'); Nul != std::string::npos; Nul = Raw.find('\0', Start)) {
    Args.push_back(Raw.substr(Start, Nul - Start));
    Start = Nul + 1;
  }
  return Args;
}

std::string TFakeCurl::RequestBody() const {
  return std::filesystem::exists(Dir_ + "/body") ? ReadFile(Dir_ + "/body") : std::string();
}

std::string TFakeCurl::HeaderFile() const {
  return std::filesystem::exists(Dir_ + "/headers") ? ReadFile(Dir_ + "/headers") : std::string();
}

} // namespace NVelmora::NTest
