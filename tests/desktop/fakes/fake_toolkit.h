#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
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

// An event a test hands to the window's handlers; gdk_event_get_* read it.
struct TFakeEvent {
  int Type = 0;
  unsigned KeyVal = 0;
  unsigned State = 0;
  unsigned Button = 0;
  int Direction = 0;
  double DeltaY = 0;
};

// GdkEventWindowState's layout, which the window reads as it is.
struct TFakeWindowStateEvent {
  int Type = 32;
  void* Window = nullptr;
  signed char SendEvent = 0;
  unsigned ChangedMask = 0;
  unsigned NewWindowState = 0;
};

// One right-click: the menu WebKit offers (stock entries by name, as "Copy" or
// "OpenLinkInNewWindow"; "---" a separator; "SpellingGuess:word" a guess) and the link under
// the pointer, if any. Once the window has had its say, the entry named Choose (a name as
// above, or the label of an entry of the window's own) is chosen.
struct TFakeMenu {
  std::vector<std::string> Offered;
  const char* LinkUri = nullptr;
  const char* Choose = nullptr;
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
  // The right-clicks made while gtk_main runs, after the new-window requests, and what each
  // showed: its entries as named in TFakeMenu, or none when the window showed no menu.
  std::vector<TFakeMenu> Menus;
  std::vector<std::optional<std::vector<std::string>>> MenusShown;
  // GNOME's color-scheme setting; null: its schema is not installed.
  const char* GnomeColorScheme = nullptr;
  // What the GTK theme says of gtk-application-prefer-dark-theme.
  int ThemePrefersDark = 0;
  char Window = 0;
  char View = 0;
  char Settings = 0;
  char Box = 0;
  char Entry = 0;
  char Display = 0;
  char Monitor = 0;
  char Find = 0;
  char Print = 0;
  // The primary monitor's work area (x, y, width, height); no monitor at all when false.
  bool HasMonitor = true;
  int WorkArea[4] = {0, 0, 1920, 1080};
  // What gtk_window_get_size and gtk_entry_get_text answer, and whether the find bar's entry
  // has the focus (gtk_widget_grab_focus and gtk_widget_hide change it).
  int Size[2] = {0, 0};
  std::string EntryText;
  bool EntryHasFocus = false;
  char Context = 0;
  char GtkSettings = 0;
  char Action = 0;
  char SchemaSource = 0;
  char Schema = 0;
  char GnomeSettings = 0;
};

// Prefix marks the entries of this copy in the log ("" for none).
extern "C" void FakeToolkitAttach(TFakeWorld* World, const char* Prefix);
