#pragma once

#include "desktop/webview.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace NVelmora {

// The toolkit's types, as far as the window needs them: it only ever holds pointers.
struct GtkWidget;
struct GtkWindow;
struct GtkContainer;
struct GError;
struct WebKitWebView;
struct WebKitSettings;
struct WebKitNavigationAction;
struct WebKitURIRequest;
struct GdkEvent;
struct GdkDisplay;
struct GdkMonitor;
struct GtkBox;
struct GtkEntry;
struct GtkEditable;
struct WebKitFindController;
struct WebKitPrintOperation;
// GdkRectangle, gdktypes.h: the one toolkit structure the window fills in itself.
struct GdkRectangle {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};
using gboolean = int;
using GCallback = void (*)();
using GClosureNotify = void (*)(void* Data, void* Closure);
using GSourceFunc = gboolean (*)(void* Data);

// For the context menu, spelling and the dark preference.
struct GdkEvent;
struct GtkSettings;
struct WebKitContextMenu;
struct WebKitContextMenuItem;
struct WebKitHitTestResult;
struct WebKitWebContext;
struct GAction;
struct GSimpleAction;
struct GVariant;
struct GVariantType;
struct GCancellable;
struct GDBusConnection;
struct GSettings;
struct GSettingsBackend;
struct GSettingsSchema;
struct GSettingsSchemaSource;
using GDestroyNotify = void (*)(void* Data);
using GDBusSignalCallback = void (*)(GDBusConnection* Connection, const char* Sender, const char* Path,
                                     const char* Interface, const char* Signal, GVariant* Parameters, void* Data);

// The libraries the toolkit's functions come from.
enum class EToolkitLibrary { Gtk, GObject, GLib, Gdk, WebKit, Gio, Count };

// GTK 3, GDK, GLib, GObject and WebKit2GTK, loaded at run time: every function the window
// may call is one member below, its C name and its type side by side. The object owns the
// libraries it opened and closes them when it ends.
class TToolkit {
public:
  // Marks the functions without which there is no window to open.
  static constexpr bool Needed = true;

  // One function of the toolkit: null until found, callable like the function itself.
  template <class TSignature>
  class TFunction {
  public:
    TFunction(TToolkit& Owner, EToolkitLibrary Library, const char* Name, bool IsNeeded = false) {
      Owner.Slots_.push_back({Library, Name, &Pointer_, &Assign, IsNeeded});
    }
    TFunction(const TFunction&) = delete;
    TFunction& operator=(const TFunction&) = delete;

    explicit operator bool() const { return Pointer_ != nullptr; }
    TSignature* Get() const { return Pointer_; }
    template <class... TArgs>
    decltype(auto) operator()(TArgs&&... Args) const {
      return Pointer_(std::forward<TArgs>(Args)...);
    }

  private:
    static void Assign(void* Slot, void* Symbol) {
      *static_cast<TSignature**>(Slot) = reinterpret_cast<TSignature*>(Symbol);
    }

    TSignature* Pointer_ = nullptr;
  };

  // Loads the libraries and looks every function up; calls none of them. The older WebKit
  // stands in when the newer one is not there.
  explicit TToolkit(const TWebViewLibraries& Files);
  ~TToolkit();
  TToolkit(const TToolkit&) = delete;
  TToolkit& operator=(const TToolkit&) = delete;

  // Every function marked Needed was found.
  bool HasEverythingNeeded() const;

  // Keeps the libraries in memory until the process ends, though this object closes them:
  // once a toolkit function has run, the type system and the toolkit's own threads point
  // into them. Called before the first toolkit call; a toolkit never used is unloaded.
  void KeepLoaded();

private:
  struct TSlot {
    EToolkitLibrary Library;
    const char* Name;
    void* Pointer;
    void (*Assign)(void* Slot, void* Symbol);
    bool IsNeeded;
  };

  // Declared before the functions, which enter themselves here as they are built.
  std::vector<TSlot> Slots_;
  std::array<void*, static_cast<std::size_t>(EToolkitLibrary::Count)> Handles_{};
  std::array<std::string, static_cast<std::size_t>(EToolkitLibrary::Count)> FileNames_;
  bool HasEverythingNeeded_ = true;

