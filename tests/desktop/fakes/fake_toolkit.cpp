/*
 * Defines C-linkage versions of GTK, GDK, GLib and WebKit calls that mostly append one line per
 * call, prefixed, to World->Log and hand back addresses of fields in the attached TFakeWorld as
 * object handles. A test calls FakeToolkitAttach first; with no world attached, nothing is logged
 * and most handle-returning calls give null. g_signal_connect_data keeps one handler per signal
 * name, and gtk_main then plays the world's script through those handlers: queued idle callbacks,
 * new-window requests, right-clicks, and finally the window's destroy. Context menus are vectors
 * of item pointers, while the items themselves live in a deque for the library's lifetime.
 */
#include "tests/desktop/fakes/fake_toolkit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>

// VLM_FAKE_OMIT_GTK_MAIN and VLM_FAKE_OMIT_CONTAINER_ADD leave out one function;
// VLM_FAKE_MINIMAL leaves out every function the window can do without.

namespace {

// Every function reads the world set by FakeToolkitAttach, and Prefix is put before each logged
// line.
TFakeWorld* World = nullptr;
std::string Prefix;

using GCallback = void (*)();
using TDestroyHandler = void(void* Widget, void* Data);
using TCreateHandler = void*(void* View, void* Action, void* Data);

// Turns a null C string into "null", so log lines show it and no std::string is built from a null
// pointer.
std::string Text(const char* Value) { return Value == nullptr ? "null" : Value; }

[[maybe_unused]] std::string Number(double Value) {
  std::ostringstream Out;
  Out << Value;
  return Out.str();
}

// Maps a handle back to the World field it points into, so log lines name roles rather than
// addresses. Pointers outside the world show "?", and a null pointer or a missing world shows
// "null".
std::string Name(const void* Object) {
  if (World == nullptr || Object == nullptr) {
    return "null";
  }
  if (Object == &World->Window) return "window";
  if (Object == &World->View) return "view";
  if (Object == &World->Settings) return "settings";
  if (Object == &World->Box) return "box";
  if (Object == &World->Entry) return "entry";
  if (Object == &World->Display) return "display";
  if (Object == &World->Monitor) return "monitor";
  if (Object == &World->Find) return "find";
  if (Object == &World->Print) return "print";
  if (Object == &World->Context) return "context";
  if (Object == &World->GtkSettings) return "gtk-settings";
  if (Object == &World->Action) return "action";
  if (Object == &World->SchemaSource) return "schema-source";
  if (Object == &World->Schema) return "schema";
  if (Object == &World->GnomeSettings) return "gnome-settings";
  return "?";
}

// Compares the current thread with MainThread, which gtk_main records on entry, so the result only
// tells threads apart once gtk_main has run.
[[maybe_unused]] std::string Thread() {
  return World != nullptr && std::this_thread::get_id() == World->MainThread ? "main thread" : "other thread";
}

// Calls made while no world is attached leave no trace.
void Record(const std::string& Call) {
  if (World != nullptr) {
    World->Log.push_back(Prefix + Call);
  }
}

// WebKitContextMenuAction's values, WebKitContextMenuActions.h.
const std::map<int, std::string> ActionNames = {
    {1, "OpenLink"},           {2, "OpenLinkInNewWindow"},    {3, "DownloadLinkToDisk"},
    {4, "CopyLinkToClipboard"}, {5, "OpenImageInNewWindow"},  {6, "DownloadImageToDisk"},
    {7, "CopyImageToClipboard"}, {8, "CopyImageUrlToClipboard"}, {10, "GoBack"},
    {11, "GoForward"},         {12, "Stop"},                  {13, "Reload"},
    {14, "Copy"},              {15, "Cut"},                   {16, "Paste"},
    {17, "Delete"},            {18, "SelectAll"},             {19, "InputMethods"},
    {20, "Unicode"},           {21, "SpellingGuess"},         {22, "NoGuessesFound"},
    {23, "IgnoreSpelling"},    {24, "LearnSpelling"},         {31, "InspectElement"},
    {42, "DownloadVideoToDisk"}, {44, "InsertEmoji"},         {45, "PasteAsPlainText"}};
// CustomAction marks items built from a GAction, whose name is their label alone. SeparatorAction
// marks separators, which webkit_context_menu_item_get_stock_action reports as 0.
constexpr int CustomAction = 10000;
constexpr int SeparatorAction = -1;

// Action holds a stock action number, one of the two markers above, or 0 for a name ItemNamed did
// not recognise.
struct TFakeMenuItem {
  int Action = 0;
  std::string Label;
};

// The menu holds only pointers, so remove and insert reorder items without copying them.
struct TFakeContextMenu {
  std::vector<TFakeMenuItem*> Items;
};

// Items live as long as the library; a test makes a handful.
std::deque<TFakeMenuItem> MenuItems;

// A deque's push_back keeps earlier elements where they are, so pointers handed out earlier stay
// valid.
TFakeMenuItem* NewItem(int Action, std::string Label = "") {
  MenuItems.push_back({Action, std::move(Label)});
  return &MenuItems.back();
}

// Parses the names tests list in Offered. "---" gives a separator, and "Stock" or "Stock:Label"
// gives that stock action with an optional label, so "Copy:Copy text" yields action 14 with label
// "Copy text". Any other name gives action 0, with the whole name kept as the label.
TFakeMenuItem* ItemNamed(const std::string& Name) {
  if (Name == "---") {
    return NewItem(SeparatorAction);
  }
  // With no colon, find returns npos and substr keeps the whole name.
  const std::string Stock = Name.substr(0, Name.find(':'));
  for (const auto& [Action, ActionName] : ActionNames) {
    if (ActionName == Stock) {
      return NewItem(Action, Name.find(':') == std::string::npos ? "" : Name.substr(Name.find(':') + 1));
    }
  }
  return NewItem(0, Name);
}

// Builds the names that appear in MenusShown and that Choose is matched against. For an action
// missing from the table, the number is spelled out, so action 0 with label "Foo" gives "action
// 0:Foo".
std::string NameOf(const TFakeMenuItem& Item) {
  if (Item.Action == SeparatorAction) {
    return "---";
  }
  if (Item.Action == CustomAction) {
    return Item.Label;
  }
  const auto Found = ActionNames.find(Item.Action);
  const std::string Stock = Found == ActionNames.end() ? "action " + std::to_string(Item.Action) : Found->second;
  return Item.Label.empty() ? Stock : Stock + ":" + Item.Label;
}

using TContextMenuHandler = int(void* View, void* Menu, void* Event, void* Hit, void* Data);
using TActivateHandler = void(void* Action, void* Parameter, void* Data);

// The right-clicks of World->Menus, through the window's context-menu handler.
[[maybe_unused]] void RightClicks() {
  // Operator[] adds an empty entry for a signal that was never connected. That raises
  // Handlers.size(), which g_signal_connect_data returns as its id, and leaves Handler null, in
  // which case every menu is shown exactly as offered.
  auto* Handler = reinterpret_cast<TContextMenuHandler*>(World->Handlers["context-menu"]);
  for (TFakeMenu& Click : World->Menus) {
    TFakeContextMenu Menu;
    for (const std::string& Name : Click.Offered) {
      Menu.Items.push_back(ItemNamed(Name));
    }
    // A nonzero return from the handler means no menu is shown. The click itself is passed as the
    // hit-test result that the webkit_hit_test_result_* functions read.
    const bool Hidden = Handler != nullptr && Handler(&World->View, &Menu, nullptr, &Click, World->HandlerData["context-menu"]) != 0;
    // A hidden menu is recorded as an empty optional, which is distinct from a shown menu with no
    // items.
    std::optional<std::vector<std::string>> Shown;
    if (!Hidden) {
      Shown.emplace();
      for (const TFakeMenuItem* Item : Menu.Items) {
        Shown->push_back(NameOf(*Item));
      }
    }
    World->MenusShown.push_back(Shown);
    // A choice is acted on only when its menu was shown.
    if (Click.Choose == nullptr || !Shown) {
      continue;
    }
    // Every item whose name equals Choose is acted on, not only the first. Custom items fire the
    // "activate" handler, and stock items are only logged.
    for (const TFakeMenuItem* Item : Menu.Items) {
      if (NameOf(*Item) != Click.Choose) {
        continue;
      }
      if (Item->Action == CustomAction) {
        // The handler always receives World->Action, whichever custom item matched.
        if (auto* Activate = reinterpret_cast<TActivateHandler*>(World->Handlers["activate"])) {
          Activate(&World->Action, nullptr, World->HandlerData["activate"]);
        }
      } else {
        Record("WebKit does " + NameOf(*Item));
      }
    }
  }
}

} // namespace

