#pragma once

#include "desktop/desktop.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace NVelmora {

// Keeps the command line (without the program's own name) for IsHeadless.
void SetCommandLine(int Argc, char** Argv);

// True when an argument, trimmed and lower-cased, is exactly "--headless",
// "--headless-server" or "--server-only", or else when VLM_HEADLESS is exactly "1".
bool IsHeadless();
bool IsHeadless(const std::vector<std::string>& Args, const char* HeadlessVariable);

// The scheme of the addresses the desktop hands to the program (its entry declares
// x-scheme-handler/velmora and passes one address as the argument).
inline constexpr std::string_view LinkScheme = "velmora://";

// Page itself when it may name a page of the interface: one or more parts of lower-case
// letters, digits and '-', joined by single '/', at most MaxPageLength bytes; one trailing
// '/' is dropped. Else "home". The result alone ever reaches an address or a command line.
inline constexpr std::size_t MaxPageLength = 200;
std::string ValidPage(std::string_view Page);

// The page of the interface a velmora:// address opens: ValidPage of what follows
// "velmora://", or "home" for any other address.
std::string LinkPage(std::string_view Address);

// The page the command line asks for: nothing when every argument is a switch (starts with
// '-' once trimmed), else LinkPage of the first other argument.
std::optional<std::string> RequestedPage(const std::vector<std::string>& Args);
std::optional<std::string> RequestedPage();

// The interface's address showing Page: Url (which ends in "/") followed by "#/" and the
// page, or Url itself without a page.
std::string PageAddress(const std::string& Url, const std::optional<std::string>& Page);

// True when a report on standard error may go unread: the program is not headless, has a
// display (DISPLAY or WAYLAND_DISPLAY), and its standard error is no terminal, as when it was
// started from the desktop's menu.
bool IsDesktopLaunch();

// The text that --help or --version asks for (matched like the headless switches; the first of
// them on the command line wins), or nullopt when neither is there and the program runs.
std::optional<std::string> InformationText(const std::vector<std::string>& Args);
std::optional<std::string> InformationText();

// Writes Text to standard output and flushes it; throws std::system_error when it cannot.
void WriteStandardOutput(const std::string& Text);

// Writes "[Velmora] Native engine listening at <url>" and a line feed, and flushes it.
// Throws std::system_error when standard output cannot be written.
void WriteBannerLine(const std::string& Url);

// Writes the banner line, then serves on without end.
[[noreturn]] void PrintBanner(const std::string& Url);

// True once PrintBanner has been called: the program runs without a window or browser.
bool IsBannerShown();

// Headless, else the program's window, else a browser; returns when that has closed.
// DataDir (ending in "/") holds the browser's profile; the window starts from Memory and
// hands its state to it when it closes (the browser keeps its own).
void LaunchInterface(const std::string& Title, const std::string& Url, const std::string& AppDir,
                     const std::string& DataDir, int Width, int Height, const TWindowMemory& Memory = {});

} // namespace NVelmora