  static constexpr auto Gtk = EToolkitLibrary::Gtk;
  static constexpr auto GObject = EToolkitLibrary::GObject;
  static constexpr auto GLib = EToolkitLibrary::GLib;
  static constexpr auto Gdk = EToolkitLibrary::Gdk;
  static constexpr auto WebKit = EToolkitLibrary::WebKit;
  static constexpr auto Gio = EToolkitLibrary::Gio;

public:
  // GTK: gtk_init, gtk_window_new and gtk_main by definition, and the calls the window makes
  // unconditionally, so that a toolkit lacking one falls back to the browser instead of
  // opening half a window.
  TFunction<void(int* Argc, char*** Argv)> Init{*this, Gtk, "gtk_init", Needed};
  TFunction<GtkWidget*(int Type)> WindowNew{*this, Gtk, "gtk_window_new", Needed};
  TFunction<void(GtkWindow* Window, const char* Title)> WindowSetTitle{*this, Gtk, "gtk_window_set_title", Needed};
  TFunction<void(GtkWindow* Window, int Width, int Height)> WindowSetDefaultSize{
      *this, Gtk, "gtk_window_set_default_size", Needed};
  TFunction<void(GtkWindow* Window, int Position)> WindowSetPosition{*this, Gtk, "gtk_window_set_position", Needed};
  TFunction<void(GtkContainer* Container, GtkWidget* Child)> ContainerAdd{*this, Gtk, "gtk_container_add", Needed};
  TFunction<void(GtkWidget* Widget)> WidgetShowAll{*this, Gtk, "gtk_widget_show_all", Needed};
  TFunction<void()> Main{*this, Gtk, "gtk_main", Needed};
  TFunction<void()> MainQuit{*this, Gtk, "gtk_main_quit"};
  TFunction<gboolean(GtkWindow* Window, const char* FileName, GError** Error)> WindowSetIconFromFile{
      *this, Gtk, "gtk_window_set_icon_from_file"};
  TFunction<gboolean(const char* FileName, GError** Error)> WindowSetDefaultIconFromFile{
      *this, Gtk, "gtk_window_set_default_icon_from_file"};
  TFunction<void(GtkWindow* Window, const char* Name, const char* Class)> WindowSetWmclass{
      *this, Gtk, "gtk_window_set_wmclass"};
  TFunction<void(GtkWindow* Window)> WindowPresent{*this, Gtk, "gtk_window_present"};
  TFunction<void(GtkWindow* Window)> WindowDeiconify{*this, Gtk, "gtk_window_deiconify"};
  TFunction<void(GtkWindow* Window, const char* StartupId)> WindowSetStartupId{*this, Gtk,
                                                                               "gtk_window_set_startup_id"};

  // GDK, GLib and GObject.
  TFunction<void(const char* Class)> SetProgramClass{*this, Gdk, "gdk_set_program_class"};
  TFunction<void(const char* Name)> SetPrgname{*this, GLib, "g_set_prgname"};
  TFunction<void(const char* Name)> SetApplicationName{*this, GLib, "g_set_application_name"};
  TFunction<unsigned(GSourceFunc Function, void* Data)> IdleAdd{*this, GLib, "g_idle_add"};
  TFunction<unsigned long(void* Instance, const char* Signal, GCallback Handler, void* Data,
                          GClosureNotify DestroyData, int Flags)>
      SignalConnectData{*this, GObject, "g_signal_connect_data", Needed};

  // WebKit.
  TFunction<GtkWidget*()> WebViewNew{*this, WebKit, "webkit_web_view_new", Needed};
  TFunction<void(WebKitWebView* View, const char* Uri)> WebViewLoadUri{*this, WebKit, "webkit_web_view_load_uri",
                                                                      Needed};
  TFunction<WebKitSettings*(WebKitWebView* View)> WebViewGetSettings{*this, WebKit, "webkit_web_view_get_settings"};
  TFunction<const char*(WebKitWebView* View)> WebViewGetTitle{*this, WebKit, "webkit_web_view_get_title"};
  TFunction<void(WebKitSettings* Settings, gboolean Enabled)> SettingsSetEnableAccelerated2dCanvas{
      *this, WebKit, "webkit_settings_set_enable_accelerated_2d_canvas"};
  TFunction<WebKitURIRequest*(WebKitNavigationAction* Action)> NavigationActionGetRequest{
      *this, WebKit, "webkit_navigation_action_get_request"};
  TFunction<const char*(WebKitURIRequest* Request)> UriRequestGetUri{*this, WebKit, "webkit_uri_request_get_uri"};

