#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace NVelmora {

struct TWindowSession;
struct GSettings;
struct GDBusConnection;
struct GtkSettings;
struct GVariant;

// The locale variables as the environment gives them; null for unset.
struct TLocaleVariables {
  const char* Language = nullptr;    // LANGUAGE, "fr:en_GB"
  const char* LcAll = nullptr;       // LC_ALL
  const char* LcMessages = nullptr;  // LC_MESSAGES
  const char* Lang = nullptr;        // LANG
};

// The user's languages for spell checking, most wanted first, each once: LANGUAGE's entries,
// then the message locale (LC_ALL, else LC_MESSAGES, else LANG), as "ll" or "ll_CC" without
// codeset or modifier, C and POSIX left out; "en_US" when that leaves none. Installed, the
// dictionaries there are (when that is known), narrows each to one of them: the same name,
// else the bare language, else the language in its own country ("de_DE" for "de"), else the
// language anywhere; a language without any is dropped, unless none has one, in which case
// the list stays as it is for the engine to ignore what it cannot find.
std::vector<std::string> SpellingLanguages(const TLocaleVariables& Variables,
                                           const std::optional<std::set<std::string>>& Installed);

// The hunspell dictionaries the spell checker finds: the names of "*.dic" files in
// $XDG_CONFIG_HOME/enchant/hunspell and in hunspell/, myspell/ and myspell/dicts/ of each
// $XDG_DATA_DIRS folder; nullopt when none of those folders exists.
std::optional<std::set<std::string>> InstalledDictionaries();

// The desktop's colour-scheme preference, numbered as the settings portal does.
enum class EColorScheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

// The portal's org.freedesktop.appearance color-scheme from the text g_variant_print gives
// (with types): ReadOne's answer "(<uint32 1>,)", the older Read's "(<<uint32 1>>,)", or a
// SettingChanged signal's "('org.freedesktop.appearance', 'color-scheme', <uint32 1>)".
// Numbers the portal does not define mean no preference; any other text gives nullopt.
std::optional<EColorScheme> PortalColorScheme(std::string_view Printed);

// GNOME's org.gnome.desktop.interface color-scheme: "default", "prefer-dark" or "prefer-light".
std::optional<EColorScheme> GnomeColorScheme(std::string_view Value);

// Spell checking in the user's languages, and the window following the desktop's dark
// preference for the window's life: the settings portal's when it answers, else GNOME's
// setting when its schema is installed, read at the start and again when it changes. A dark
// preference sets GTK's gtk-application-prefer-dark-theme, which WebKit turns into the
// page's prefers-color-scheme; any other puts back what the theme said. Every part is
// optional and fails silently: the window then looks as the theme says.
class TAppearance {
public:
  explicit TAppearance(TWindowSession& Session);
  ~TAppearance();
  TAppearance(const TAppearance&) = delete;
  TAppearance& operator=(const TAppearance&) = delete;

private:
  void CheckSpelling();
  static int CheckSpellingWhenIdle(void* Data) noexcept;  // a GSourceFunc
  bool WatchPortal();
  void WatchGnome();
  std::optional<EColorScheme> Printed(GVariant* Value) const;
  std::optional<EColorScheme> ReadGnome() const;
  void Follow(std::optional<EColorScheme> Scheme);

  static void OnPortalChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                              GVariant* Parameters, void* Data) noexcept;
  static void OnGnomeChanged(GSettings*, const char*, void* Data) noexcept;

  TWindowSession& Session_;
  GtkSettings* GtkSettings_ = nullptr;
  int ThemePrefersDark_ = 0;
  GDBusConnection* Bus_ = nullptr;
  unsigned PortalSubscription_ = 0;
  GSettings* Gnome_ = nullptr;
  unsigned long GnomeHandler_ = 0;
};

} // namespace NVelmora
