#pragma once

#include <functional>
#include <string>

namespace NVelmora {

// The window as the user left it, kept between runs by the caller (the desktop room keeps
// nothing itself). Width and Height are the size it has when neither maximized nor full
// screen; 0 stands for the default size.
struct TWindowState {
  int Width = 0;
  int Height = 0;
  bool Maximized = false;
  bool FullScreen = false;
  double Zoom = 1.0;
  friend bool operator==(const TWindowState&, const TWindowState&) = default;
};

// What the window starts from, and who keeps its state once it has closed (may be empty).
struct TWindowMemory {
  TWindowState Remembered;
  std::function<void(const TWindowState&)> Keep;
};

// Shows the interface in the program's own GTK 3 / WebKit2GTK window, loaded at run time.
// True once the window has been shown and closed again; false when there is no display or
// a needed library or function is missing, in which case no toolkit function was called.
// Width and Height are the size of a first run; Memory gives the size of later ones.
bool RunWebViewWindow(const std::string& Title, const std::string& Url, const std::string& AppDir, int Width,
                      int Height, const TWindowMemory& Memory = {});

// Opens the interface at Address (Url, or Url showing a page) in a Chromium-family browser
// in app mode with its own profile and returns when that browser process exits. Without
// any browser it hands Address to the desktop and serves on with the banner for Url, never
// returning. Its profile is DataDir + "app_profile".
void RunBrowserApp(const std::string& Url, const std::string& Address, const std::string& DataDir, int Width,
                   int Height);

// The kind of interface that is running, if any.
enum class EInterface { None, Window, Browser };

// Brings the running interface before the user; callable from any thread. The window is
// de-iconified and raised on the toolkit's main thread; the browser is started again with
// the arguments it was first given, and its own single-instance logic shows the app window.
// StartupId is the desktop's startup notification id of the launch that asks (it lets the
// window manager give the window the focus), or empty. Address, when not empty, is the
// interface's address to show first (the window loads it, the browser is started with it).
// Gives what there was to present: None before the interface is up, after it has closed,
// and in headless mode.
EInterface PresentInterface(const std::string& StartupId = "", const std::string& Address = "");

// Hands an address to the desktop's default handler without waiting; nothing happens
// when xdg-open is not found.
void OpenExternal(const std::string& Address);

// Shows why the program could not start to a user who launched it from the desktop and has
// no terminal to read: an error dialog titled Title through GTK, loaded at run time, and
// returns once it is closed; else a desktop notification through notify-send. False when
// neither could be shown.
bool ShowStartFailure(const std::string& Title, const std::string& Report);

// The window's link policy: web, mail and phone addresses leave the program, others are dropped.
void FollowExternalLink(const std::string& Uri);

// Uri is one that FollowExternalLink hands to the desktop.
bool IsExternalLink(const std::string& Uri);

} // namespace NVelmora
