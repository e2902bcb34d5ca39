#include "desktop/webview.h"

#include "desktop/appearance.h"
#include "desktop/context_menu.h"
#include "desktop/desktop.h"
#include "desktop/present.h"
#include "desktop/window_keys.h"
#include "desktop/window_memory.h"
#include "desktop/window_session.h"
#include "platform/process.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace NVelmora {
namespace {

constexpr int GtkWindowToplevel = 0;
constexpr int GtkWinPosCenter = 1;
constexpr const char* ProgramName = "velmora";
constexpr const char* WindowClass = "Velmora";

bool HasDisplay() {
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* Value = std::getenv(Name);
    if (Value != nullptr && *Value != '\0') {
      return true;
    }
  }
  return false;
}

void OnDestroy(GtkWidget*, void* Data) noexcept {
  TWindowSession& Session = SessionOf(Data);
  Session.Window = nullptr;
  if (Session.Tk.MainQuit) {
    Session.Tk.MainQuit();
  }
}

// Runs on the main thread, where the window is known to be alive until its destroy signal.
gboolean PresentOnMainThread(void* Data) noexcept {
  TWindowSession& Session = SessionOf(Data);
  std::string StartupId;
  std::string Address;
  {
    std::lock_guard Guard(Session.PendingLock);
    StartupId.swap(Session.PendingStartupId);
    Address.swap(Session.PendingAddress);
  }
  if (Session.Window != nullptr) {
    if (!Address.empty()) {
      Session.Tk.WebViewLoadUri(Session.View, Address.c_str());
    }
    if (Session.Tk.WindowDeiconify) {
      Session.Tk.WindowDeiconify(Session.Window);
    }
    // The id carries the launch's time stamp, which lets the window manager hand over the focus.
    if (Session.Tk.WindowSetStartupId && !StartupId.empty()) {
      Session.Tk.WindowSetStartupId(Session.Window, StartupId.c_str());
    }
    Session.Tk.WindowPresent(Session.Window);
  }
  return 0;  // run once
}

// g_idle_add is the one toolkit call made off the main thread.
void PresentFromAnyThread(TWindowSession& Session, const std::string& StartupId, const std::string& Address) {
  {
    std::lock_guard Guard(Session.PendingLock);
    Session.PendingStartupId = StartupId;
    // A launch that asks for no page leaves one that an earlier launch asked for.
    if (!Address.empty()) {
      Session.PendingAddress = Address;
    }
  }
  Session.Tk.IdleAdd(&PresentOnMainThread, &Session);
}

// The window's title follows the page's, so that the task switcher and screen readers say
// which page is open; the program's name stands while the page has none.
void OnTitleChanged(WebKitWebView* View, void*, void* Data) noexcept {
  TWindowSession& Session = SessionOf(Data);
  if (Session.Window == nullptr) {
    return;
  }
  const char* Page = Session.Tk.WebViewGetTitle(View);
  Session.Tk.WindowSetTitle(Session.Window, Page != nullptr && *Page != '\0' ? Page : Session.ProgramTitle.c_str());
}

// WebKit asks for a view to load a new window in. None is ever given: an address of the
// page's own origin is loaded in this window (in a browser it would be a second copy of the
// interface), any other goes to the link policy, and nothing may be thrown back through the
// toolkit's C frames.
GtkWidget* OnCreate(WebKitWebView* View, WebKitNavigationAction* Action, void* Data) noexcept {
  const TWindowSession& Session = SessionOf(Data);
  const TToolkit& Tk = Session.Tk;
  if (!Tk.NavigationActionGetRequest || !Tk.UriRequestGetUri) {
    return nullptr;
  }
  WebKitURIRequest* Request = Tk.NavigationActionGetRequest(Action);
  if (Request == nullptr) {
    return nullptr;
  }
  const char* Uri = Tk.UriRequestGetUri(Request);
  if (Uri == nullptr) {
    return nullptr;
  }
  try {
    if (IsOwnAddress(Uri, Session.Origin)) {
      Tk.WebViewLoadUri(View, Uri);
    } else {
      FollowExternalLink(Uri);
    }
  } catch (...) {
    // The link stays unopened; the window goes on as before.
  }
  return nullptr;
}

} // namespace

