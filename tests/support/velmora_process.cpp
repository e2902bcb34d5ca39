/*
 * Starts the real engine from a copy installed in an application folder, with standard output and
 * standard error in log files beside that folder, and reads its listening port from the banner
 * line. The constructor installs the copy, spawns it through TSpawnedProcess and, unless told
 * otherwise, waits for the banner. The destructor kills and reaps the child before it deletes the
 * logs.
 */
#include "tests/support/velmora_process.h"

#include "tests/support/wait.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>

namespace NVelmora::NTest {

TVelmoraOptions AgainstService(const std::string& ApiBase) {
  TVelmoraOptions Options;
  Options.Env.emplace_back("VLM_API_BASE", ApiBase);
  return Options;
}

std::string InstallVelmora(const std::string& AppDir) {
  std::filesystem::create_directories(AppDir);
  const std::string Target = (std::filesystem::path(AppDir) / "velmora").string();
  // A copy already there may be running (a later launch of the same folder): it stays.
  std::filesystem::copy_file(VLM_TEST_BINARY, Target, std::filesystem::copy_options::skip_existing);
  return Target;
}

TVelmoraProcess::TVelmoraProcess(TVelmoraOptions Options, std::string AppDir) {
  if (AppDir.empty()) {
    // With no folder given, the app folder is "app/" inside a private temporary folder, so the
    // logs sit beside it rather than inside it.
    OwnDir_ = std::make_unique<TTempDir>();
    AppDir = OwnDir_->Path() + "app/";
  }
  AppDir_ = AppDir.back() == '/' ? AppDir : AppDir + "/";
  const std::string Installed = InstallVelmora(AppDir_);
  // The process id plus a per-process counter keeps log names apart when several engines share a
  // parent folder; for example, the third engine of process 4242 logs to velmora-4242-3.out.
  static int Serial = 0;
  const std::string LogBase = (OwnDir_ ? OwnDir_->Path() : AppDir_ + "../") + "velmora-" +
                              std::to_string(::getpid()) + "-" + std::to_string(++Serial);
  OutPath_ = LogBase + ".out";
  ErrPath_ = LogBase + ".err";

  TSpawnOptions Spawn;
  // Launch replaces only argv[0]; the copy is still installed.
  Spawn.Argv = {Options.Launch.empty() ? Installed : Options.Launch};
  Spawn.Argv.insert(Spawn.Argv.end(), Options.Args.begin(), Options.Args.end());
  Spawn.Env = std::move(Options.Env);
  Spawn.WorkDir = Options.WorkDir;
  // With standard output closed, OutPath_ never gets written, so AwaitBanner finds nothing and
  // returns 0.
  if (Options.CloseStdout) {
    Spawn.CloseOut = true;
  } else {
    Spawn.OutFile = OutPath_;
  }
  Spawn.ErrFile = ErrPath_;
  Child_ = std::make_unique<TSpawnedProcess>(Spawn);
  if (Options.WaitForBanner) {
    AwaitBanner();
  }
}

TVelmoraProcess::~TVelmoraProcess() {
  // The child is reset first, so the process has ended before its log files are removed.
  Child_.reset();
  std::error_code Ignored;
  std::filesystem::remove(OutPath_, Ignored);
  std::filesystem::remove(ErrPath_, Ignored);
}

std::string TVelmoraProcess::Stdout() const { return ReadFile(OutPath_); }
std::string TVelmoraProcess::Stderr() const { return ReadFile(ErrPath_); }

std::uint16_t TVelmoraProcess::AwaitBanner(std::chrono::milliseconds Limit) {
  static constexpr std::string_view Banner = "[Velmora] Native engine listening at http://127.0.0.1:";
  std::uint16_t Found = 0;
  bool Ended = false;
  WaitUntil(
      [&] {
        const std::string Out = Stdout();
        // The banner must be followed by a newline so the port digits are complete: from
        // "...127.0.0.1:8123\n", std::stoi reads 8123 and stops at the newline.
        if (const std::size_t At = Out.find(Banner); At != std::string::npos && Out.find('\n', At) != std::string::npos) {
          Found = static_cast<std::uint16_t>(std::stoi(Out.substr(At + Banner.size())));
          return true;
        }
        // Once it has ended, one more look at its output: the banner may have come just before.
        const bool LookedAfterTheEnd = Ended;
        // A zero limit checks for an exit without blocking; the look after an exit is seen ends
        // the wait.
        Ended = Child_->WaitForExit(std::chrono::milliseconds(0)).has_value();
        return LookedAfterTheEnd;
      },
      Limit);
  // A failed wait keeps any port found earlier.
  if (Found != 0) {
    Port_ = Found;
  }
  return Found;
}

std::optional<int> TVelmoraProcess::WaitForExit(std::chrono::milliseconds Limit) {
  return Child_->WaitForExit(Limit);
}

int TVelmoraProcess::Stop() {
  // Stop waits with no time limit for the exit after SIGTERM.
  return Child_->Stop(SIGTERM);
}

} // namespace NVelmora::NTest
