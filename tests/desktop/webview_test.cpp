#include "desktop/desktop.h"
#include "desktop/webview.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/fakes/fake_toolkit.h"
#include "tests/support/environment.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <ostream>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;

enum class EFake { Missing, Full, OmitGtkMain, OmitContainerAdd, Minimal };

const char* FakeFile(EFake Fake) {
  switch (Fake) {
    case EFake::Full: return VLM_FAKE_TOOLKIT_FULL;
    case EFake::OmitGtkMain: return VLM_FAKE_TOOLKIT_OMIT_GTK_MAIN;
    case EFake::OmitContainerAdd: return VLM_FAKE_TOOLKIT_OMIT_CONTAINER_ADD;
    case EFake::Minimal: return VLM_FAKE_TOOLKIT_MINIMAL;
    case EFake::Missing: break;
  }
  return nullptr;
}

struct TToolkitSetup {
  EFake Gtk = EFake::Full;
  EFake GObject = EFake::Full;
  EFake GLib = EFake::Full;
  EFake Gdk = EFake::Full;
  EFake WebKit = EFake::Full;
  EFake OlderWebKit = EFake::Full;
  EFake Gio = EFake::Full;
};

// Fresh copies of the stand-in libraries in a temporary folder, so that every test loads
// libraries of its own, with their own state, that no earlier test has touched.
class TFakeToolkit {
public:
  explicit TFakeToolkit(const TToolkitSetup& Setup) {
    Names_.Gtk = Place("gtk", Setup.Gtk);
    Names_.GObject = Place("gobject", Setup.GObject);
    Names_.GLib = Place("glib", Setup.GLib);
    Names_.Gdk = Place("gdk", Setup.Gdk);
    Names_.WebKit = Place("webkit41", Setup.WebKit);
    Names_.OlderWebKit = Place("webkit40", Setup.OlderWebKit);
    Names_.Gio = Place("gio", Setup.Gio);
  }

  const TWebViewLibraries& Names() const { return Names_; }
  std::vector<std::string> Files() const {
    return {Names_.Gtk, Names_.GObject, Names_.GLib, Names_.Gdk, Names_.WebKit, Names_.OlderWebKit, Names_.Gio};
  }

  ~TFakeToolkit() { Detach(); }
  TFakeToolkit(const TFakeToolkit&) = delete;
  TFakeToolkit& operator=(const TFakeToolkit&) = delete;

  // Loads every copy that exists and points its log at World; the copy standing for the
  // older WebKit marks its entries, so that a test can tell which WebKit served.
  void Attach(TFakeWorld& World) {
    for (const std::string& File : Files()) {
      if (!std::filesystem::exists(File)) {
        continue;
      }
      void* Library = ::dlopen(File.c_str(), RTLD_NOW);
      ASSERT_NE(Library, nullptr) << ::dlerror();
      Handles_.push_back(Library);
      auto* AttachTo = reinterpret_cast<decltype(&FakeToolkitAttach)>(::dlsym(Library, "FakeToolkitAttach"));
      ASSERT_NE(AttachTo, nullptr);
      AttachTo(&World, File == Names_.OlderWebKit ? "4.0:" : "");
    }
  }

  // Drops the handles Attach took; a copy that nothing else loaded is unloaded then.
  void Detach() {
    for (void* Library : Handles_) {
      ::dlclose(Library);
    }
    Handles_.clear();
  }