  // The window's keys, find bar, printing, full screen, zoom and remembered state
  // (window_keys.cpp, window_memory.cpp).
  TFunction<int(const GdkEvent* Event)> EventGetEventType{*this, Gdk, "gdk_event_get_event_type"};
  TFunction<gboolean(const GdkEvent* Event, unsigned* KeyVal)> EventGetKeyval{*this, Gdk, "gdk_event_get_keyval"};
  TFunction<gboolean(const GdkEvent* Event, unsigned* State)> EventGetState{*this, Gdk, "gdk_event_get_state"};
  TFunction<gboolean(const GdkEvent* Event, unsigned* Button)> EventGetButton{*this, Gdk, "gdk_event_get_button"};
  TFunction<gboolean(const GdkEvent* Event, int* Direction)> EventGetScrollDirection{
      *this, Gdk, "gdk_event_get_scroll_direction"};
  TFunction<gboolean(const GdkEvent* Event, double* DeltaX, double* DeltaY)> EventGetScrollDeltas{
      *this, Gdk, "gdk_event_get_scroll_deltas"};
  TFunction<GdkDisplay*()> DisplayGetDefault{*this, Gdk, "gdk_display_get_default"};
  TFunction<GdkMonitor*(GdkDisplay* Display)> DisplayGetPrimaryMonitor{*this, Gdk, "gdk_display_get_primary_monitor"};
  TFunction<GdkMonitor*(GdkDisplay* Display, int Number)> DisplayGetMonitor{*this, Gdk, "gdk_display_get_monitor"};
  TFunction<void(GdkMonitor* Monitor, GdkRectangle* Area)> MonitorGetWorkarea{*this, Gdk, "gdk_monitor_get_workarea"};
  TFunction<void(GtkWindow* Window)> WindowClose{*this, Gtk, "gtk_window_close"};
  TFunction<void(GtkWindow* Window)> WindowFullscreen{*this, Gtk, "gtk_window_fullscreen"};
  TFunction<void(GtkWindow* Window)> WindowUnfullscreen{*this, Gtk, "gtk_window_unfullscreen"};
  TFunction<void(GtkWindow* Window)> WindowMaximize{*this, Gtk, "gtk_window_maximize"};
  TFunction<void(GtkWindow* Window, int* Width, int* Height)> WindowGetSize{*this, Gtk, "gtk_window_get_size"};
  TFunction<void(GtkWidget* Widget, int Width, int Height)> WidgetSetSizeRequest{*this, Gtk,
                                                                                 "gtk_widget_set_size_request"};
  TFunction<GtkWidget*(int Orientation, int Spacing)> BoxNew{*this, Gtk, "gtk_box_new"};
  TFunction<void(GtkBox* Box, GtkWidget* Child, gboolean Expand, gboolean Fill, unsigned Padding)> BoxPackStart{
      *this, Gtk, "gtk_box_pack_start"};
  TFunction<GtkWidget*()> SearchEntryNew{*this, Gtk, "gtk_search_entry_new"};
  TFunction<const char*(GtkEntry* Entry)> EntryGetText{*this, Gtk, "gtk_entry_get_text"};
  TFunction<void(GtkEditable* Editable, int Start, int End)> EditableSelectRegion{*this, Gtk,
                                                                                  "gtk_editable_select_region"};
  TFunction<void(GtkWidget* Widget)> WidgetShow{*this, Gtk, "gtk_widget_show"};
  TFunction<void(GtkWidget* Widget)> WidgetHide{*this, Gtk, "gtk_widget_hide"};
  TFunction<void(GtkWidget* Widget, gboolean NoShowAll)> WidgetSetNoShowAll{*this, Gtk, "gtk_widget_set_no_show_all"};
  TFunction<gboolean(GtkWidget* Widget)> WidgetHasFocus{*this, Gtk, "gtk_widget_has_focus"};
  TFunction<void(GtkWidget* Widget)> WidgetGrabFocus{*this, Gtk, "gtk_widget_grab_focus"};
  TFunction<void(void* Object)> ObjectUnref{*this, GObject, "g_object_unref"};
  TFunction<void(WebKitWebView* View)> WebViewReload{*this, WebKit, "webkit_web_view_reload"};
  TFunction<void(WebKitWebView* View)> WebViewGoBack{*this, WebKit, "webkit_web_view_go_back"};
  TFunction<void(WebKitWebView* View)> WebViewGoForward{*this, WebKit, "webkit_web_view_go_forward"};
  TFunction<void(WebKitWebView* View, double Level)> WebViewSetZoomLevel{*this, WebKit,
                                                                         "webkit_web_view_set_zoom_level"};
  TFunction<WebKitFindController*(WebKitWebView* View)> WebViewGetFindController{
      *this, WebKit, "webkit_web_view_get_find_controller"};
  TFunction<void(WebKitFindController* Find, const char* Text, unsigned Options, unsigned MaxMatches)>
      FindControllerSearch{*this, WebKit, "webkit_find_controller_search"};
  TFunction<void(WebKitFindController* Find)> FindControllerSearchNext{*this, WebKit,
                                                                       "webkit_find_controller_search_next"};
  TFunction<void(WebKitFindController* Find)> FindControllerSearchPrevious{*this, WebKit,
                                                                           "webkit_find_controller_search_previous"};
  TFunction<void(WebKitFindController* Find)> FindControllerSearchFinish{*this, WebKit,
                                                                         "webkit_find_controller_search_finish"};
  TFunction<WebKitPrintOperation*(WebKitWebView* View)> PrintOperationNew{*this, WebKit, "webkit_print_operation_new"};
  TFunction<int(WebKitPrintOperation* Operation, GtkWindow* Parent)> PrintOperationRunDialog{
      *this, WebKit, "webkit_print_operation_run_dialog"};

