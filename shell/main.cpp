#include "shell/lifecycle.h"
#include "shell/run_modes.h"
#include "desktop/desktop.h"

#include <cxxabi.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

namespace {

constexpr int FailureStatus = 217;

std::string KindOf(const std::exception& Error) {
  const char* Mangled = typeid(Error).name();
  int Status = 0;
  std::unique_ptr<char, decltype(&std::free)> Name(abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status), &std::free);
  return Status == 0 && Name ? Name.get() : Mangled;
}

// On standard error and, for a launch from the desktop, where the user sees it.
void Report(const std::string& Text) {
  std::fprintf(stderr, "velmora: %s\n", Text.c_str());
  if (NVelmora::IsDesktopLaunch()) {
    NVelmora::ShowStartFailure("Velmora", Text);
  }
}

} // namespace

int main(int Argc, char** Argv) {
  // A closed pipe to a child is an error code, never a death.
  std::signal(SIGPIPE, SIG_IGN);
  NVelmora::ReserveStandardStreams();
  NVelmora::SetCommandLine(Argc, Argv);
  try {
    // Answered before anything else starts: no data folder, no engine.
    if (const std::optional<std::string> Text = NVelmora::InformationText()) {
      NVelmora::WriteStandardOutput(*Text);
      return 0;
    }
    NVelmora::PrepareEnvironment();
    return NVelmora::RunMain();
  } catch (const std::exception& Error) {
    Report(KindOf(Error) + ": " + Error.what());
  } catch (...) {
    Report("unknown error");
  }
  return FailureStatus;
}
