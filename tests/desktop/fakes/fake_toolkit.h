#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <string>
#include <vector>

// A stand-in for GTK, GObject, GLib, GDK and WebKit that records every call made to it.
// Each copy of the library file is a library of its own; the copies a test loads share
// one TFakeWorld, so that their calls land in one log in the order they were made.
struct TFakeLink {
  bool HasRequest = true;
  const char* Uri = nullptr;  // null: the request has no address
};

struct TFakeWorld {
  std::vector<std::string> Log;
  // The new-window requests the page makes while gtk_main runs, before the window is closed.
  std::vector<TFakeLink> Links;
  // Runs inside gtk_main before anything else there, on the main thread; then the idle
  // callbacks queued by g_idle_add (from any thread) run, on the main thread too.
  std::function<void()> DuringMain;
  std::mutex IdleLock;
  std::vector<std::pair<int (*)(void*), void*>> Idle;
  std::thread::id MainThread;
  // What g_signal_connect_data received, by signal name.
  std::map<std::string, void*> Handlers;
  // The data pointer each handler was connected with, given back when the signal is sent.
  std::map<std::string, void*> HandlerData;
  char Window = 0;
  char View = 0;
  char Settings = 0;
};

// Prefix marks the entries of this copy in the log ("" for none).
extern "C" void FakeToolkitAttach(TFakeWorld* World, const char* Prefix);