  // The window's own context menu (context_menu.cpp).
  TFunction<unsigned(WebKitContextMenu* Menu)> ContextMenuGetNItems{*this, WebKit, "webkit_context_menu_get_n_items"};
  TFunction<WebKitContextMenuItem*(WebKitContextMenu* Menu, unsigned Position)> ContextMenuGetItemAtPosition{
      *this, WebKit, "webkit_context_menu_get_item_at_position"};
  TFunction<void(WebKitContextMenu* Menu, WebKitContextMenuItem* Item)> ContextMenuRemove{
      *this, WebKit, "webkit_context_menu_remove"};
  TFunction<void(WebKitContextMenu* Menu, WebKitContextMenuItem* Item, int Position)> ContextMenuInsert{
      *this, WebKit, "webkit_context_menu_insert"};
  TFunction<int(WebKitContextMenuItem* Item)> ContextMenuItemGetStockAction{
      *this, WebKit, "webkit_context_menu_item_get_stock_action"};
  TFunction<gboolean(WebKitContextMenuItem* Item)> ContextMenuItemIsSeparator{
      *this, WebKit, "webkit_context_menu_item_is_separator"};
  TFunction<WebKitContextMenuItem*(int Action)> ContextMenuItemNewFromStockAction{
      *this, WebKit, "webkit_context_menu_item_new_from_stock_action"};
  TFunction<WebKitContextMenuItem*()> ContextMenuItemNewSeparator{*this, WebKit,
                                                                  "webkit_context_menu_item_new_separator"};
  TFunction<WebKitContextMenuItem*(GAction* Action, const char* Label, GVariant* Target)>
      ContextMenuItemNewFromGaction{*this, WebKit, "webkit_context_menu_item_new_from_gaction"};
  TFunction<gboolean(WebKitHitTestResult* Hit)> HitTestResultContextIsLink{
      *this, WebKit, "webkit_hit_test_result_context_is_link"};
  TFunction<const char*(WebKitHitTestResult* Hit)> HitTestResultGetLinkUri{*this, WebKit,
                                                                           "webkit_hit_test_result_get_link_uri"};
  TFunction<GSimpleAction*(const char* Name, const GVariantType* ParameterType)> SimpleActionNew{
      *this, Gio, "g_simple_action_new"};