extern "C" {

// Must be called before anything else. NewPrefix is copied into a std::string, so it cannot be
// null.
void FakeToolkitAttach(TFakeWorld* NewWorld, const char* NewPrefix) {
  World = NewWorld;
  Prefix = NewPrefix;
}

// Logs the count that Argc points to, but not the contents of argv.
void gtk_init(int* Argc, char*** Argv) {
  Record("gtk_init(" + (Argc == nullptr ? std::string("null") : std::to_string(*Argc)) + "," +
         (Argv == nullptr ? "null" : "argv") + ")");
}

// Each call returns the same Window field, so a world has exactly one window.
void* gtk_window_new(int Type) {
  Record("gtk_window_new(" + std::to_string(Type) + ")");
  return World == nullptr ? nullptr : &World->Window;
}

void gtk_window_set_title(void* Window, const char* Title) {
  Record("gtk_window_set_title(" + Name(Window) + "," + Text(Title) + ")");
}

void gtk_window_set_default_size(void* Window, int Width, int Height) {
  Record("gtk_window_set_default_size(" + Name(Window) + "," + std::to_string(Width) + "," + std::to_string(Height) +
         ")");
}

void gtk_window_set_position(void* Window, int Position) {
  Record("gtk_window_set_position(" + Name(Window) + "," + std::to_string(Position) + ")");
}

void g_set_prgname(const char* Name) { Record("g_set_prgname(" + Text(Name) + ")"); }
void g_set_application_name(const char* Name) { Record("g_set_application_name(" + Text(Name) + ")"); }
void gdk_set_program_class(const char* Class) { Record("gdk_set_program_class(" + Text(Class) + ")"); }

#ifndef VLM_FAKE_OMIT_CONTAINER_ADD
void gtk_container_add(void* Container, void* Child) {
  Record("gtk_container_add(" + Name(Container) + "," + Name(Child) + ")");
}
#endif

void gtk_widget_show_all(void* Widget) { Record("gtk_widget_show_all(" + Name(Widget) + ")"); }

// Only the latest handler and data per signal name are kept, whatever the instance. The id is the
// map's size: connecting "destroy" and then "create" returns 1 and then 2, and connecting
// "destroy" again returns 2 again.
unsigned long g_signal_connect_data(void* Instance, const char* Signal, GCallback Handler, void* Data,
                                    void (*DestroyData)(void*, void*), int Flags) {
  Record("g_signal_connect_data(" + Name(Instance) + "," + Text(Signal) + "," + (Data ? "data" : "null") + "," +
         (DestroyData ? "notify" : "null") + "," + std::to_string(Flags) + ")");
  if (World == nullptr) {
    return 0;
  }
  // The callback is stored untyped, and its users cast it back to the signature of its signal.
  World->Handlers[Text(Signal)] = reinterpret_cast<void*>(Handler);
  World->HandlerData[Text(Signal)] = Data;
  return World->Handlers.size();
}

#ifndef VLM_FAKE_OMIT_GTK_MAIN
// The page asks for its new windows, then the user closes the window.
void gtk_main() {
  Record("gtk_main()");
  if (World == nullptr) {
    return;
  }
  // Recorded here so that Thread() can later tell main-thread calls apart.
  World->MainThread = std::this_thread::get_id();
  // DuringMain runs before the idle queue is drained, so any idle callbacks it queues run in this
  // pass.
  if (World->DuringMain) {
    World->DuringMain();
  }
  // The queue is swapped out under the lock and run without it, so callbacks may call g_idle_add.
  // Anything they queue stays in World->Idle and is not run by this call, and return values are
  // ignored, so each callback runs exactly once.
  std::vector<std::pair<int (*)(void*), void*>> Idle;
  {
    std::lock_guard Guard(World->IdleLock);
    Idle.swap(World->Idle);
  }
  for (const auto& [Function, Data] : Idle) {
    Function(Data);
  }
  // Each link in World->Links goes to the "create" handler as a navigation action, and the log
  // shows whether a view came back.
  if (auto* Create = reinterpret_cast<TCreateHandler*>(World->Handlers["create"])) {
    for (TFakeLink& Link : World->Links) {
      void* Answer = Create(&World->View, &Link, World->HandlerData["create"]);
      Record(std::string("create -> ") + (Answer == nullptr ? "null" : "a view"));
    }
  }
  // Right-clicks come after the window requests and before the window is destroyed.
  RightClicks();
  if (auto* Destroy = reinterpret_cast<TDestroyHandler*>(World->Handlers["destroy"])) {
    Destroy(&World->Window, World->HandlerData["destroy"]);
  }
  Record("gtk_main() ends");
}
#endif

void* webkit_web_view_new() {
  Record("webkit_web_view_new()");
  return World == nullptr ? nullptr : &World->View;
}

void webkit_web_view_load_uri(void* View, const char* Uri) {
  Record("webkit_web_view_load_uri(" + Name(View) + "," + Text(Uri) + ")");
}

#ifndef VLM_FAKE_MINIMAL
// Both icon setters report success and leave Error untouched.
int gtk_window_set_icon_from_file(void* Window, const char* File, void** Error) {
  Record("gtk_window_set_icon_from_file(" + Name(Window) + "," + Text(File) + "," + (Error ? "error" : "null") + ")");
  return 1;
}

int gtk_window_set_default_icon_from_file(const char* File, void** Error) {
  Record("gtk_window_set_default_icon_from_file(" + Text(File) + "," + (Error ? "error" : "null") + ")");
  return 1;
}

void gtk_window_set_wmclass(void* Window, const char* Name_, const char* Class) {
  Record("gtk_window_set_wmclass(" + Name(Window) + "," + Text(Name_) + "," + Text(Class) + ")");
}

// Only logs the call, and gtk_main still finishes its script.
void gtk_main_quit() { Record("gtk_main_quit()"); }

// Called from any thread: it only queues, as GLib's does.
unsigned g_idle_add(int (*Function)(void*), void* Data) {
  if (World == nullptr) {
    return 0;
  }
  std::lock_guard Guard(World->IdleLock);
  World->Idle.emplace_back(Function, Data);
  // The id is the queue's length, so ids start again at 1 after gtk_main drains the queue.
  return static_cast<unsigned>(World->Idle.size());
}

// These three log the thread they run on, so a test can check they were called from gtk_main's
// thread.
void gtk_window_deiconify(void* Window) { Record("gtk_window_deiconify(" + Name(Window) + ") on " + Thread()); }
void gtk_window_present(void* Window) { Record("gtk_window_present(" + Name(Window) + ") on " + Thread()); }
void gtk_window_set_startup_id(void* Window, const char* Id) {
  Record("gtk_window_set_startup_id(" + Name(Window) + "," + Text(Id) + ") on " + Thread());
}

void* webkit_web_view_get_settings(void* View) {
  Record("webkit_web_view_get_settings(" + Name(View) + ")");
  return World == nullptr ? nullptr : &World->Settings;
}

void webkit_settings_set_enable_accelerated_2d_canvas(void* Settings, int Enabled) {
  Record("webkit_settings_set_enable_accelerated_2d_canvas(" + Name(Settings) + "," + std::to_string(Enabled) + ")");
}

// The navigation action is a TFakeLink, and its request is that same link, or null when HasRequest
// is false. webkit_uri_request_get_uri then reads Uri from it.
void* webkit_navigation_action_get_request(void* Action) {
  auto* Link = static_cast<TFakeLink*>(Action);
  Record("webkit_navigation_action_get_request()");
  return Link->HasRequest ? Link : nullptr;
}

const char* webkit_uri_request_get_uri(void* Request) {
  Record("webkit_uri_request_get_uri()");
  return static_cast<TFakeLink*>(Request)->Uri;
}

// The event getters log nothing and copy fields of TFakeEvent directly.
int gdk_event_get_event_type(const TFakeEvent* Event) { return Event->Type; }
int gdk_event_get_keyval(const TFakeEvent* Event, unsigned* KeyVal) {
  *KeyVal = Event->KeyVal;
  return 1;
}
int gdk_event_get_state(const TFakeEvent* Event, unsigned* State) {
  *State = Event->State;
  return 1;
}
// Reports failure for button 0.
int gdk_event_get_button(const TFakeEvent* Event, unsigned* Button) {
  *Button = Event->Button;
  return Event->Button != 0;
}
int gdk_event_get_scroll_direction(const TFakeEvent* Event, int* Direction) {
  *Direction = Event->Direction;
  return 1;
}
// The horizontal delta is always 0.
int gdk_event_get_scroll_deltas(const TFakeEvent* Event, double* DeltaX, double* DeltaY) {
  *DeltaX = 0;
  *DeltaY = Event->DeltaY;
  return 1;
}

void* gdk_display_get_default() {
  Record("gdk_display_get_default()");
  return World == nullptr ? nullptr : &World->Display;
}
void* gdk_display_get_primary_monitor(void* Display) {
  Record("gdk_display_get_primary_monitor(" + Name(Display) + ")");
  // When HasMonitor is false, both monitor lookups return null, and the monitor number is ignored.
  return World != nullptr && World->HasMonitor ? &World->Monitor : nullptr;
}
void* gdk_display_get_monitor(void* Display, int Number_) {
  Record("gdk_display_get_monitor(" + Name(Display) + "," + std::to_string(Number_) + ")");
  return World != nullptr && World->HasMonitor ? &World->Monitor : nullptr;
}
// Fills the four ints of a GdkRectangle, in WorkArea's order.
void gdk_monitor_get_workarea(void* Monitor, int* Area) {
  Record("gdk_monitor_get_workarea(" + Name(Monitor) + ")");
  for (int I = 0; I < 4; ++I) {
    Area[I] = World == nullptr ? 0 : World->WorkArea[I];
  }
}

void gtk_window_close(void* Window) { Record("gtk_window_close(" + Name(Window) + ")"); }
void gtk_window_fullscreen(void* Window) { Record("gtk_window_fullscreen(" + Name(Window) + ")"); }
void gtk_window_unfullscreen(void* Window) { Record("gtk_window_unfullscreen(" + Name(Window) + ")"); }
void gtk_window_maximize(void* Window) { Record("gtk_window_maximize(" + Name(Window) + ")"); }
// Logs nothing; the size comes straight from World->Size.
void gtk_window_get_size(void*, int* Width, int* Height) {
  *Width = World == nullptr ? 0 : World->Size[0];
  *Height = World == nullptr ? 0 : World->Size[1];
}
void gtk_widget_set_size_request(void* Widget, int Width, int Height) {
  Record("gtk_widget_set_size_request(" + Name(Widget) + "," + std::to_string(Width) + "," + std::to_string(Height) +
         ")");
}
void* gtk_box_new(int Orientation, int Spacing) {
  Record("gtk_box_new(" + std::to_string(Orientation) + "," + std::to_string(Spacing) + ")");
  return World == nullptr ? nullptr : &World->Box;
}
void gtk_box_pack_start(void* Box, void* Child, int Expand, int Fill, unsigned Padding) {
  Record("gtk_box_pack_start(" + Name(Box) + "," + Name(Child) + "," + std::to_string(Expand) + "," +
         std::to_string(Fill) + "," + std::to_string(Padding) + ")");
}
void* gtk_search_entry_new() {
  Record("gtk_search_entry_new()");
  return World == nullptr ? nullptr : &World->Entry;
}
// Logs nothing. The pointer stays valid until EntryText changes.
const char* gtk_entry_get_text(void*) { return World == nullptr ? "" : World->EntryText.c_str(); }
void gtk_editable_select_region(void* Editable, int Start, int End) {
  Record("gtk_editable_select_region(" + Name(Editable) + "," + std::to_string(Start) + "," + std::to_string(End) +
         ")");
}
void gtk_widget_show(void* Widget) { Record("gtk_widget_show(" + Name(Widget) + ")"); }
// A hidden entry loses the focus, as in GTK.
void gtk_widget_hide(void* Widget) {
  Record("gtk_widget_hide(" + Name(Widget) + ")");
  if (World != nullptr && Widget == &World->Entry) {
    World->EntryHasFocus = false;
  }
}
void gtk_widget_set_no_show_all(void* Widget, int NoShowAll) {
  Record("gtk_widget_set_no_show_all(" + Name(Widget) + "," + std::to_string(NoShowAll) + ")");
}
// Only the entry's focus is tracked, so every other widget reports no focus.
int gtk_widget_has_focus(void* Widget) {
  return World != nullptr && Widget == &World->Entry && World->EntryHasFocus;
}
// Grabbing focus for any other widget clears the entry's focus.
void gtk_widget_grab_focus(void* Widget) {
  Record("gtk_widget_grab_focus(" + Name(Widget) + ")");
  if (World != nullptr) {
    World->EntryHasFocus = Widget == &World->Entry;
  }
}
void g_object_unref(void* Object) { Record("g_object_unref(" + Name(Object) + ")"); }

void webkit_web_view_reload(void* View) { Record("webkit_web_view_reload(" + Name(View) + ")"); }
void webkit_web_view_go_back(void* View) { Record("webkit_web_view_go_back(" + Name(View) + ")"); }
void webkit_web_view_go_forward(void* View) { Record("webkit_web_view_go_forward(" + Name(View) + ")"); }
// Number uses the stream's default formatting, so 1.25 logs as "1.25".
void webkit_web_view_set_zoom_level(void* View, double Level) {
  Record("webkit_web_view_set_zoom_level(" + Name(View) + "," + Number(Level) + ")");
}
void* webkit_web_view_get_find_controller(void*) { return World == nullptr ? nullptr : &World->Find; }
void webkit_find_controller_search(void* Find, const char* Text_, unsigned Options, unsigned MaxMatches) {
  Record("webkit_find_controller_search(" + Name(Find) + "," + Text(Text_) + "," + std::to_string(Options) + "," +
         std::to_string(MaxMatches) + ")");
}
void webkit_find_controller_search_next(void* Find) {
  Record("webkit_find_controller_search_next(" + Name(Find) + ")");
}
void webkit_find_controller_search_previous(void* Find) {
  Record("webkit_find_controller_search_previous(" + Name(Find) + ")");
}
void webkit_find_controller_search_finish(void* Find) {
  Record("webkit_find_controller_search_finish(" + Name(Find) + ")");
}
void* webkit_print_operation_new(void* View) {
  Record("webkit_print_operation_new(" + Name(View) + ")");
  return World == nullptr ? nullptr : &World->Print;
}
// Always returns 0 as the dialog's result.
int webkit_print_operation_run_dialog(void* Operation, void* Parent) {
  Record("webkit_print_operation_run_dialog(" + Name(Operation) + "," + Name(Parent) + ")");
  return 0;
}
unsigned webkit_context_menu_get_n_items(void* Menu) {
  return static_cast<unsigned>(static_cast<TFakeContextMenu*>(Menu)->Items.size());
}

// A position past the end gives null.
void* webkit_context_menu_get_item_at_position(void* Menu, unsigned Position) {
  auto& Items = static_cast<TFakeContextMenu*>(Menu)->Items;
  return Position < Items.size() ? Items[Position] : nullptr;
}

// Removes every occurrence of the pointer, and the item itself stays in MenuItems.
void webkit_context_menu_remove(void* Menu, void* Item) {
  auto& Items = static_cast<TFakeContextMenu*>(Menu)->Items;
  Items.erase(std::remove(Items.begin(), Items.end(), Item), Items.end());
}

// A negative position or one past the size appends, so -1 on a three-item menu puts the item at
// index 3.
void webkit_context_menu_insert(void* Menu, void* Item, int Position) {
  auto& Items = static_cast<TFakeContextMenu*>(Menu)->Items;
  const auto At = Position < 0 || static_cast<std::size_t>(Position) > Items.size() ? Items.end()
                                                                                     : Items.begin() + Position;
  Items.insert(At, static_cast<TFakeMenuItem*>(Item));
}

// Custom items report 10000 here, and separators report 0.
int webkit_context_menu_item_get_stock_action(void* Item) {
  const int Action = static_cast<TFakeMenuItem*>(Item)->Action;
  return Action == SeparatorAction ? 0 : Action;
}

int webkit_context_menu_item_is_separator(void* Item) {
  return static_cast<TFakeMenuItem*>(Item)->Action == SeparatorAction ? 1 : 0;
}

void* webkit_context_menu_item_new_from_stock_action(int Action) { return NewItem(Action); }
void* webkit_context_menu_item_new_separator() { return NewItem(SeparatorAction); }

// Only World->Action with no target yields an item. A null label becomes the label "null".
void* webkit_context_menu_item_new_from_gaction(void* Action, const char* Label, void* Target) {
  return Action == &World->Action && Target == nullptr ? NewItem(CustomAction, Text(Label)) : nullptr;
}

// Hit is the TFakeMenu that RightClicks passes as the hit-test result.
int webkit_hit_test_result_context_is_link(void* Hit) {
  return static_cast<TFakeMenu*>(Hit)->LinkUri != nullptr ? 1 : 0;
}

const char* webkit_hit_test_result_get_link_uri(void* Hit) { return static_cast<TFakeMenu*>(Hit)->LinkUri; }

// Every action created is the same World->Action, which is also what the custom-item check
// compares against.
void* g_simple_action_new(const char* Name, const void* Type) {
  Record("g_simple_action_new(" + Text(Name) + "," + (Type ? "type" : "null") + ")");
  return World == nullptr ? nullptr : &World->Action;
}


void* webkit_web_view_get_context(void* View) {
  Record("webkit_web_view_get_context(" + Name(View) + ")");
  return World == nullptr ? nullptr : &World->Context;
}

void webkit_web_context_set_spell_checking_enabled(void* Context, int Enabled) {
  Record("webkit_web_context_set_spell_checking_enabled(" + Name(Context) + "," + std::to_string(Enabled) + ")");
}

// Joins the languages with spaces up to the terminating null, and a null array logs an empty list.
void webkit_web_context_set_spell_checking_languages(void* Context, const char* const* Languages) {
  std::string Names;
  for (const char* const* Language = Languages; Language != nullptr && *Language != nullptr; ++Language) {
    Names += (Names.empty() ? "" : " ") + Text(*Language);
  }
  Record("webkit_web_context_set_spell_checking_languages(" + Name(Context) + "," + Names + ")");
}

void* gtk_settings_get_default() {
  Record("gtk_settings_get_default()");
  return World == nullptr ? nullptr : &World->GtkSettings;
}

// One property, then the null that ends the list.
void g_object_get(void* Object, const char* Property, ...) {
  // Reads exactly one out pointer and the argument after it. If that argument is not null, the log
  // ends with ",unended". Whatever the property, ThemePrefersDark is written.
  va_list Args;
  va_start(Args, Property);
  int* Value = va_arg(Args, int*);
  const void* End = va_arg(Args, void*);
  va_end(Args);
  Record("g_object_get(" + Name(Object) + "," + Text(Property) + (End == nullptr ? ")" : ",unended)"));
  *Value = World == nullptr ? 0 : World->ThemePrefersDark;
}

void g_object_set(void* Object, const char* Property, ...) {
  va_list Args;
  va_start(Args, Property);
  // The value is read as an int, and the argument after it is checked for the terminating null.
  const int Value = va_arg(Args, int);
  const void* End = va_arg(Args, void*);
  va_end(Args);
  Record("g_object_set(" + Name(Object) + "," + Text(Property) + "," + std::to_string(Value) +
         (End == nullptr ? ")" : ",unended)"));
}

// Matches the strdup in g_settings_get_string, so strings returned there can be released through
// g_free.
void g_free(void* Memory) { std::free(Memory); }

void g_signal_handler_disconnect(void* Instance, unsigned long Handler) {
  Record("g_signal_handler_disconnect(" + Name(Instance) + "," + (Handler != 0 ? "handler" : "0") + ")");
}

void* g_settings_schema_source_get_default() {
  Record("g_settings_schema_source_get_default()");
  return World == nullptr ? nullptr : &World->SchemaSource;
}

// A schema is found only for "org.gnome.desktop.interface" while GnomeColorScheme is set, so a
// null GnomeColorScheme behaves as if there were no GNOME schema at all.
void* g_settings_schema_source_lookup(void* Source, const char* Id, int Recursive) {
  Record("g_settings_schema_source_lookup(" + Name(Source) + "," + Text(Id) + "," + std::to_string(Recursive) + ")");
  return World != nullptr && World->GnomeColorScheme != nullptr && Text(Id) == "org.gnome.desktop.interface"
             ? &World->Schema
             : nullptr;
}

int g_settings_schema_has_key(void* Schema, const char* Key) {
  Record("g_settings_schema_has_key(" + Name(Schema) + "," + Text(Key) + ")");
  // Only the "color-scheme" key exists.
  return Text(Key) == "color-scheme" ? 1 : 0;
}

void g_settings_schema_unref(void* Schema) { Record("g_settings_schema_unref(" + Name(Schema) + ")"); }

void* g_settings_new_full(void* Schema, void* Backend, const char* Path) {
  Record("g_settings_new_full(" + Name(Schema) + "," + (Backend ? "backend" : "null") + "," + Text(Path) + ")");
  return World == nullptr ? nullptr : &World->GnomeSettings;
}

char* g_settings_get_string(void* Settings, const char* Key) {
  Record("g_settings_get_string(" + Name(Settings) + "," + Text(Key) + ")");
  // Returns a fresh copy for the caller to free with g_free, or null when no color scheme is set.
  return World == nullptr || World->GnomeColorScheme == nullptr ? nullptr : ::strdup(World->GnomeColorScheme);
}

#endif

} // extern "C"
