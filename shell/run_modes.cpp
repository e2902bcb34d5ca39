#include "shell/run_modes.h"

#include "desktop/desktop.h"
#include "engine/version.h"
#include "platform/text.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace NVelmora {
namespace {

// Set before the banner is written. IsBannerShown can read it from any thread.
std::atomic<bool> BannerShown{false};

constexpr const char* HelpText =
    "Usage: velmora [--headless] [velmora://PAGE]\n"
    "\n"
    "Velmora: job listings, saved jobs and notes, in a window of its own.\n"
    "\n"
    "  velmora://PAGE open the interface at PAGE (velmora://jobs, velmora://saved);\n"
    "                 a running program shows that page. Any other address opens Home.\n"
    "  --headless     serve the interface without a window and print its address\n"
    "                 (also --headless-server, --server-only, or VLM_HEADLESS=1)\n"
    "  --help         print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "The interface and its API are served on 127.0.0.1, port 19029 or the next free one.\n"
    "Data is kept in data/ beside the program, or in $XDG_DATA_HOME/velmora\n"
    "(~/.local/share/velmora) where the program's folder is not writable.\n"
    "VLM_API_BASE points the program at another service root.\n"
    "See velmora(1).\n";

// Switches match after trimming and lowering, so " --HELP " counts as --help.
std::string NormalSwitch(const std::string& Arg) {
  return ToLowerAscii(Trim(Arg));
}

std::vector<std::string>& CommandLine() {
  // Empty until SetCommandLine fills it.
  static std::vector<std::string> Args;
  return Args;
}

} // namespace

void SetCommandLine(int Argc, char** Argv) {
  // Skips the program name when there is one. An Argc of 0 gives an empty list.
  CommandLine().assign(Argv + (Argc > 0 ? 1 : 0), Argv + Argc);
}

bool IsHeadless(const std::vector<std::string>& Args, const char* HeadlessVariable) {
  for (const std::string& Arg : Args) {
    const std::string Switch = NormalSwitch(Arg);
    if (Switch == "--headless" || Switch == "--headless-server" || Switch == "--server-only") {
      return true;
    }
  }
  // Only the exact text "1" counts; "true" or " 1" does not.
  return HeadlessVariable != nullptr && std::string_view(HeadlessVariable) == "1";
}

bool IsHeadless() {
  return IsHeadless(CommandLine(), std::getenv("VLM_HEADLESS"));
}

// Examples: "saved/" gives "saved". "Jobs", "/jobs" and "jobs//x" give "home". "jobs//" keeps
// "jobs/" after one slash is removed, so it fails too.
std::string ValidPage(std::string_view Page) {
  if (Page.ends_with('/')) {
    Page.remove_suffix(1);
  }
  bool Valid = !Page.empty() && Page.size() <= MaxPageLength && !Page.starts_with('/') && !Page.ends_with('/');
  char Previous = '\0';
  for (const char Byte : Page) {
    // A slash is allowed only when it does not follow another slash.
    const bool Allowed = (Byte >= 'a' && Byte <= 'z') || (Byte >= '0' && Byte <= '9') || Byte == '-' ||
                         (Byte == '/' && Previous != '/');
    Valid = Valid && Allowed;
    Previous = Byte;
  }
  return Valid ? std::string(Page) : std::string("home");
}

std::string LinkPage(std::string_view Address) {
  return Address.starts_with(LinkScheme) ? ValidPage(Address.substr(LinkScheme.size())) : std::string("home");
}

std::optional<std::string> RequestedPage(const std::vector<std::string>& Args) {
  for (const std::string& Arg : Args) {
    // The first argument not starting with '-' is the page; later ones are ignored. With none, the
    // result is nullopt.
    if (!Trim(Arg).starts_with('-')) {
      return LinkPage(Arg);
    }
  }
  return std::nullopt;
}

std::optional<std::string> RequestedPage() {
  return RequestedPage(CommandLine());
}

std::string PageAddress(const std::string& Url, const std::optional<std::string>& Page) {
  return Page ? Url + "#/" + *Page : Url;
}

bool IsDesktopLaunch() {
  const auto Set = [](const char* Name) {
    const char* Value = std::getenv(Name);
    return Value != nullptr && Value[0] != '\0';
  };
  // A start from a terminal has a terminal on standard error, so failures are reported only there.
  return !IsHeadless() && (Set("DISPLAY") || Set("WAYLAND_DISPLAY")) && ::isatty(STDERR_FILENO) == 0;
}

std::optional<std::string> InformationText(const std::vector<std::string>& Args) {
  // The first of --help or --version in argument order wins.
  for (const std::string& Arg : Args) {
    const std::string Switch = NormalSwitch(Arg);
    if (Switch == "--help") {
      return HelpText;
    }
    if (Switch == "--version") {
      return "velmora " + std::string(AppVersion) + "\n";
    }
  }
  return std::nullopt;
}

std::optional<std::string> InformationText() {
  return InformationText(CommandLine());
}

void WriteStandardOutput(const std::string& Line) {
  // errno is cleared so that an old value is not reported. EIO stands in when the failing call set
  // none.
  errno = 0;
  if (std::fwrite(Line.data(), 1, Line.size(), stdout) != Line.size() || std::fflush(stdout) != 0) {
    throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "cannot write to standard output");
  }
}

void WriteBannerLine(const std::string& Url) {
  WriteStandardOutput("[Velmora] Native engine listening at " + Url + "\n");
}

bool IsBannerShown() {
  return BannerShown.load();
}

void PrintBanner(const std::string& Url) {
  BannerShown = true;
  WriteBannerLine(Url);
  // Keeps the thread here for good, so a headless run never reaches the window code.
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
}

void LaunchInterface(const std::string& Title, const std::string& Url, const std::string& AppDir,
                     const std::string& DataDir, int Width, int Height, const TWindowMemory& Memory) {
  if (IsHeadless()) {
    PrintBanner(Url);
  }
  // The banner above keeps the plain address; the window and the browser open the page asked for.
  const std::string Address = PageAddress(Url, RequestedPage());
  // When the window cannot run, the browser app gets both the plain address and the page address.
  if (RunWebViewWindow(Title, Address, AppDir, Width, Height, Memory)) {
    return;
  }
  RunBrowserApp(Url, Address, DataDir, Width, Height);
}

} // namespace NVelmora
