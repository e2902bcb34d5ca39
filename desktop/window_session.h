#pragma once

#include "desktop/desktop.h"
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
  // A launch's startup id and the address it asks to show, handed from another thread to the
  // main thread.
  std::mutex PendingLock;
  std::string PendingStartupId;
  std::string PendingAddress;
  // The window's size, states and zoom as they are now (window_memory.cpp, window_keys.cpp).
  TWindowState State;
  // The find bar's entry, null when the toolkit cannot make one (window_keys.cpp).
  GtkWidget* FindEntry = nullptr;
  // A smooth scroll's movement with Ctrl held, not yet a whole zoom step.
  double ZoomScroll = 0;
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
