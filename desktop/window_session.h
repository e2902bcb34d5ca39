#pragma once

#include "desktop/toolkit.h"

#include <mutex>
#include <string>
#include <utility>

namespace NVelmora {

// One open window and what its signal handlers reach through their data pointer while
// gtk_main runs. Lives on RunWebViewWindow's stack, past the end of gtk_main.
struct TWindowSession {
  TWindowSession(TToolkit& Toolkit, std::string Title) : Tk(Toolkit), ProgramTitle(std::move(Title)) {}

  TToolkit& Tk;
  GtkWindow* Window = nullptr;  // null until shown, and again once destroyed
  WebKitWebView* View = nullptr;
  std::string ProgramTitle;
  // The page's own origin ("http://127.0.0.1:19029"): its addresses stay in the window.
  std::string Origin;
  // The link the context menu on screen was opened on, for its "Open Link in Browser".
  std::string MenuLinkUri;
  GSimpleAction* OpenInBrowserAction = nullptr;  // owned by TContextMenu
  // A launch's startup id, handed from another thread to the main thread.
  std::mutex PendingLock;
  std::string PendingStartupId;
};

// Turns a handler into the type g_signal_connect_data takes.
template <class Fn>
GCallback AsCallback(Fn* Handler) {
  return reinterpret_cast<GCallback>(Handler);
}

inline TWindowSession& SessionOf(void* Data) {
  return *static_cast<TWindowSession*>(Data);
}

} // namespace NVelmora
