#include "desktop/desktop.h"

#include "desktop/present.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shell/run_modes.h"

#include <array>

namespace NVelmora {

namespace {

std::vector<std::string> BrowserArguments(const std::string& Address, const std::string& DataDir, int Width,
                                          int Height) {
  return {"--user-data-dir=" + DataDir + "app_profile", "--app=" + Address,
          "--window-size=" + std::to_string(Width) + "," + std::to_string(Height)};
}

} // namespace

void RunBrowserApp(const std::string& Url, const std::string& Address, const std::string& DataDir, int Width,
                   int Height) {
  static constexpr std::array<const char*, 4> Browsers = {"google-chrome", "chromium", "chromium-browser",
                                                          "brave-browser"};
  for (const char* Name : Browsers) {
    const std::string Program = FindProgram(Name);
    if (Program.empty()) {
      continue;
    }
    const std::vector<std::string> Args = BrowserArguments(Address, DataDir, Width, Height);
    TChildProcess Browser(Program, Args);
    // A second start with the same profile reaches the running browser, which shows the app
    // window again (a new one at the address asked for) and leaves this process waiting for
    // the first one.
    TPresentableScope Presentable(EInterface::Browser,
                                  [=](const std::string&, const std::string& Shown) {
                                    StartDetached(Program, Shown.empty() ? Args
                                                                         : BrowserArguments(Shown, DataDir, Width, Height));
                                  });
    // The program lives exactly as long as the browser it started, whatever its status.
    Browser.Wait();
    return;
  }
  OpenExternal(Address);
  PrintBanner(Url);
}

void OpenExternal(const std::string& Address) {
  OpenWithDesktop(Address);
}

bool IsExternalLink(const std::string& Uri) {
  const std::string Lower = ToLowerAscii(Trim(Uri));
  for (const char* Prefix : {"http://", "https://", "mailto:", "tel:"}) {
    if (StartsWith(Lower, Prefix)) {
      return true;
    }
  }
  return false;
}

void FollowExternalLink(const std::string& Uri) {
  if (IsExternalLink(Uri)) {
    OpenExternal(std::string(Trim(Uri)));
  }
}

} // namespace NVelmora
