#include "desktop/context_menu.h"

#include "desktop/desktop.h"
#include "desktop/window_session.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace NVelmora {
namespace {

// WebKitContextMenuAction, WebKitContextMenuActions.h.
enum EMenuAction : int {
  OpenLink = 1,
  CopyLinkToClipboard = 4,
  Copy = 14,
  Cut = 15,
  Paste = 16,
  SelectAll = 18,
  SpellingGuess = 21,
  NoGuessesFound = 22,
  IgnoreSpelling = 23,
  LearnSpelling = 24,
  PasteAsPlainText = 45,
};

// What WebKit offers that may stay: editing the text under the pointer and its spelling.
constexpr std::array<int, 9> KeptActions = {Copy,           Cut,           Paste,         SelectAll,       SpellingGuess,
                                            NoGuessesFound, IgnoreSpelling, LearnSpelling, PasteAsPlainText};

constexpr const char* OpenInBrowserLabel = "Open Link in Browser";

struct TEntry {
  WebKitContextMenuItem* Item;
  bool IsSeparator;
  bool Kept;
};

bool IsKeptAction(int Action) {
  return std::find(KeptActions.begin(), KeptActions.end(), Action) != KeptActions.end();
}

void OnOpenInBrowser(GSimpleAction*, GVariant*, void* Data) noexcept {
  try {
    FollowExternalLink(SessionOf(Data).MenuLinkUri);
  } catch (...) {
    // The link stays unopened; the window goes on as before.
  }
}

// Removes what may not stay from WebKit's menu and puts the link's entries first. Returns
// true, which shows no menu, when nothing is left to offer.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* Menu, GdkEvent*, WebKitHitTestResult* Hit,
                       void* Data) noexcept {
  TWindowSession& Session = SessionOf(Data);
  const TToolkit& Tk = Session.Tk;
  try {
    std::vector<TEntry> Entries;
    const unsigned Count = Tk.ContextMenuGetNItems(Menu);
    for (unsigned Position = 0; Position < Count; ++Position) {
      WebKitContextMenuItem* Item = Tk.ContextMenuGetItemAtPosition(Menu, Position);
      if (Item == nullptr) {
        continue;
      }
      const bool IsSeparator = Tk.ContextMenuItemIsSeparator(Item) != 0;
      Entries.push_back({Item, IsSeparator, IsSeparator || IsKeptAction(Tk.ContextMenuItemGetStockAction(Item))});
    }
    // A separator stays only between two kept entries, once.
    bool Before = false;
    for (std::size_t I = 0; I < Entries.size(); ++I) {
      TEntry& Entry = Entries[I];
      if (!Entry.IsSeparator) {
        Before = Before || Entry.Kept;
        continue;
      }
      const bool After = std::any_of(Entries.begin() + static_cast<std::ptrdiff_t>(I) + 1, Entries.end(),
                                     [](const TEntry& Next) { return !Next.IsSeparator && Next.Kept; });
      Entry.Kept = Before && After;
      Before = false;
    }
    bool AnyKept = false;
    for (const TEntry& Entry : Entries) {
      if (!Entry.Kept) {
        Tk.ContextMenuRemove(Menu, Entry.Item);
      }
      AnyKept = AnyKept || Entry.Kept;
    }

    Session.MenuLinkUri.clear();
    const char* Link = Tk.HitTestResultContextIsLink && Tk.HitTestResultGetLinkUri &&
                               Tk.HitTestResultContextIsLink(Hit) != 0
                           ? Tk.HitTestResultGetLinkUri(Hit)
                           : nullptr;
    std::vector<WebKitContextMenuItem*> LinkItems;
    if (Link != nullptr && IsOwnAddress(Link, Session.Origin)) {
      LinkItems.push_back(Tk.ContextMenuItemNewFromStockAction(OpenLink));
    } else if (Link != nullptr && IsExternalLink(Link) && Session.OpenInBrowserAction != nullptr &&
               Tk.ContextMenuItemNewFromGaction) {
      Session.MenuLinkUri = Link;
      LinkItems.push_back(Tk.ContextMenuItemNewFromGaction(reinterpret_cast<GAction*>(Session.OpenInBrowserAction),
                                                          OpenInBrowserLabel, nullptr));
    }
    if (Link != nullptr) {
      LinkItems.push_back(Tk.ContextMenuItemNewFromStockAction(CopyLinkToClipboard));
    }
    if (!LinkItems.empty() && AnyKept && Tk.ContextMenuItemNewSeparator) {
      LinkItems.push_back(Tk.ContextMenuItemNewSeparator());
    }
    int Position = 0;
    for (WebKitContextMenuItem* Item : LinkItems) {
      if (Item != nullptr) {
        Tk.ContextMenuInsert(Menu, Item, Position++);
      }
    }
    return AnyKept || Position > 0 ? 0 : 1;
  } catch (...) {
    // No menu rather than the engine's own.
    return 1;
  }
}

gboolean OnNoContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, void*) noexcept {
  return 1;
}

} // namespace

std::string OriginOf(std::string_view Url) {
  const std::size_t Scheme = Url.find("://");
  if (Scheme == std::string_view::npos || Scheme == 0) {
    return {};
  }
  const std::size_t End = Url.find_first_of("/?#", Scheme + 3);
  const std::string_view Origin = Url.substr(0, End);
  if (Origin.size() == Scheme + 3) {
    return {};
  }
  return ToLowerAscii(Origin);
}

bool IsOwnAddress(std::string_view Uri, std::string_view Origin) {
  if (Origin.empty() || Uri.size() < Origin.size() || ToLowerAscii(Uri.substr(0, Origin.size())) != Origin) {
    return false;
  }
  return Uri.size() == Origin.size() || std::string_view("/?#").find(Uri[Origin.size()]) != std::string_view::npos;
}

TContextMenu::TContextMenu(TWindowSession& Session) : Session_(Session) {
  TToolkit& Tk = Session.Tk;
  const bool CanEdit = Tk.ContextMenuGetNItems && Tk.ContextMenuGetItemAtPosition && Tk.ContextMenuRemove &&
                       Tk.ContextMenuInsert && Tk.ContextMenuItemGetStockAction && Tk.ContextMenuItemIsSeparator &&
                       Tk.ContextMenuItemNewFromStockAction;
  if (!CanEdit) {
    // WebKit's own menu would offer to download and to open the engine's address elsewhere.
    Tk.SignalConnectData(Session.View, "context-menu", AsCallback(&OnNoContextMenu), &Session, nullptr, 0);
    return;
  }
  if (Tk.SimpleActionNew && Tk.ContextMenuItemNewFromGaction) {
    Session.OpenInBrowserAction = Tk.SimpleActionNew("open-link-in-browser", nullptr);
    if (Session.OpenInBrowserAction != nullptr) {
      Tk.SignalConnectData(Session.OpenInBrowserAction, "activate", AsCallback(&OnOpenInBrowser), &Session, nullptr,
                           0);
    }
  }
  Tk.SignalConnectData(Session.View, "context-menu", AsCallback(&OnContextMenu), &Session, nullptr, 0);
}

TContextMenu::~TContextMenu() {
  if (Session_.OpenInBrowserAction != nullptr && Session_.Tk.ObjectUnref) {
    Session_.Tk.ObjectUnref(Session_.OpenInBrowserAction);
  }
  Session_.OpenInBrowserAction = nullptr;
}

} // namespace NVelmora