bool RunWebViewWindow(const TWebViewLibraries& Libraries, const std::string& Title, const std::string& Url,
                      const std::string& AppDir, int Width, int Height, const TWindowMemory& Memory) {
  if (!HasDisplay()) {
    return false;
  }
  TToolkit Tk(Libraries);
  if (!Tk.HasEverythingNeeded()) {
    return false;
  }
  Tk.KeepLoaded();
  TWindowSession Session(Tk, Title);
  Session.Origin = OriginOf(Url);

  if (Tk.SetPrgname) {
    Tk.SetPrgname(ProgramName);
  }
  if (Tk.SetApplicationName) {
    Tk.SetApplicationName(Title.c_str());
  }
  // The program's own command line is not the toolkit's business.
  int Argc = 0;
  Tk.Init(&Argc, nullptr);
  if (Tk.SetProgramClass) {
    Tk.SetProgramClass(ProgramName);
  }
  const std::string IconPath = AppDir + "ui" + "/" + "app-icon.png";
  const bool HasIcon = IsExistingFile(IconPath);
  if (Tk.WindowSetDefaultIconFromFile && HasIcon) {
    Tk.WindowSetDefaultIconFromFile(IconPath.c_str(), nullptr);
  }

  GtkWidget* Widget = Tk.WindowNew(GtkWindowToplevel);
  auto* Window = reinterpret_cast<GtkWindow*>(Widget);
  Tk.WindowSetTitle(Window, Title.c_str());
  Tk.WindowSetPosition(Window, GtkWinPosCenter);
  if (Tk.WindowSetWmclass) {
    Tk.WindowSetWmclass(Window, ProgramName, WindowClass);
  }
  if (Tk.WindowSetIconFromFile && HasIcon) {
    Tk.WindowSetIconFromFile(Window, IconPath.c_str(), nullptr);
  }
  Tk.SignalConnectData(Widget, "destroy", AsCallback(&OnDestroy), &Session, nullptr, 0);

  GtkWidget* ViewWidget = Tk.WebViewNew();
  auto* View = reinterpret_cast<WebKitWebView*>(ViewWidget);
  InstallWindowMemory(Session, Widget, ViewWidget, Memory.Remembered, {Width, Height});
  if (Tk.WebViewGetSettings && Tk.SettingsSetEnableAccelerated2dCanvas) {
    if (WebKitSettings* Settings = Tk.WebViewGetSettings(View)) {
      Tk.SettingsSetEnableAccelerated2dCanvas(Settings, 0);
    }
  }
  Session.View = View;
  Tk.SignalConnectData(ViewWidget, "create", AsCallback(&OnCreate), &Session, nullptr, 0);
  if (Tk.WebViewGetTitle) {
    Tk.SignalConnectData(ViewWidget, "notify::title", AsCallback(&OnTitleChanged), &Session, nullptr, 0);
  }
  const TContextMenu ContextMenu(Session);
  const TAppearance Appearance(Session);
  Tk.ContainerAdd(reinterpret_cast<GtkContainer*>(Widget), InstallWindowKeys(Session, Widget, ViewWidget));
  Tk.WebViewLoadUri(View, Url.c_str());
  Tk.WidgetShowAll(Widget);
  Session.Window = Window;
  {
    // Without g_idle_add or gtk_window_present the window cannot be brought forward from
    // another thread; a second launch then finds it as it is.
    std::optional<TPresentableScope> Presentable;
    if (Tk.IdleAdd && Tk.WindowPresent) {
      Presentable.emplace(EInterface::Window, [&Session](const std::string& StartupId, const std::string& Address) {
        PresentFromAnyThread(Session, StartupId, Address);
      });
    }
    Tk.Main();
  }
  if (Memory.Keep) {
    Memory.Keep(Session.State);
  }
  return true;
}

bool RunWebViewWindow(const std::string& Title, const std::string& Url, const std::string& AppDir, int Width,
                      int Height, const TWindowMemory& Memory) {
  return RunWebViewWindow(TWebViewLibraries{}, Title, Url, AppDir, Width, Height, Memory);
}

} // namespace NVelmora
