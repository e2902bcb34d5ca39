/*
 * Chooses the web view's spell-checking languages and makes the window follow the desktop's dark
 * or light preference. The locale variables give the wanted languages, which are matched against
 * the .dic files in the hunspell and myspell folders and handed to the WebKit context. The colour
 * preference is read first from the desktop portal's Settings interface and, only when the portal
 * gives no answer, from GNOME's interface settings. The source that answered is then watched, and
 * each recognised reading sets GTK's prefer-dark property. Every toolkit function is reached
 * through Session_.Tk and checked before use, so a missing one leaves that feature as the toolkit
 * had it.
 */
#include "desktop/appearance.h"

#include "desktop/window_session.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace NVelmora {
namespace {

// Used only when no locale variable names a usable language.
constexpr const char* FallbackLanguage = "en_US";

// The portal's D-Bus names and the key read from it; AppearanceNamespace also filters the change
// signal to this one namespace.
constexpr const char* PortalName = "org.freedesktop.portal.Desktop";
constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* PortalInterface = "org.freedesktop.portal.Settings";
constexpr const char* AppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* ColorSchemeKey = "color-scheme";
// Looked up only when the portal did not answer; PreferDarkProperty is the GtkSettings property
// that every reading writes.
constexpr const char* GnomeSchema = "org.gnome.desktop.interface";
constexpr const char* PreferDarkProperty = "gtk-application-prefer-dark-theme";
// G_BUS_TYPE_SESSION and G_DBUS_CALL_FLAGS_NO_AUTO_START, gioenums.h: a desktop runs its
// portal already, and one started for this window would outlive it.
constexpr int GBusTypeSession = 2;
constexpr int GDbusCallFlagsNoAutoStart = 1;
// The window waits this long for the portal before it is shown.
constexpr int PortalTimeoutMs = 500;

// GError's public fields, gerror.h.
struct TGErrorFields {
  std::uint32_t Domain;
  int Code;
  // Read only to look for the text UnknownMethod after a failed portal call.
  char* Message;
};

// False both when Path is missing and when it is not a folder, so dictionary folders that do not
// exist are skipped.
bool IsFolder(const std::string& Path) {
  struct stat Status{};
  return ::stat(Path.c_str(), &Status) == 0 && S_ISDIR(Status.st_mode);
}

// An unset variable and an empty one both give "", so callers treat them alike.
std::string Variable(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value == nullptr ? std::string() : std::string(Value);
}

// Empty parts are kept: "a::b" gives "a", "", "b", and "" gives one empty part; callers skip the
// empty ones.
std::vector<std::string> Split(std::string_view Text, char Separator) {
  std::vector<std::string> Parts;
  std::size_t Start = 0;
  // The <= lets a trailing separator yield a final empty part ("a:" gives "a", ""); End + 1 past
  // the size ends the loop.
  while (Start <= Text.size()) {
    const std::size_t End = std::min(Text.find(Separator, Start), Text.size());
    Parts.emplace_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Parts;
}

// "de_DE.UTF-8@euro" gives "de_DE"; C, POSIX and anything that is not "ll" or "ll_CC" give "".
std::string LanguageOf(std::string_view Locale) {
  Locale = Trim(Locale);
  Locale = Locale.substr(0, Locale.find_first_of(".@"));
  const std::size_t Underscore = Locale.find('_');
  const std::string_view Language = Locale.substr(0, Underscore);
  const bool LanguageOk = Language.size() >= 2 && Language.size() <= 3 &&
                          std::all_of(Language.begin(), Language.end(), [](char C) { return C >= 'a' && C <= 'z'; });
  if (!LanguageOk) {
    return {};
  }
  if (Underscore == std::string_view::npos) {
    return std::string(Language);
  }
  const std::string_view Country = Locale.substr(Underscore + 1);
  const bool CountryOk = Country.size() >= 2 && Country.size() <= 3 &&
                         std::all_of(Country.begin(), Country.end(), [](char C) {
                           return (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9');
                         });
  // A malformed country falls back to the language alone: "en_us" gives "en", "C" and "POSIX" fail
  // the lowercase check and give "".
  return CountryOk ? std::string(Locale) : std::string(Language);
}

// The installed dictionary that stands for Language, or "" when there is none.
std::string DictionaryFor(const std::string& Language, const std::set<std::string>& Installed) {
  // Tried in order: the exact name, the bare language, the language doubled, then any country of
  // that language.
  if (Installed.count(Language) != 0) {
    return Language;
  }
  const std::string Bare = Language.substr(0, Language.find('_'));
  if (Installed.count(Bare) != 0) {
    return Bare;
  }
  // "de_AT" with de_DE and de_CH installed takes this step and gets "de_DE".
  const std::string Own = Bare + "_" + ToUpperAscii(Bare);
  if (Installed.count(Own) != 0) {
    return Own;
  }
  // The alphabetically first entry with the prefix: "es" with es_AR and es_MX installed gets
  // "es_AR".
  const auto Any = Installed.lower_bound(Bare + "_");
  // The prefix check is needed because lower_bound may land on a later language, such as "et_EE"
  // when no "es_" entry exists.
  return Any != Installed.end() && StartsWith(*Any, Bare + "_") ? *Any : std::string();
}

// Unwraps "<...>" and reads "uint32 N".
std::optional<EColorScheme> SchemeOfValue(std::string_view Value) {
  // Every layer is removed, so the reply to Read, wrapped once more, reads like that of ReadOne.
  while (Value.size() >= 2 && Value.front() == '<' && Value.back() == '>') {
    Value = Value.substr(1, Value.size() - 2);
  }
  constexpr std::string_view Type = "uint32 ";
  // At most ten digits, so the number is at most 9999999999 and cannot overflow the 64-bit Number;
  // "uint32 " with no digits is refused.
  if (!StartsWith(Value, Type) || Value.size() == Type.size() || Value.size() > Type.size() + 10) {
    return std::nullopt;
  }
  std::uint64_t Number = 0;
  for (const char C : Value.substr(Type.size())) {
    if (C < '0' || C > '9') {
      return std::nullopt;
    }
    Number = Number * 10 + static_cast<std::uint64_t>(C - '0');
  }
  // Any number other than 1 or 2, however large, means no preference.
  return Number == 1 ? EColorScheme::PreferDark : Number == 2 ? EColorScheme::PreferLight : EColorScheme::NoPreference;
}

// A bus counts as present when its address is set or a socket exists at $XDG_RUNTIME_DIR/bus.
bool HasSessionBus() {
  if (!Variable("DBUS_SESSION_BUS_ADDRESS").empty()) {
    return true;
  }
  const std::string Runtime = Variable("XDG_RUNTIME_DIR");
  struct stat Status{};
  return !Runtime.empty() && ::stat((Runtime + "/bus").c_str(), &Status) == 0 && S_ISSOCK(Status.st_mode);
}

} // namespace

std::vector<std::string> SpellingLanguages(const TLocaleVariables& Variables,
                                           const std::optional<std::set<std::string>>& Installed) {
  std::vector<std::string> Wanted;
  // Keeps first-seen order and drops repeats, so "de_DE:de_DE" adds one entry.
  const auto Add = [&Wanted](std::string_view Locale) {
    std::string Language = LanguageOf(Locale);
    if (!Language.empty() && std::find(Wanted.begin(), Wanted.end(), Language) == Wanted.end()) {
      Wanted.push_back(std::move(Language));
    }
  };
  if (Variables.Language != nullptr) {
    // Every entry of LANGUAGE is added, in its order.
    for (const std::string& Entry : Split(Variables.Language, ':')) {
      Add(Entry);
    }
  }
  // Only the first non-empty of LC_ALL, LC_MESSAGES and LANG is added, as that one alone is in
  // effect.
  for (const char* Locale : {Variables.LcAll, Variables.LcMessages, Variables.Lang}) {
    if (Locale != nullptr && *Locale != '\0') {
      Add(Locale);
      break;
    }
  }
  if (Wanted.empty()) {
    Wanted.emplace_back(FallbackLanguage);
  }
  // Without any dictionary folder the wanted names go out unmapped.
  if (!Installed) {
    return Wanted;
  }
  std::vector<std::string> Found;
  for (const std::string& Language : Wanted) {
    const std::string Dictionary = DictionaryFor(Language, *Installed);
    if (!Dictionary.empty() && std::find(Found.begin(), Found.end(), Dictionary) == Found.end()) {
      Found.push_back(Dictionary);
    }
  }
  // With LANGUAGE "de_AT:en", LANG "fr_FR.UTF-8" and de_DE, en_US installed, Found is de_DE,
  // en_US; if nothing maps, Wanted is returned as it stands.
  return Found.empty() ? Wanted : Found;
}

std::optional<std::set<std::string>> InstalledDictionaries() {
  std::vector<std::string> Folders;
  std::string Config = Variable("XDG_CONFIG_HOME");
  if (Config.empty() && !Variable("HOME").empty()) {
    Config = Variable("HOME") + "/.config";
  }
  if (!Config.empty()) {
    Folders.push_back(Config + "/enchant/hunspell");
  }
  std::string DataDirs = Variable("XDG_DATA_DIRS");
  if (DataDirs.empty()) {
    DataDirs = "/usr/local/share:/usr/share";
  }
  // Each data folder is searched in three places; the user's enchant folder is searched first.
  for (const std::string& Data : Split(DataDirs, ':')) {
    if (!Data.empty()) {
      for (const char* Sub : {"/hunspell", "/myspell", "/myspell/dicts"}) {
        Folders.push_back(Data + Sub);
      }
    }
  }
  // Stays empty of a value only when no folder exists; an existing folder without .dic files gives
  // an empty set.
  std::optional<std::set<std::string>> Installed;
  for (const std::string& Folder : Folders) {
    if (!IsFolder(Folder)) {
      continue;
    }
    if (!Installed) {
      Installed.emplace();
    }
    for (const std::string& Name : FolderEntries(Folder)) {
      // The size check excludes a file named just ".dic".
      if (Name.size() > 4 && Name.compare(Name.size() - 4, 4, ".dic") == 0) {
        Installed->insert(Name.substr(0, Name.size() - 4));
      }
    }
  }
  return Installed;
}

std::optional<EColorScheme> PortalColorScheme(std::string_view Printed) {
  Printed = Trim(Printed);
  // The SettingChanged signal's parameters, printed with types, e.g.
  // "('org.freedesktop.appearance', 'color-scheme', <uint32 1>)".
  constexpr std::string_view SignalHead = "('org.freedesktop.appearance', 'color-scheme', ";
  if (StartsWith(Printed, SignalHead) && Printed.back() == ')') {
    return SchemeOfValue(Printed.substr(SignalHead.size(), Printed.size() - SignalHead.size() - 1));
  }
  // A call's reply, a one-element tuple such as "(<uint32 1>,)", or with the extra layer Read
  // adds.
  if (Printed.size() > 3 && Printed.front() == '(' && Printed.substr(Printed.size() - 2) == ",)") {
    return SchemeOfValue(Printed.substr(1, Printed.size() - 3));
  }
  return std::nullopt;
}

std::optional<EColorScheme> GnomeColorScheme(std::string_view Value) {
  if (Value == "default") {
    return EColorScheme::NoPreference;
  }
  if (Value == "prefer-dark") {
    return EColorScheme::PreferDark;
  }
  if (Value == "prefer-light") {
    return EColorScheme::PreferLight;
  }
  // Any other value is unknown, which Follow ignores.
  return std::nullopt;
}

TAppearance::TAppearance(TWindowSession& Session) : Session_(Session) {
  // A toolkit call that throws leaves the rest unset; the destructor only undoes what was set.
  try {
    // Loading the dictionaries takes about 80 ms, which the window's first appearance need not
    // wait for: they load at the main loop's first idle moment, after the window is drawn.
    if (Session_.Tk.IdleAdd) {
      // The callback returns 0, so it runs once.
      Session_.Tk.IdleAdd(&TAppearance::CheckSpellingWhenIdle, this);
    } else {
      CheckSpelling();
    }
    const TToolkit& Tk = Session_.Tk;
    if (!Tk.GtkSettingsGetDefault || !Tk.ObjectSet || !Tk.ObjectGet) {
      return;
    }
    GtkSettings_ = Tk.GtkSettingsGetDefault();
    if (GtkSettings_ == nullptr) {
      return;
    }
    // Read before any Follow changes it, so Follow can put the theme's own value back.
    Tk.ObjectGet(GtkSettings_, PreferDarkProperty, &ThemePrefersDark_, static_cast<void*>(nullptr));
    // GNOME is watched only when the portal gave no answer, so at most one source is followed.
    if (!WatchPortal()) {
      WatchGnome();
    }
  } catch (...) {
    // Whatever was not set up stays as the toolkit had it.
  }
}

TAppearance::~TAppearance() {
  const TToolkit& Tk = Session_.Tk;
  // The subscription ends before the bus is released, and the handler is disconnected before
  // Gnome_ is released, so no callback reaches a freed appearance.
  if (PortalSubscription_ != 0) {
    Tk.DbusConnectionSignalUnsubscribe(Bus_, PortalSubscription_);
  }
  if (Bus_ != nullptr) {
    Tk.ObjectUnref(Bus_);
  }
  if (GnomeHandler_ != 0) {
    Tk.SignalHandlerDisconnect(Gnome_, GnomeHandler_);
  }
  if (Gnome_ != nullptr) {
    Tk.ObjectUnref(Gnome_);
  }
}

// Run from the C main loop, so nothing may escape it.
int TAppearance::CheckSpellingWhenIdle(void* Data) noexcept {
  try {
    static_cast<TAppearance*>(Data)->CheckSpelling();
  } catch (...) {
    // Spelling stays unchecked; the window goes on.
  }
  return 0;  // run once
}

void TAppearance::CheckSpelling() {
  const TToolkit& Tk = Session_.Tk;
  if (!Tk.WebContextSetSpellCheckingEnabled || !Tk.WebContextSetSpellCheckingLanguages) {
    return;
  }
  // The view's own context when the toolkit offers it, otherwise the default one.
  WebKitWebContext* Context = Tk.WebViewGetContext   ? Tk.WebViewGetContext(Session_.View)
                              : Tk.WebContextGetDefault ? Tk.WebContextGetDefault()
                                                        : nullptr;
  if (Context == nullptr) {
    return;
  }
  const TLocaleVariables Locale{std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                std::getenv("LANG")};
  const std::vector<std::string> Languages = SpellingLanguages(Locale, InstalledDictionaries());
  std::vector<const char*> Names;
  for (const std::string& Language : Languages) {
    Names.push_back(Language.c_str());
  }
  // The list handed over ends with a null; its pointers stay valid only while Languages lives,
  // which covers both calls.
  Names.push_back(nullptr);
  Tk.WebContextSetSpellCheckingEnabled(Context, 1);
  Tk.WebContextSetSpellCheckingLanguages(Context, Names.data());
}

std::optional<EColorScheme> TAppearance::Printed(GVariant* Value) const {
  const TToolkit& Tk = Session_.Tk;
  char* Text = Tk.VariantPrint(Value, 1);
  if (Text == nullptr) {
    return std::nullopt;
  }
  const std::optional<EColorScheme> Scheme = PortalColorScheme(Text);
  // Freed after parsing, as the result holds no pointer into the text.
  Tk.Free(Text);
  return Scheme;
}

// True when the portal answered; its changes are then followed.
bool TAppearance::WatchPortal() {
  const TToolkit& Tk = Session_.Tk;
  // Each function used here or by Printed must exist, and a bus must be reachable, or the portal
  // is not tried.
  if (!Tk.BusGetSync || !Tk.DbusConnectionCallSync || !Tk.VariantNew || !Tk.VariantPrint || !Tk.VariantUnref ||
      !Tk.Free || !Tk.ErrorFree || !Tk.ObjectUnref || !HasSessionBus()) {
    return false;
  }
  GError* Error = nullptr;
  Bus_ = Tk.BusGetSync(GBusTypeSession, nullptr, &Error);
  if (Bus_ == nullptr) {
    if (Error != nullptr) {
      Tk.ErrorFree(Error);
    }
    return false;
  }
  // The bus's shared connection would otherwise end the program when the bus goes away.
  if (Tk.DbusConnectionSetExitOnClose) {
    Tk.DbusConnectionSetExitOnClose(Bus_, 0);
  }
  std::optional<EColorScheme> Scheme;
  bool Answered = false;
  // ReadOne came with the portal's second version; the first has only Read, which wraps
  // the value once more.
  for (const char* Method : {"ReadOne", "Read"}) {
    // Reset each round, as the previous error was already freed.
    Error = nullptr;
    GVariant* Reply = Tk.DbusConnectionCallSync(Bus_, PortalName, PortalPath, PortalInterface, Method,
                                                Tk.VariantNew("(ss)", AppearanceNamespace, ColorSchemeKey), nullptr,
                                                GDbusCallFlagsNoAutoStart, PortalTimeoutMs, nullptr, &Error);
    if (Reply != nullptr) {
      Scheme = Printed(Reply);
      Tk.VariantUnref(Reply);
      // A reply counts as an answer even when its value is unrecognised; then GNOME is not tried.
      Answered = true;
      break;
    }
    // Only an unknown method moves on to Read; a timeout or a missing portal ends the attempts.
    const bool UnknownMethod = Error != nullptr && reinterpret_cast<TGErrorFields*>(Error)->Message != nullptr &&
                               std::string_view(reinterpret_cast<TGErrorFields*>(Error)->Message).find("UnknownMethod") !=
                                   std::string_view::npos;
    if (Error != nullptr) {
      Tk.ErrorFree(Error);
    }
    if (!UnknownMethod) {
      break;
    }
  }
  // The bus is released and nulled, so the destructor skips it and GNOME is tried.
  if (!Answered) {
    Tk.ObjectUnref(Bus_);
    Bus_ = nullptr;
    return false;
  }
  Follow(Scheme);
  // Subscribed only when unsubscribe also exists, so the destructor can always end it.
  if (Tk.DbusConnectionSignalSubscribe && Tk.DbusConnectionSignalUnsubscribe) {
    PortalSubscription_ =
        Tk.DbusConnectionSignalSubscribe(Bus_, PortalName, PortalInterface, "SettingChanged", PortalPath,
                                         AppearanceNamespace, 0, &TAppearance::OnPortalChanged, this, nullptr);
  }
  return true;
}

// Only through the schema's lookup: g_settings_new ends the process on a schema or key
// that is not installed (GNOME before 42 has no color-scheme).
void TAppearance::WatchGnome() {
  // GNOME's settings live in dconf, whose changes come over the session bus. Without a bus no
  // change could arrive, and opening them costs about 100 ms of failed bus starts before the
  // window shows. A backend named in GSETTINGS_BACKEND (a key file) needs no bus.
  if (!HasSessionBus() && Variable("GSETTINGS_BACKEND").empty()) {
    return;
  }
  const TToolkit& Tk = Session_.Tk;
  if (!Tk.SettingsSchemaSourceGetDefault || !Tk.SettingsSchemaSourceLookup || !Tk.SettingsSchemaHasKey ||
      !Tk.SettingsSchemaUnref || !Tk.SettingsNewFull || !Tk.SettingsGetString || !Tk.Free || !Tk.ObjectUnref) {
    return;
  }
  GSettingsSchemaSource* Source = Tk.SettingsSchemaSourceGetDefault();
  // The lookup searches parent sources too; no schema means nothing to follow.
  GSettingsSchema* Schema = Source == nullptr ? nullptr : Tk.SettingsSchemaSourceLookup(Source, GnomeSchema, 1);
  if (Schema == nullptr) {
    return;
  }
  // Opened only when the key exists, as SettingsNewFull would end the process otherwise.
  if (Tk.SettingsSchemaHasKey(Schema, ColorSchemeKey) != 0) {
    Gnome_ = Tk.SettingsNewFull(Schema, nullptr, nullptr);
  }
  Tk.SettingsSchemaUnref(Schema);
  if (Gnome_ == nullptr) {
    return;
  }
  Follow(ReadGnome());
  if (Tk.SignalHandlerDisconnect) {
    // Connected only when disconnecting is possible, so the destructor can undo it.
    GnomeHandler_ = Tk.SignalConnectData(Gnome_, "changed::color-scheme", AsCallback(&TAppearance::OnGnomeChanged),
                                         this, nullptr, 0);
  }
}

std::optional<EColorScheme> TAppearance::ReadGnome() const {
  const TToolkit& Tk = Session_.Tk;
  char* Value = Tk.SettingsGetString(Gnome_, ColorSchemeKey);
  if (Value == nullptr) {
    return std::nullopt;
  }
  const std::optional<EColorScheme> Scheme = GnomeColorScheme(Value);
  Tk.Free(Value);
  return Scheme;
}

// Another preference than dark puts back what the theme itself said.
void TAppearance::Follow(std::optional<EColorScheme> Scheme) {
  if (!Scheme) {
    return;
  }
  // With the theme at 0, a dark preference sets 1 and a later light or no preference sets 0 again.
  const int Dark = *Scheme == EColorScheme::PreferDark ? 1 : ThemePrefersDark_;
  Session_.Tk.ObjectSet(GtkSettings_, PreferDarkProperty, Dark, static_cast<void*>(nullptr));
}

// The handlers get the appearance itself, which ends its subscriptions before it goes.
void TAppearance::OnPortalChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                                  GVariant* Parameters, void* Data) noexcept {
  // Called from the bus's C code, so every exception stays here.
  try {
    auto& Self = *static_cast<TAppearance*>(Data);
    Self.Follow(Self.Printed(Parameters));
  } catch (...) {
    // The window keeps its look.
  }
}

void TAppearance::OnGnomeChanged(GSettings*, const char*, void* Data) noexcept {
  try {
    auto& Self = *static_cast<TAppearance*>(Data);
    Self.Follow(Self.ReadGnome());
  } catch (...) {
    // The window keeps its look.
  }
}

} // namespace NVelmora
