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
  // A launch's startup id and the address it asks to show, handed from another thread to the
  // main thread.
  std::mutex PendingLock;
  std::string PendingStartupId;
  std::string PendingAddress;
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