  // Asks without loading; a hit takes a reference of its own, given back at once.
  static bool IsLoaded(const std::string& File) {
    void* Library = ::dlopen(File.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (Library == nullptr) {
      return false;
    }
    ::dlclose(Library);
    return true;
  }

private:
  std::string Place(const std::string& Name, EFake Fake) {
    const std::string Target = Dir_.Path() + "lib" + Name + ".so";
    if (Fake != EFake::Missing) {
      std::filesystem::copy_file(FakeFile(Fake), Target);
    }
    return Target;
  }

  TTempDir Dir_;
  TWebViewLibraries Names_;
  std::vector<void*> Handles_;
};

struct TFallbackCase {
  const char* Name;
  const char* Display;
  const char* WaylandDisplay;
  TToolkitSetup Setup;
  friend void PrintTo(const TFallbackCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class WebViewFallback : public ::testing::TestWithParam<TFallbackCase> {};

TEST_P(WebViewFallback, AnswersFalseBeforeAnyToolkitCall) {
  const TFallbackCase& Case = GetParam();
  TScopedEnv Display("DISPLAY", Case.Display);
  TScopedEnv Wayland("WAYLAND_DISPLAY", Case.WaylandDisplay);
  TFakeToolkit Toolkit(Case.Setup);
  const bool HasDisplay = (Case.Display && *Case.Display) || (Case.WaylandDisplay && *Case.WaylandDisplay);
  TFakeWorld World;
  Toolkit.Attach(World);

  EXPECT_FALSE(RunWebViewWindow(Toolkit.Names(), "Velmora", "http://127.0.0.1:19029/", "/opt/app/", 1340, 860));
  EXPECT_EQ(World.Log, std::vector<std::string>{});
  if (!HasDisplay) {
    // With the test's own handles gone, a copy stays loaded only if the window loaded it.
    Toolkit.Detach();
    for (const std::string& File : Toolkit.Files()) {
      EXPECT_FALSE(TFakeToolkit::IsLoaded(File)) << File << " was loaded without a display";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, WebViewFallback,
    ::testing::Values(
        TFallbackCase{"NoDisplayAtAll", nullptr, nullptr, {}},
        TFallbackCase{"EmptyDisplayNoWayland", "", nullptr, {}},
        TFallbackCase{"EmptyDisplayEmptyWayland", "", "", {}},
        TFallbackCase{"GtkMissing", ":99", nullptr, {.Gtk = EFake::Missing}},
        TFallbackCase{"GObjectMissing", ":99", nullptr, {.GObject = EFake::Missing}},
        TFallbackCase{"BothWebKitsMissing", ":99", nullptr,
                      {.WebKit = EFake::Missing, .OlderWebKit = EFake::Missing}},
        TFallbackCase{"GtkMainMissing", ":99", nullptr, {.Gtk = EFake::OmitGtkMain}},
        TFallbackCase{"ContainerAddMissing", ":99", nullptr, {.Gtk = EFake::OmitContainerAdd}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The user's languages "fr:en_GB", then "de_DE.UTF-8", with dictionaries for en_GB and
// de_DE only: the window asks for "en_GB de_DE".
class TSpellingSetup {
public:
  explicit TSpellingSetup(const std::string& Dir)
      : Language_("LANGUAGE", "fr:en_GB"), LcAll_("LC_ALL", nullptr), LcMessages_("LC_MESSAGES", nullptr),
        Lang_("LANG", "de_DE.UTF-8"), DataDirs_("XDG_DATA_DIRS", Dir + "share"),
        ConfigHome_("XDG_CONFIG_HOME", Dir + "config") {
    std::filesystem::create_directories(Dir + "share/hunspell");
    for (const char* Name : {"en_GB.dic", "en_GB.aff", "de_DE.dic", "de_DE.aff"}) {
      WriteFile(Dir + "share/hunspell/" + Name, "");
    }
  }

private:
  TScopedEnv Language_, LcAll_, LcMessages_, Lang_, DataDirs_, ConfigHome_;
};

struct TWindowCase {
  const char* Name;
  TToolkitSetup Setup;
  bool WithIcon;
  std::vector<std::string> Expected;  // "@ICON" stands for the icon's path
  std::vector<std::string> Opened;    // what reached xdg-open, sorted
  friend void PrintTo(const TWindowCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class WebViewWindow : public ::testing::TestWithParam<TWindowCase> {};

TEST_P(WebViewWindow, DrivesTheToolkitAndSendsOnlyExternalLinksOut) {
  const TWindowCase& Case = GetParam();
  TTempDir Dir;
  const std::string AppDir = Dir.Path() + "app dir/";
  std::filesystem::create_directories(AppDir + "ui");
  if (Case.WithIcon) {
    WriteFile(AppDir + "ui/app-icon.png", "png");
  }
  std::filesystem::create_directories(Dir.Path() + "bin");
  const std::string Opened = Dir.Path() + "opened";
  WriteRecordingOpener(Dir.Path() + "bin/xdg-open", Opened);
  TScopedEnv Path("PATH", Dir.Path() + "bin");
  TScopedEnv Display("DISPLAY", nullptr);
  TScopedEnv Wayland("WAYLAND_DISPLAY", "wayland-0");
  TScopedEnv Backend("GSETTINGS_BACKEND", "keyfile");
  const TSpellingSetup Spelling(Dir.Path());

  TFakeToolkit Toolkit(Case.Setup);
  TFakeWorld World;
  World.Links = {{true, " \tHTTPS://Example.org/Jobs?id=7 \n"},
                 {true, "javascript:window.open('https://example.org/')"},
                 {true, "about:blank"},
                 {false, nullptr},
                 {true, nullptr},
                 {true, "mailto:jobs@example.org"},
                 {true, "http://127.0.0.1:19031/#/saved"}};
  Toolkit.Attach(World);

  EXPECT_TRUE(RunWebViewWindow(Toolkit.Names(), "Jobs Window", "http://127.0.0.1:19031/", AppDir, 1200, 700));

  std::vector<std::string> Expected;
  for (const std::string& Line : Case.Expected) {
    Expected.push_back(Line.find("@ICON") == std::string::npos
                           ? Line
                           : Line.substr(0, Line.find("@ICON")) + AppDir + "ui/app-icon.png" +
                                 Line.substr(Line.find("@ICON") + 5));
  }
  EXPECT_EQ(World.Log, Expected);
  // The xdg-open children (the test starts no others) must have ended for the record to be whole.
  ASSERT_TRUE(WaitUntil([] { return CountChildren(::getpid(), EChildren::Running) == 0; }, 10s));
  // Each address has an xdg-open of its own, and they may finish in any order.
  std::vector<std::string> Lines = ReadLines(Opened);
  std::sort(Lines.begin(), Lines.end());
  EXPECT_EQ(Lines, Case.Opened);
}

// The window's size from the work area, its minimum, and what follows its size and states.
const std::vector<std::string> Sizing = {"gdk_display_get_default()", "gdk_display_get_primary_monitor(display)",
                                         "gdk_monitor_get_workarea(monitor)",
                                         "gtk_window_set_default_size(window,1200,700)",
                                         "gtk_widget_set_size_request(window,480,360)",
                                         "g_signal_connect_data(window,window-state-event,data,null,0)",
                                         "g_signal_connect_data(window,size-allocate,data,null,0)"};
const std::vector<std::string> Shortcuts = {"g_signal_connect_data(window,key-press-event,data,null,0)",
                                            "g_signal_connect_data(view,button-press-event,data,null,0)",
                                            "g_signal_connect_data(view,scroll-event,data,null,0)"};
// The view and the hidden find bar under it, in a box that goes into the window.
const std::vector<std::string> FindBar = {"gtk_box_new(1,0)",
                                          "gtk_search_entry_new()",
                                          "gtk_box_pack_start(box,view,1,1,0)",
                                          "gtk_widget_set_no_show_all(entry,1)",
                                          "gtk_box_pack_start(box,entry,0,0,0)",
                                          "g_signal_connect_data(entry,search-changed,data,null,0)",
                                          "gtk_container_add(window,box)"};

// The last request is for the page's own origin: the window loads it itself.
const std::vector<std::string> LinksWithNavigation = {
    "webkit_navigation_action_get_request()", "webkit_uri_request_get_uri()", "create -> null",
    "webkit_navigation_action_get_request()", "webkit_uri_request_get_uri()", "create -> null",
    "webkit_navigation_action_get_request()", "webkit_uri_request_get_uri()", "create -> null",
    "webkit_navigation_action_get_request()", "create -> null",
    "webkit_navigation_action_get_request()", "webkit_uri_request_get_uri()", "create -> null",
    "webkit_navigation_action_get_request()", "webkit_uri_request_get_uri()", "create -> null",
    "webkit_navigation_action_get_request()", "webkit_uri_request_get_uri()",
    "webkit_web_view_load_uri(view,http://127.0.0.1:19031/#/saved)", "create -> null"};

// The context menu's action and handler, spelling, and the dark preference's first look,
// with WebKit's calls marked as Prefix says; without GLib's g_free, GNOME's setting is not read.
std::vector<std::string> SpellingLines(const std::string& Prefix) {
  return {Prefix + "webkit_web_view_get_context(view)",
          Prefix + "webkit_web_context_set_spell_checking_enabled(context,1)",
          Prefix + "webkit_web_context_set_spell_checking_languages(context,en_GB de_DE)"};
}

std::vector<std::string> MenuAndAppearance(const std::string& Prefix, bool WithGLib = true) {
  std::vector<std::string> Lines = {"g_simple_action_new(open-link-in-browser,null)",
                                    "g_signal_connect_data(action,activate,data,null,0)",
                                    "g_signal_connect_data(view,context-menu,data,null,0)",
                                    "gtk_settings_get_default()",
                                    "g_object_get(gtk-settings,gtk-application-prefer-dark-theme)"};
  // Without GLib's g_idle_add the dictionaries load at once, else at gtk_main's first idle moment.
  if (!WithGLib) {
    const std::vector<std::string> Spelling = SpellingLines(Prefix);
    Lines.insert(Lines.begin() + 3, Spelling.begin(), Spelling.end());
  }
  if (WithGLib) {
    Lines.insert(Lines.end(), {"g_settings_schema_source_get_default()",
                               "g_settings_schema_source_lookup(schema-source,org.gnome.desktop.interface,1)"});
  }
  return Lines;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> Parts) {
  std::vector<std::string> All;
  for (const auto& Part : Parts) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

std::vector<std::string> WithPrefix(std::string Prefix, std::vector<std::string> Lines) {
  for (std::string& Line : Lines) {
    Line = Prefix + Line;
  }
  return Lines;
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, WebViewWindow,
    ::testing::Values(
        TWindowCase{"EveryFunctionAndAnIcon",
                    {},
                    true,
                    Join({{"g_set_prgname(velmora)", "g_set_application_name(Jobs Window)", "gtk_init(0,null)",
                           "gdk_set_program_class(velmora)", "gtk_window_set_default_icon_from_file(@ICON,null)",
                           "gtk_window_new(0)", "gtk_window_set_title(window,Jobs Window)",
                           "gtk_window_set_position(window,1)",
                           "gtk_window_set_wmclass(window,velmora,Velmora)",
                           "gtk_window_set_icon_from_file(window,@ICON,null)",
                           "g_signal_connect_data(window,destroy,data,null,0)", "webkit_web_view_new()"},
                          Sizing,
                          {"webkit_web_view_get_settings(view)",
                           "webkit_settings_set_enable_accelerated_2d_canvas(settings,0)",
                           "g_signal_connect_data(view,create,data,null,0)"},
                          MenuAndAppearance(""),
                          Shortcuts,
                          FindBar,
                          {"webkit_web_view_load_uri(view,http://127.0.0.1:19031/)",
                           "gtk_widget_show_all(window)", "gtk_main()"},
                          SpellingLines(""),
                          LinksWithNavigation,
                          {"gtk_main_quit()", "gtk_main() ends", "g_object_unref(action)"}}),
                    {"1|HTTPS://Example.org/Jobs?id=7", "1|mailto:jobs@example.org"}},
        TWindowCase{"NoGLibNoGdkNoIcon",
                    {.GLib = EFake::Missing, .Gdk = EFake::Missing},
                    false,
                    Join({{"gtk_init(0,null)", "gtk_window_new(0)", "gtk_window_set_title(window,Jobs Window)",
                           "gtk_window_set_position(window,1)",
                           "gtk_window_set_wmclass(window,velmora,Velmora)",
                           "g_signal_connect_data(window,destroy,data,null,0)", "webkit_web_view_new()",
                           // Without GDK: no work area, and no event can be read, so no shortcuts.
                           "gtk_window_set_default_size(window,1200,700)",
                           "gtk_widget_set_size_request(window,480,360)",
                           "g_signal_connect_data(window,window-state-event,data,null,0)",
                           "g_signal_connect_data(window,size-allocate,data,null,0)",
                           "webkit_web_view_get_settings(view)",
                           "webkit_settings_set_enable_accelerated_2d_canvas(settings,0)",
                           "g_signal_connect_data(view,create,data,null,0)"},
                          MenuAndAppearance("", false),
                          FindBar,
                          {"webkit_web_view_load_uri(view,http://127.0.0.1:19031/)",
                           "gtk_widget_show_all(window)", "gtk_main()"},
                          LinksWithNavigation,
                          {"gtk_main_quit()", "gtk_main() ends", "g_object_unref(action)"}}),
                    {"1|HTTPS://Example.org/Jobs?id=7", "1|mailto:jobs@example.org"}},
        TWindowCase{"OnlyTheOlderWebKit",
                    {.WebKit = EFake::Missing},
                    false,
                    Join({{"g_set_prgname(velmora)", "g_set_application_name(Jobs Window)", "gtk_init(0,null)",
                           "gdk_set_program_class(velmora)", "gtk_window_new(0)",
                           "gtk_window_set_title(window,Jobs Window)", "gtk_window_set_position(window,1)", "gtk_window_set_wmclass(window,velmora,Velmora)",
                           "g_signal_connect_data(window,destroy,data,null,0)", "4.0:webkit_web_view_new()"},
                          Sizing,
                          {"4.0:webkit_web_view_get_settings(view)",
                           "4.0:webkit_settings_set_enable_accelerated_2d_canvas(settings,0)",
                           "g_signal_connect_data(view,create,data,null,0)"},
                          MenuAndAppearance("4.0:"),
                          Shortcuts,
                          FindBar,
                          {"4.0:webkit_web_view_load_uri(view,http://127.0.0.1:19031/)",
                           "gtk_widget_show_all(window)", "gtk_main()"},
                          SpellingLines("4.0:"),
                          WithPrefix("4.0:", {"webkit_navigation_action_get_request()",
                                              "webkit_uri_request_get_uri()"}),
                          {"create -> null"},
                          WithPrefix("4.0:", {"webkit_navigation_action_get_request()",
                                              "webkit_uri_request_get_uri()"}),
                          {"create -> null"},
                          WithPrefix("4.0:", {"webkit_navigation_action_get_request()",
                                              "webkit_uri_request_get_uri()"}),
                          {"create -> null"},
                          WithPrefix("4.0:", {"webkit_navigation_action_get_request()"}),
                          {"create -> null"},
                          WithPrefix("4.0:", {"webkit_navigation_action_get_request()",
                                              "webkit_uri_request_get_uri()"}),
                          {"create -> null"},
                          WithPrefix("4.0:", {"webkit_navigation_action_get_request()",
                                              "webkit_uri_request_get_uri()"}),
                          {"create -> null"},
                          WithPrefix("4.0:", {"webkit_navigation_action_get_request()", "webkit_uri_request_get_uri()",
                                              "webkit_web_view_load_uri(view,http://127.0.0.1:19031/#/saved)"}),
                          {"create -> null", "gtk_main_quit()", "gtk_main() ends", "g_object_unref(action)"}}),
                    {"1|HTTPS://Example.org/Jobs?id=7", "1|mailto:jobs@example.org"}},
        // Without the optional functions nothing of them is called, the create handler,
        // unable to read the address, opens nothing, and no context menu is shown.
        TWindowCase{"OnlyWhatIsNeeded",
                    {.Gtk = EFake::Minimal, .WebKit = EFake::Minimal},
                    true,
                    {"g_set_prgname(velmora)", "g_set_application_name(Jobs Window)", "gtk_init(0,null)",
                     "gdk_set_program_class(velmora)", "gtk_window_new(0)", "gtk_window_set_title(window,Jobs Window)",
                     "gtk_window_set_position(window,1)",
                     "g_signal_connect_data(window,destroy,data,null,0)", "webkit_web_view_new()",
                     "gdk_display_get_default()", "gdk_display_get_primary_monitor(display)",
                     "gdk_monitor_get_workarea(monitor)", "gtk_window_set_default_size(window,1200,700)",
                     "g_signal_connect_data(window,window-state-event,data,null,0)",
                     "g_signal_connect_data(view,create,data,null,0)",
                     "g_signal_connect_data(view,context-menu,data,null,0)",
                     // GDK reads the keys, though GTK and WebKit can carry none of them out.
                     "g_signal_connect_data(window,key-press-event,data,null,0)", "gtk_container_add(window,view)",
                     "webkit_web_view_load_uri(view,http://127.0.0.1:19031/)", "gtk_widget_show_all(window)",
                     "gtk_main()", "create -> null", "create -> null", "create -> null", "create -> null",
                     "create -> null", "create -> null", "create -> null", "gtk_main() ends"},
                    {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TPresentCase {
  const char* Name;
  TToolkitSetup Setup;
  const char* StartupId;
  EInterface Kind;
  std::vector<std::string> Calls;  // the window's present calls while it runs, in order
  const char* Address = "";        // the page a later launch asks for
  friend void PrintTo(const TPresentCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class WebViewPresent : public ::testing::TestWithParam<TPresentCase> {};

// A later launch asks from the single-instance thread; the toolkit is not thread-safe, so
// every window call must come from the main loop.
TEST_P(WebViewPresent, IsAskedFromAnotherThreadAndRunsOnTheMainThreadWhileTheWindowLives) {
  const TPresentCase& Case = GetParam();
  TTempDir Dir;
  TScopedEnv Display("DISPLAY", ":99");
  TFakeToolkit Toolkit(Case.Setup);
  TFakeWorld World;
  std::optional<EInterface> Kind;
  World.DuringMain = [&] {
    std::thread Later([&] { Kind = PresentInterface(Case.StartupId, Case.Address); });
    Later.join();
  };
  Toolkit.Attach(World);

  EXPECT_EQ(PresentInterface(), EInterface::None) << "before the window";
  ASSERT_TRUE(RunWebViewWindow(Toolkit.Names(), "Velmora", "http://127.0.0.1:19029/", Dir.Path(), 1340, 860));
  EXPECT_EQ(Kind, Case.Kind);
  std::vector<std::string> Calls;
  bool Running = false;
  for (const std::string& Line : World.Log) {
    Running = Running || Line == "gtk_main()";
    if (Running && (Line.rfind("gtk_window_deiconify", 0) == 0 || Line.rfind("gtk_window_present", 0) == 0 ||
                    Line.rfind("gtk_window_set_startup_id", 0) == 0 || Line.rfind("webkit_web_view_load_uri", 0) == 0)) {
      Calls.push_back(Line);
    }
  }
  EXPECT_EQ(Calls, Case.Calls);
  EXPECT_EQ(PresentInterface(), EInterface::None) << "after the window closed";
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, WebViewPresent,
    ::testing::Values(
        TPresentCase{"WithTheLaunchsStartupId",
                     {},
                     "velmora-2_TIME4242",
                     EInterface::Window,
                     {"gtk_window_deiconify(window) on main thread",
                      "gtk_window_set_startup_id(window,velmora-2_TIME4242) on main thread",
                      "gtk_window_present(window) on main thread"}},
        // The page is loaded in the same turn of the main loop, before the window comes forward.
        TPresentCase{"WithAPage",
                     {},
                     "velmora-2_TIME4242",
                     EInterface::Window,
                     {"webkit_web_view_load_uri(view,http://127.0.0.1:19029/#/jobs/x)",
                      "gtk_window_deiconify(window) on main thread",
                      "gtk_window_set_startup_id(window,velmora-2_TIME4242) on main thread",
                      "gtk_window_present(window) on main thread"},
                     "http://127.0.0.1:19029/#/jobs/x"},
        TPresentCase{"WithoutAStartupId",
                     {},
                     "",
                     EInterface::Window,
                     {"gtk_window_deiconify(window) on main thread", "gtk_window_present(window) on main thread"}},
        TPresentCase{"WithoutGLibNothingCanBeQueued", {.GLib = EFake::Missing}, "", EInterface::None, {}},
        TPresentCase{"WithoutThePresentFunctions", {.Gtk = EFake::Minimal}, "", EInterface::None, {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

using TShownMenu = std::optional<std::vector<std::string>>;

struct TMenuCase {
  const char* Name;
  TFakeMenu Click;
  TShownMenu Shown;                   // nullopt: no menu at all
  std::vector<std::string> Done;      // what WebKit was told to do, from the log
  std::vector<std::string> Opened;    // what reached xdg-open
  friend void PrintTo(const TMenuCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class WebViewContextMenu : public ::testing::TestWithParam<TMenuCase> {};

// The page is served from http://127.0.0.1:19031; the right-click menu WebKit offers goes
// through the window's handler, and what is left is what the user sees.
TEST_P(WebViewContextMenu, KeepsOnlyEditingSpellingAndTheWindowsOwnLinkEntries) {
  const TMenuCase& Case = GetParam();
  TTempDir Dir;
  std::filesystem::create_directories(Dir.Path() + "bin");
  const std::string Opened = Dir.Path() + "opened";
  WriteRecordingOpener(Dir.Path() + "bin/xdg-open", Opened);
  TScopedEnv Path("PATH", Dir.Path() + "bin");
  TScopedEnv Display("DISPLAY", ":99");
  TFakeToolkit Toolkit({});
  TFakeWorld World;
  World.Menus = {Case.Click};
  Toolkit.Attach(World);

  ASSERT_TRUE(RunWebViewWindow(Toolkit.Names(), "Velmora", "http://127.0.0.1:19031/#/jobs", Dir.Path(), 1340, 860));
  ASSERT_EQ(World.MenusShown.size(), 1u);
  EXPECT_EQ(World.MenusShown[0], Case.Shown);
  std::vector<std::string> Done;
  for (const std::string& Line : World.Log) {
    if (Line.rfind("WebKit does ", 0) == 0 || Line.rfind("webkit_web_view_load_uri", 0) == 0) {
      Done.push_back(Line);
    }
  }
  Done.erase(Done.begin());  // the first load
  EXPECT_EQ(Done, Case.Done);
  ASSERT_TRUE(WaitUntil([] { return CountChildren(::getpid(), EChildren::Running) == 0; }, 10s));
  EXPECT_EQ(ReadLines(Opened), Case.Opened);
}

const std::vector<std::string> LinkMenu = {"OpenLink", "OpenLinkInNewWindow", "DownloadLinkToDisk",
                                           "CopyLinkToClipboard"};

std::vector<std::string> Plus(std::vector<std::string> Menu, std::initializer_list<std::string> More) {
  Menu.insert(Menu.end(), More);
  return Menu;
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, WebViewContextMenu,
    ::testing::Values(
        TMenuCase{"SidebarLinkOpensHere",
                  {LinkMenu, "http://127.0.0.1:19031/#/saved", "OpenLink"},
                  std::vector<std::string>{"OpenLink", "CopyLinkToClipboard"},
                  {"WebKit does OpenLink"},
                  {}},
        TMenuCase{"OutsideLinkOpensInTheBrowser",
                  {LinkMenu, "https://example.org/jobs/7", "Open Link in Browser"},
                  std::vector<std::string>{"Open Link in Browser", "CopyLinkToClipboard"},
                  {},
                  {"1|https://example.org/jobs/7"}},
        TMenuCase{"ALookAlikeOfTheOriginIsOutside",
                  {LinkMenu, "http://127.0.0.1:19031@example.org/", "Open Link in Browser"},
                  std::vector<std::string>{"Open Link in Browser", "CopyLinkToClipboard"},
                  {},
                  {"1|http://127.0.0.1:19031@example.org/"}},
        TMenuCase{"AnotherPortIsOutside",
                  {LinkMenu, "http://127.0.0.1:19032/", nullptr},
                  std::vector<std::string>{"Open Link in Browser", "CopyLinkToClipboard"},
                  {},
                  {}},
        TMenuCase{"AScriptLinkCanOnlyBeCopied",
                  {LinkMenu, "javascript:alert(1)", nullptr},
                  std::vector<std::string>{"CopyLinkToClipboard"},
                  {},
                  {}},
        TMenuCase{"ImageInALinkLosesItsImageEntries",
                  {Plus(LinkMenu, {"---", "OpenImageInNewWindow", "DownloadImageToDisk", "CopyImageToClipboard",
                                   "CopyImageUrlToClipboard"}),
                   "http://127.0.0.1:19031/#/jobs/7", nullptr},
                  std::vector<std::string>{"OpenLink", "CopyLinkToClipboard"},
                  {},
                  {}},
        TMenuCase{"SelectedLinkTextCanBeCopied",
                  {Plus(LinkMenu, {"---", "Copy", "---", "InspectElement"}), "http://127.0.0.1:19031/#/jobs", nullptr},
                  std::vector<std::string>{"OpenLink", "CopyLinkToClipboard", "---", "Copy"},
                  {},
                  {}},
        TMenuCase{"SelectedText",
                  {{"Copy", "---", "InspectElement"}, nullptr, "Copy"},
                  std::vector<std::string>{"Copy"},
                  {"WebKit does Copy"},
                  {}},
        TMenuCase{"ThePageItselfHasNoMenu",
                  {{"GoBack", "GoForward", "Stop", "Reload", "---", "InspectElement"}, nullptr, nullptr},
                  std::nullopt,
                  {},
                  {}},
        TMenuCase{"AMisspelledWordInANote",
                  {{"SpellingGuess:receive", "SpellingGuess:recipe", "---", "IgnoreSpelling", "LearnSpelling", "---",
                    "Cut", "Copy", "Paste", "Delete", "---", "SelectAll", "---", "InputMethods", "Unicode",
                    "InsertEmoji", "---", "InspectElement"},
                   nullptr, "SpellingGuess:receive"},
                  std::vector<std::string>{"SpellingGuess:receive", "SpellingGuess:recipe", "---", "IgnoreSpelling",
                                           "LearnSpelling", "---", "Cut", "Copy", "Paste", "---", "SelectAll"},
                  {"WebKit does SpellingGuess:receive"},
                  {}},
        TMenuCase{"AnEmptyTextField",
                  {{"---", "Paste", "---", "---", "SelectAll", "---", "InputMethods"}, nullptr, nullptr},
                  std::vector<std::string>{"Paste", "---", "SelectAll"},
                  {},
                  {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TDarkCase {
  const char* Name;
  const char* AtStart;   // GNOME's color-scheme; null: no schema
  int ThemePrefersDark;  // what the theme says
  const char* Later;     // what it changes to while the window is open; null: nothing
  std::vector<std::string> Set;
  friend void PrintTo(const TDarkCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class WebViewDarkPreference : public ::testing::TestWithParam<TDarkCase> {};

// Without a session bus or a named backend, dconf's changes could never arrive and opening it
// would hold the window back: GNOME's setting is not asked.
TEST(WebViewDarkPreferenceWithoutBus, LeavesGnomesSettingUnread) {
  TScopedEnv Display("DISPLAY", ":99");
  TScopedEnv Bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  TScopedEnv Runtime("XDG_RUNTIME_DIR", nullptr);
  TScopedEnv Backend("GSETTINGS_BACKEND", nullptr);
  TFakeToolkit Toolkit({});
  TFakeWorld World;
  World.GnomeColorScheme = "prefer-dark";
  Toolkit.Attach(World);
  ASSERT_TRUE(RunWebViewWindow(Toolkit.Names(), "Velmora", "http://127.0.0.1:19029/", "/opt/app/", 1340, 860));
  for (const std::string& Line : World.Log) {
    EXPECT_FALSE(Line.starts_with("g_settings_")) << Line;
  }
}

TEST_P(WebViewDarkPreference, FollowsGnomesColorSchemeAndPutsBackTheThemesOwn) {
  const TDarkCase& Case = GetParam();
  TTempDir Dir;
  TScopedEnv Display("DISPLAY", ":99");
  // GNOME's setting is read through a bus, or a backend named here; the test has no bus.
  TScopedEnv Backend("GSETTINGS_BACKEND", "keyfile");
  TFakeToolkit Toolkit({});
  TFakeWorld World;
  World.GnomeColorScheme = Case.AtStart;
  World.ThemePrefersDark = Case.ThemePrefersDark;
  World.DuringMain = [&] {
    if (Case.Later == nullptr) {
      return;
    }
    World.GnomeColorScheme = Case.Later;
    using TChanged = void(void*, const char*, void*);
    auto* Changed = reinterpret_cast<TChanged*>(World.Handlers["changed::color-scheme"]);
    ASSERT_NE(Changed, nullptr);
    Changed(&World.GnomeSettings, "color-scheme", World.HandlerData["changed::color-scheme"]);
  };
  Toolkit.Attach(World);

  ASSERT_TRUE(RunWebViewWindow(Toolkit.Names(), "Velmora", "http://127.0.0.1:19031/", Dir.Path(), 1340, 860));
  std::vector<std::string> Set;
  for (const std::string& Line : World.Log) {
    if (Line.rfind("g_object_set(", 0) == 0) {
      Set.push_back(Line);
    }
  }
  EXPECT_EQ(Set, Case.Set);
  const auto Logged = [&World](const std::string& Line) {
    return std::find(World.Log.begin(), World.Log.end(), Line) != World.Log.end();
  };
  if (Case.AtStart != nullptr) {
    EXPECT_TRUE(Logged("g_signal_handler_disconnect(gnome-settings,handler)")) << "still watched after the window";
    EXPECT_TRUE(Logged("g_object_unref(gnome-settings)"));
  }
}

constexpr const char* SetDark = "g_object_set(gtk-settings,gtk-application-prefer-dark-theme,1)";
constexpr const char* SetLight = "g_object_set(gtk-settings,gtk-application-prefer-dark-theme,0)";

INSTANTIATE_TEST_SUITE_P(
    Desktop, WebViewDarkPreference,
    ::testing::Values(TDarkCase{"NoSchemaNoChange", nullptr, 0, nullptr, {}},
                      TDarkCase{"DarkAtStart", "prefer-dark", 0, nullptr, {SetDark}},
                      TDarkCase{"TurnsDarkWhileOpen", "default", 0, "prefer-dark", {SetLight, SetDark}},
                      TDarkCase{"BackToLight", "prefer-dark", 0, "prefer-light", {SetDark, SetLight}},
                      TDarkCase{"ADarkThemeStaysDark", "prefer-dark", 1, "default", {SetDark, SetDark}},
                      TDarkCase{"AnUnknownValueChangesNothing", "prefer-dark", 0, "bright", {SetDark}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace NVelmora::NTest

namespace NVelmora::NTest {
namespace {

// A window under the stand-in toolkit that receives Events while gtk_main runs; every
// handler's answer goes into the log after the calls it made ("-> 1": taken from the page).
struct TWindowRun {
  std::vector<std::string> During;  // the toolkit calls made by the events, with the answers
  std::vector<std::string> Before;  // the calls before gtk_main
  std::optional<TWindowState> Kept;
};

using TEventStep = std::function<void(TFakeWorld&)>;

template <class... TArgs>
void Send(TFakeWorld& World, const std::string& Signal, TArgs... Args) {
  ASSERT_TRUE(World.Handlers.count(Signal)) << Signal << " is not connected";
  void* Data = World.HandlerData[Signal];
  void* Instance = Signal == "search-changed" ? static_cast<void*>(&World.Entry)
                   : Signal == "key-press-event" || Signal == "window-state-event" || Signal == "size-allocate"
                       ? static_cast<void*>(&World.Window)
                       : static_cast<void*>(&World.View);
  if constexpr (sizeof...(Args) == 0) {
    reinterpret_cast<void (*)(void*, void*)>(World.Handlers[Signal])(Instance, Data);
  } else if (Signal == "size-allocate") {
    reinterpret_cast<void (*)(void*, TArgs..., void*)>(World.Handlers[Signal])(Instance, Args..., Data);
  } else {
    const int Answer =
        reinterpret_cast<int (*)(void*, TArgs..., void*)>(World.Handlers[Signal])(Instance, Args..., Data);
    World.Log.push_back("-> " + std::to_string(Answer));
  }
}

TEventStep Key(unsigned KeyVal, unsigned State = 0) {
  return [=](TFakeWorld& World) {
    TFakeEvent Event{.Type = 8, .KeyVal = KeyVal, .State = State};  // GDK_KEY_PRESS
    Send(World, "key-press-event", &Event);
  };
}

TEventStep Button(unsigned Number, int Type = 4) {
  return [=](TFakeWorld& World) {
    TFakeEvent Event{.Type = Type, .Button = Number};
    Send(World, "button-press-event", &Event);
  };
}

TEventStep Scroll(unsigned State, int Direction, double DeltaY = 0) {
  return [=](TFakeWorld& World) {
    TFakeEvent Event{.Type = 31, .State = State, .Direction = Direction, .DeltaY = DeltaY};  // GDK_SCROLL
    Send(World, "scroll-event", &Event);
  };
}

TEventStep WindowState(unsigned NewState) {
  return [=](TFakeWorld& World) {
    TFakeWindowStateEvent Event{.Window = &World.Window, .ChangedMask = ~0u, .NewWindowState = NewState};
    Send(World, "window-state-event", &Event);
  };
}

TEventStep Resized(int Width, int Height) {
  return [=](TFakeWorld& World) {
    World.Size[0] = Width;
    World.Size[1] = Height;
    int Allocation[4] = {0, 0, Width, Height};
    Send(World, "size-allocate", static_cast<void*>(Allocation));
  };
}

TEventStep Typed(const std::string& Text) {
  return [=](TFakeWorld& World) {
    World.EntryText = Text;
    Send(World, "search-changed");
  };
}

// The user clicks into the page.
void ClickPage(TFakeWorld& World) {
  World.EntryHasFocus = false;
}

TWindowRun RunWindow(const TToolkitSetup& Setup, const TWindowState& Remembered, std::vector<TEventStep> Steps,
                     const std::function<void(TFakeWorld&)>& Prepare = {}) {
  TTempDir Dir;
  TScopedEnv Display("DISPLAY", ":99");
  TFakeToolkit Toolkit(Setup);
  TFakeWorld World;
  if (Prepare) {
    Prepare(World);
  }
  std::size_t MainStarts = 0;
  World.DuringMain = [&] {
    MainStarts = World.Log.size();
    for (const TEventStep& Step : Steps) {
      Step(World);
    }
  };
  Toolkit.Attach(World);
  TWindowRun Run;
  TWindowMemory Memory{Remembered, [&Run](const TWindowState& State) { Run.Kept = State; }};
  EXPECT_TRUE(RunWebViewWindow(Toolkit.Names(), "Velmora", "http://127.0.0.1:19029/", Dir.Path(), 1340, 860, Memory));
  Run.Before.assign(World.Log.begin(), World.Log.begin() + static_cast<std::ptrdiff_t>(MainStarts));
  // The dictionaries, loaded at the main loop's first idle moment, are no effect of the events.
  for (std::size_t I = MainStarts; I < World.Log.size() && World.Log[I] != "gtk_main_quit()"; ++I) {
    const std::string& Line = World.Log[I];
    if (!Line.starts_with("webkit_web_view_get_context(") && !Line.starts_with("webkit_web_context_set_spell_checking")) {
      Run.During.push_back(Line);
    }
  }
  return Run;
}

constexpr unsigned Ctrl = 1u << 2;
constexpr unsigned Shift = 1u << 0;
constexpr unsigned Alt = 1u << 3;
constexpr unsigned Maximized = 1u << 2;
constexpr unsigned FullScreen = 1u << 4;

struct TEventCase {
  const char* Name;
  std::vector<TEventStep> Steps;
  std::vector<std::string> Calls;
  double KeptZoom = 1.0;
  friend void PrintTo(const TEventCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class WindowEvents : public ::testing::TestWithParam<TEventCase> {};

TEST_P(WindowEvents, DriveTheViewAndTheWindowOrGoToThePage) {
  const TEventCase& Case = GetParam();
  const TWindowRun Run = RunWindow({}, {}, Case.Steps);
  EXPECT_EQ(Run.During, Case.Calls);
  ASSERT_TRUE(Run.Kept);
  EXPECT_EQ(Run.Kept->Zoom, Case.KeptZoom);
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, WindowEvents,
    ::testing::Values(
        TEventCase{"CtrlQAndCtrlWCloseLikeTheCloseButton",
                   {Key('q', Ctrl), Key('W', Ctrl)},
                   {"gtk_window_close(window)", "-> 1", "gtk_window_close(window)", "-> 1"}},
        TEventCase{"TypingAndCaretKeysStayWithThePage",
                   {Key('q'), Key('Q', Shift), Key(0xff51), Key(0xff0d), Key(0xff1b), Key('a', Ctrl)},
                   {"-> 0", "-> 0", "-> 0", "-> 0", "-> 0", "-> 0"}},
        TEventCase{"F5AndCtrlRReload",
                   {Key(0xffc2), Key('r', Ctrl)},
                   {"webkit_web_view_reload(view)", "-> 1", "webkit_web_view_reload(view)", "-> 1"}},
        TEventCase{"AltArrowsAndTheSideButtonsGoBackAndForward",
                   {Key(0xff51, Alt), Key(0xff53, Alt), Button(8), Button(9), Button(8, 5), Button(1)},
                   {"webkit_web_view_go_back(view)", "-> 1", "webkit_web_view_go_forward(view)", "-> 1",
                    "webkit_web_view_go_back(view)", "-> 1", "webkit_web_view_go_forward(view)", "-> 1",
                    // The double-click event that follows a second press, and the left button.
                    "-> 0", "-> 0"}},
        TEventCase{"KeysZoomInStepsUpToTheLargestAndBack",
                   {Key('+', Ctrl | Shift), Key('=', Ctrl), Key(0xffab, Ctrl), Key('+', Ctrl | Shift),
                    Key('+', Ctrl | Shift), Key('+', Ctrl | Shift), Key('-', Ctrl), Key('0', Ctrl), Key('-', Ctrl)},
                   {"webkit_web_view_set_zoom_level(view,1.1)", "-> 1", "webkit_web_view_set_zoom_level(view,1.25)",
                    "-> 1", "webkit_web_view_set_zoom_level(view,1.5)", "-> 1",
                    "webkit_web_view_set_zoom_level(view,1.75)", "-> 1", "webkit_web_view_set_zoom_level(view,2)",
                    "-> 1", "webkit_web_view_set_zoom_level(view,2)", "-> 1",
                    "webkit_web_view_set_zoom_level(view,1.75)", "-> 1", "webkit_web_view_set_zoom_level(view,1)",
                    "-> 1", "webkit_web_view_set_zoom_level(view,0.9)", "-> 1"},
                   0.9},
        TEventCase{"CtrlWheelZoomsAndSmoothScrollingAddsUpToWholeSteps",
                   {Scroll(Ctrl, 0), Scroll(0, 0), Scroll(Ctrl | Shift, 1), Scroll(Ctrl, 4, -0.5),
                    Scroll(Ctrl, 4, -0.6), Scroll(Ctrl, 1)},
                   {"webkit_web_view_set_zoom_level(view,1.1)", "-> 1", "-> 0", "-> 0", "-> 1",
                    "webkit_web_view_set_zoom_level(view,1.25)", "-> 1", "webkit_web_view_set_zoom_level(view,1.1)",
                    "-> 1"},
                   1.1},
        TEventCase{"TheFindBarSearchesOnBackAndCloses",
                   {Key('f', Ctrl), Typed("Jobs"), Key(0xff0d), Key(0xff0d, Shift), Key(0xff1b), Key(0xff0d)},
                   {"gtk_widget_show(entry)", "gtk_widget_grab_focus(entry)", "gtk_editable_select_region(entry,0,-1)",
                    "webkit_find_controller_search_finish(find)", "-> 1",
                    // Case-insensitive, wrapping around, every match counted.
                    "webkit_find_controller_search(find,Jobs,17,4294967295)",
                    "webkit_find_controller_search_next(find)", "-> 1",
                    "webkit_find_controller_search_previous(find)", "-> 1",
                    "webkit_find_controller_search_finish(find)", "gtk_widget_hide(entry)",
                    "gtk_widget_grab_focus(view)", "-> 1",
                    // Closed, Enter is the page's again.
                    "-> 0"}},
        TEventCase{"EnterAndEscapeInThePageAreThePagesWhileTheBarIsOpen",
                   {Key('f', Ctrl), ClickPage, Key(0xff0d), Key(0xff1b)},
                   {"gtk_widget_show(entry)", "gtk_widget_grab_focus(entry)", "gtk_editable_select_region(entry,0,-1)",
                    "webkit_find_controller_search_finish(find)", "-> 1", "-> 0", "-> 0"}},
        TEventCase{"CtrlPPrintsThroughTheDialog",
                   {Key('p', Ctrl)},
                   {"webkit_print_operation_new(view)", "webkit_print_operation_run_dialog(print,window)",
                    "g_object_unref(print)", "-> 1"}},
        TEventCase{"F11FollowsTheWindowManagersState",
                   {Key(0xffc8), WindowState(FullScreen), Key(0xffc8), WindowState(0), Key(0xffc8)},
                   {"gtk_window_fullscreen(window)", "-> 1", "-> 0", "gtk_window_unfullscreen(window)", "-> 1", "-> 0",
                    "gtk_window_fullscreen(window)", "-> 1"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Without the event readers there are no shortcuts at all, and the keys stay with the page.
TEST(WindowEventsWithoutTheToolkitsHelp, ConnectNoHandlerAndStillOpenTheWindow) {
  const TWindowRun Run = RunWindow({.Gtk = EFake::Minimal, .Gdk = EFake::Minimal, .WebKit = EFake::Minimal}, {}, {});
  for (const std::string& Line : Run.Before) {
    EXPECT_EQ(Line.find("key-press-event"), std::string::npos) << Line;
    EXPECT_EQ(Line.find("scroll-event"), std::string::npos) << Line;
    EXPECT_EQ(Line.find("gtk_box_new"), std::string::npos) << Line;
  }
  EXPECT_NE(std::find(Run.Before.begin(), Run.Before.end(), "gtk_container_add(window,view)"), Run.Before.end());
  ASSERT_TRUE(Run.Kept);
  EXPECT_EQ(*Run.Kept, (TWindowState{.Width = 1340, .Height = 860}));
}

struct TMemoryCase {
  const char* Name;
  TWindowState Remembered;
  std::function<void(TFakeWorld&)> Screen;
  std::vector<std::string> Calls;  // the sizing calls before the window is shown
  friend void PrintTo(const TMemoryCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class WindowMemory : public ::testing::TestWithParam<TMemoryCase> {};

TEST_P(WindowMemory, OpensAsRememberedWithinTheWorkArea) {
  const TMemoryCase& Case = GetParam();
  const TWindowRun Run = RunWindow({}, Case.Remembered, {}, Case.Screen);
  std::vector<std::string> Calls;
  for (const std::string& Line : Run.Before) {
    for (const char* Call : {"gdk_display_", "gdk_monitor_", "gtk_window_set_default_size", "gtk_widget_set_size_request",
                             "gtk_window_maximize", "gtk_window_fullscreen", "webkit_web_view_set_zoom_level"}) {
      if (Line.rfind(Call, 0) == 0) {
        Calls.push_back(Line);
      }
    }
  }
  EXPECT_EQ(Calls, Case.Calls);
}

const std::vector<std::string> PrimaryMonitor = {"gdk_display_get_default()", "gdk_display_get_primary_monitor(display)",
                                                 "gdk_monitor_get_workarea(monitor)"};

INSTANTIATE_TEST_SUITE_P(
    Desktop, WindowMemory,
    ::testing::Values(
        TMemoryCase{"FirstRun",
                    {},
                    {},
                    Join({PrimaryMonitor,
                          {"gtk_window_set_default_size(window,1340,860)",
                           "gtk_widget_set_size_request(window,480,360)"}})},
        // 1366x768 with a 28-pixel panel: the frame's title bar must fit too.
        TMemoryCase{"FirstRunOnALaptopScreen",
                    {},
                    [](TFakeWorld& World) { World.WorkArea[3] = 740; World.WorkArea[2] = 1366; },
                    Join({PrimaryMonitor,
                          {"gtk_window_set_default_size(window,1340,692)",
                           "gtk_widget_set_size_request(window,480,360)"}})},
        TMemoryCase{"RememberedMaximizedFullScreenAndZoomed",
                    {.Width = 900, .Height = 600, .Maximized = true, .FullScreen = true, .Zoom = 1.25},
                    {},
                    Join({PrimaryMonitor,
                          {"gtk_window_set_default_size(window,900,600)", "gtk_widget_set_size_request(window,480,360)",
                           "gtk_window_maximize(window)", "gtk_window_fullscreen(window)",
                           "webkit_web_view_set_zoom_level(view,1.25)"}})},
        TMemoryCase{"HostileSizesAndZoom",
                    {.Width = 100000, .Height = 100000, .Zoom = 1e300},
                    {},
                    Join({PrimaryMonitor,
                          {"gtk_window_set_default_size(window,1920,1032)",
                           "gtk_widget_set_size_request(window,480,360)", "webkit_web_view_set_zoom_level(view,2)"}})},
        TMemoryCase{"AZoomThatIsNoNumber",
                    {.Zoom = std::nan("")},
                    {},
                    Join({PrimaryMonitor,
                          {"gtk_window_set_default_size(window,1340,860)",
                           "gtk_widget_set_size_request(window,480,360)"}})},
        TMemoryCase{"NoPrimaryMonitorTakesTheFirst",
                    {.Width = 800, .Height = 500},
                    [](TFakeWorld& World) { World.HasMonitor = false; },
                    {"gdk_display_get_default()", "gdk_display_get_primary_monitor(display)",
                     "gdk_display_get_monitor(display,0)", "gtk_window_set_default_size(window,800,500)",
                     "gtk_widget_set_size_request(window,480,360)"}},
        TMemoryCase{"AScreenSmallerThanTheMinimum",
                    {},
                    [](TFakeWorld& World) { World.WorkArea[2] = 400; World.WorkArea[3] = 300; },
                    Join({PrimaryMonitor,
                          {"gtk_window_set_default_size(window,400,252)",
                           "gtk_widget_set_size_request(window,400,252)"}})}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Only the size the user gave counts: sizes while maximized or full screen are the screen's.
TEST(WindowMemoryAtClose, KeepsTheLastNormalSizeAndTheStatesTheWindowManagerReported) {
  const TWindowRun Run = RunWindow({}, {.Width = 900, .Height = 600, .Zoom = 1.5},
                                   {Resized(900, 600), Resized(1000, 700), WindowState(Maximized), Resized(1920, 1032),
                                    WindowState(Maximized | FullScreen), Resized(1920, 1080), Key('-', Ctrl)});
  ASSERT_TRUE(Run.Kept);
  EXPECT_EQ(*Run.Kept,
            (TWindowState{.Width = 1000, .Height = 700, .Maximized = true, .FullScreen = true, .Zoom = 1.25}));
}

} // namespace
} // namespace NVelmora::NTest