  // Spelling and the desktop's dark preference (appearance.cpp).
  TFunction<WebKitWebContext*(WebKitWebView* View)> WebViewGetContext{*this, WebKit, "webkit_web_view_get_context"};
  TFunction<WebKitWebContext*()> WebContextGetDefault{*this, WebKit, "webkit_web_context_get_default"};
  TFunction<void(WebKitWebContext* Context, gboolean Enabled)> WebContextSetSpellCheckingEnabled{
      *this, WebKit, "webkit_web_context_set_spell_checking_enabled"};
  TFunction<void(WebKitWebContext* Context, const char* const* Languages)> WebContextSetSpellCheckingLanguages{
      *this, WebKit, "webkit_web_context_set_spell_checking_languages"};
  TFunction<GtkSettings*()> GtkSettingsGetDefault{*this, Gtk, "gtk_settings_get_default"};
  // Variadic: name and value pairs, ended by a null name.
  TFunction<void(void* Object, const char* FirstProperty, ...)> ObjectSet{*this, GObject, "g_object_set"};
  TFunction<void(void* Object, const char* FirstProperty, ...)> ObjectGet{*this, GObject, "g_object_get"};
  TFunction<void(void* Instance, unsigned long Handler)> SignalHandlerDisconnect{*this, GObject,
                                                                               "g_signal_handler_disconnect"};
  TFunction<void(GError* Error)> ErrorFree{*this, GLib, "g_error_free"};
  TFunction<void(void* Memory)> Free{*this, GLib, "g_free"};
  TFunction<GVariant*(const char* Format, ...)> VariantNew{*this, GLib, "g_variant_new"};
  TFunction<char*(GVariant* Value, gboolean TypeAnnotate)> VariantPrint{*this, GLib, "g_variant_print"};
  TFunction<void(GVariant* Value)> VariantUnref{*this, GLib, "g_variant_unref"};
  TFunction<GDBusConnection*(int BusType, GCancellable* Cancellable, GError** Error)> BusGetSync{
      *this, Gio, "g_bus_get_sync"};
  TFunction<void(GDBusConnection* Connection, gboolean ExitOnClose)> DbusConnectionSetExitOnClose{
      *this, Gio, "g_dbus_connection_set_exit_on_close"};
  TFunction<GVariant*(GDBusConnection* Connection, const char* BusName, const char* Path, const char* Interface,
                      const char* Method, GVariant* Parameters, const GVariantType* ReplyType, int Flags,
                      int TimeoutMs, GCancellable* Cancellable, GError** Error)>
      DbusConnectionCallSync{*this, Gio, "g_dbus_connection_call_sync"};
  TFunction<unsigned(GDBusConnection* Connection, const char* Sender, const char* Interface, const char* Member,
                     const char* Path, const char* Arg0, int Flags, GDBusSignalCallback Callback, void* Data,
                     GDestroyNotify DestroyData)>
      DbusConnectionSignalSubscribe{*this, Gio, "g_dbus_connection_signal_subscribe"};
  TFunction<void(GDBusConnection* Connection, unsigned Subscription)> DbusConnectionSignalUnsubscribe{
      *this, Gio, "g_dbus_connection_signal_unsubscribe"};
  TFunction<GSettingsSchemaSource*()> SettingsSchemaSourceGetDefault{*this, Gio,
                                                                     "g_settings_schema_source_get_default"};
  TFunction<GSettingsSchema*(GSettingsSchemaSource* Source, const char* Id, gboolean Recursive)>
      SettingsSchemaSourceLookup{*this, Gio, "g_settings_schema_source_lookup"};
  TFunction<gboolean(GSettingsSchema* Schema, const char* Key)> SettingsSchemaHasKey{*this, Gio,
                                                                                     "g_settings_schema_has_key"};
  TFunction<void(GSettingsSchema* Schema)> SettingsSchemaUnref{*this, Gio, "g_settings_schema_unref"};
  TFunction<GSettings*(GSettingsSchema* Schema, GSettingsBackend* Backend, const char* Path)> SettingsNewFull{
      *this, Gio, "g_settings_new_full"};
  TFunction<char*(GSettings* Settings, const char* Key)> SettingsGetString{*this, Gio, "g_settings_get_string"};
};

} // namespace NVelmora
