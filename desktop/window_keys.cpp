/*
 * Turns key presses on the window, mouse side buttons and Ctrl+scroll on the view into window
 * actions (reload, back and forward, zoom, find, print, full screen, close) and carries them out
 * through the session's toolkit. InstallWindowKeys connects the handlers and, when the toolkit
 * offers all a find bar needs, packs the view into a vertical box above a hidden search entry; the
 * caller must add the returned widget to the window. Each handler picks an EWindowKey, directly or
 * through WindowKeyAction, and hands it to Perform, whose false result lets the event go on to the
 * page. Zoom moves between fixed steps, and the level is kept in the session state as well as in
 * the view.
 */
#include "desktop/window_keys.h"

#include "desktop/window_session.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace NVelmora {
namespace {

// Key values, gdkkeysyms.h.
namespace NKey {
constexpr unsigned Plus = 0x02b;
constexpr unsigned Minus = 0x02d;
constexpr unsigned Zero = 0x030;
constexpr unsigned Equal = 0x03d;
constexpr unsigned Underscore = 0x05f;
constexpr unsigned F = 0x066;
constexpr unsigned P = 0x070;
constexpr unsigned Q = 0x071;
constexpr unsigned R = 0x072;
constexpr unsigned W = 0x077;
constexpr unsigned Return = 0xff0d;
constexpr unsigned Escape = 0xff1b;
constexpr unsigned Left = 0xff51;
constexpr unsigned Right = 0xff53;
constexpr unsigned KpEnter = 0xff8d;
constexpr unsigned KpLeft = 0xff96;
constexpr unsigned KpRight = 0xff98;
constexpr unsigned KpAdd = 0xffab;
constexpr unsigned KpSubtract = 0xffad;
constexpr unsigned KpZero = 0xffb0;
constexpr unsigned F5 = 0xffc2;
constexpr unsigned F11 = 0xffc8;
constexpr unsigned Back = 0x1008ff26;     // XF86Back
constexpr unsigned Forward = 0x1008ff27;  // XF86Forward
constexpr unsigned Refresh = 0x1008ff29;  // XF86Refresh
} // namespace NKey

// GDK_MOD4_MASK, GDK_HYPER_MASK and GDK_META_MASK, gdktypes.h: held, they make a key the
// desktop's or the page's, never one of ours.
constexpr unsigned OtherModifiers = (1u << 6) | (1u << 27) | (1u << 28);
// Any state bit outside this set is masked away before comparing, so it neither blocks a binding
// nor changes which one applies.
constexpr unsigned CountedModifiers = ShiftMask | ControlMask | AltMask | SuperMask | OtherModifiers;

constexpr int GdkButtonPress = 4;       // GDK_BUTTON_PRESS, gdkevents.h; not the double-click events
constexpr int GdkScrollUp = 0;          // GdkScrollDirection, gdkevents.h
constexpr int GdkScrollDown = 1;
constexpr int GdkScrollSmooth = 4;
constexpr unsigned MouseBack = 8;       // the usual side buttons of a mouse
constexpr unsigned MouseForward = 9;
constexpr int GtkOrientationVertical = 1;
constexpr unsigned FindCaseInsensitive = 1u << 0;  // WebKitFindOptions, WebKitFindController.h
constexpr unsigned FindWrapAround = 1u << 4;
constexpr unsigned AllMatches = ~0u;               // G_MAXUINT: count every match

// Sorted ascending: NearestZoom clamps to the first and last entries, and NextZoom finds the
// current level by exact equality with an entry, with 1.0 at index 3.
constexpr std::array<double, 9> Steps{0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0};

// Only ASCII A to Z change, for example 'R' (0x52) becomes 0x72, NKey::R, so Ctrl+R still matches
// when the keyval arrives in upper case.
unsigned LowerLetter(unsigned KeyVal) {
  return KeyVal >= 'A' && KeyVal <= 'Z' ? KeyVal + ('a' - 'A') : KeyVal;
}

WebKitFindController* FindController(const TWindowSession& Session) {
  return Session.Tk.WebViewGetFindController(Session.View);
}

// The level goes into State too, so NextZoom steps from it and it is handed to Memory.Keep when
// the window's main loop ends.
void SetZoom(TWindowSession& Session, double Level) {
  Session.State.Zoom = Level;
  Session.Tk.WebViewSetZoomLevel(Session.View, Level);
}

// Runs on every search-changed signal and when the bar opens; an empty entry ends the search,
// which clears the highlighted matches.
void SearchForEntryText(TWindowSession& Session) {
  const TToolkit& Tk = Session.Tk;
  const char* Text = Tk.EntryGetText(reinterpret_cast<GtkEntry*>(Session.FindEntry));
  if (Text == nullptr || *Text == '\0') {
    Tk.FindControllerSearchFinish(FindController(Session));
    return;
  }
  Tk.FindControllerSearch(FindController(Session), Text, FindCaseInsensitive | FindWrapAround, AllMatches);
}

// Opening also reruns the search for text left from the last time, so its matches are highlighted
// again.
void OpenFindBar(TWindowSession& Session) {
  const TToolkit& Tk = Session.Tk;
  Tk.WidgetShow(Session.FindEntry);
  Tk.WidgetGrabFocus(Session.FindEntry);
  // Typing then replaces the last search, as in a browser's find bar.
  if (Tk.EditableSelectRegion) {
    Tk.EditableSelectRegion(reinterpret_cast<GtkEditable*>(Session.FindEntry), 0, -1);
  }
  SearchForEntryText(Session);
}

// Focus goes back to the view, so the entry loses focus and later Return and Escape keys reach the
// page again.
void CloseFindBar(TWindowSession& Session) {
  const TToolkit& Tk = Session.Tk;
  Tk.FindControllerSearchFinish(FindController(Session));
  Tk.WidgetHide(Session.FindEntry);
  Tk.WidgetGrabFocus(reinterpret_cast<GtkWidget*>(Session.View));
}

void Print(TWindowSession& Session) {
  const TToolkit& Tk = Session.Tk;
  // A null operation shows no dialog, yet Perform still reports the key as handled.
  WebKitPrintOperation* Operation = Tk.PrintOperationNew(Session.View);
  if (Operation == nullptr) {
    return;
  }
  // Returns once the user has closed the dialog; the printing itself goes on in the background.
  Tk.PrintOperationRunDialog(Operation, Session.Window);
  if (Tk.ObjectUnref) {
    Tk.ObjectUnref(Operation);
  }
}

// Carries Action out; false when the toolkit lacks what it takes, and the key goes to the page.
bool Perform(TWindowSession& Session, EWindowKey Action) {
  const TToolkit& Tk = Session.Tk;
  // OnDestroy clears Window, so events that arrive after the destroy signal are passed on
  // untouched.
  if (Session.Window == nullptr) {
    return false;
  }
  const bool Zooms = static_cast<bool>(Tk.WebViewSetZoomLevel);
  switch (Action) {
    case EWindowKey::None:
      return false;
    case EWindowKey::Close:
      // As the window manager's close button: the window is destroyed and the program ends.
      if (!Tk.WindowClose) {
        return false;
      }
      Tk.WindowClose(Session.Window);
      return true;
    case EWindowKey::Reload:
      if (!Tk.WebViewReload) {
        return false;
      }
      Tk.WebViewReload(Session.View);
      return true;
    case EWindowKey::Back:
      if (!Tk.WebViewGoBack) {
        return false;
      }
      Tk.WebViewGoBack(Session.View);
      return true;
    case EWindowKey::Forward:
      if (!Tk.WebViewGoForward) {
        return false;
      }
      Tk.WebViewGoForward(Session.View);
      return true;
    case EWindowKey::Find:
      if (Session.FindEntry == nullptr) {
        return false;
      }
      OpenFindBar(Session);
      return true;
    // These come only from WindowKeyAction with InFindBar set, which needs FindEntry, which is set
    // only when CanFind found every search function; so they need no checks here.
    case EWindowKey::FindNext:
    case EWindowKey::FindPrevious:
      if (Action == EWindowKey::FindNext) {
        Tk.FindControllerSearchNext(FindController(Session));
      } else {
        Tk.FindControllerSearchPrevious(FindController(Session));
      }
      return true;
    case EWindowKey::FindClose:
      CloseFindBar(Session);
      return true;
    case EWindowKey::Print:
      if (!Tk.PrintOperationNew || !Tk.PrintOperationRunDialog) {
        return false;
      }
      Print(Session);
      return true;
    case EWindowKey::FullScreen:
      if (!Tk.WindowFullscreen || !Tk.WindowUnfullscreen) {
        return false;
      }
      // The state itself changes when the window manager has done it (window_memory.cpp).
      if (Session.State.FullScreen) {
        Tk.WindowUnfullscreen(Session.Window);
      } else {
        Tk.WindowFullscreen(Session.Window);
      }
      return true;
    case EWindowKey::ZoomIn:
    case EWindowKey::ZoomOut:
      if (!Zooms) {
        return false;
      }
      // Example: from 1.0, ZoomIn gives 1.1; at 2.0 it stays 2.0, yet the key is still taken.
      SetZoom(Session, NextZoom(Session.State.Zoom, Action == EWindowKey::ZoomIn ? 1 : -1));
      return true;
    case EWindowKey::ZoomReset:
      if (!Zooms) {
        return false;
      }
      SetZoom(Session, 1.0);
      return true;
  }
  return false;
}

// Connected to the window, so that it sees every key before the page and the find bar do.
gboolean OnKeyPress(GtkWidget*, GdkEvent* Event, void* Data) noexcept {
  TWindowSession& Session = SessionOf(Data);
  const TToolkit& Tk = Session.Tk;
  unsigned KeyVal = 0;
  unsigned Modifiers = 0;
  if (!Tk.EventGetKeyval(Event, &KeyVal) || !Tk.EventGetState(Event, &Modifiers)) {
    return 0;
  }
  // Only when the entry has focus do Return and Escape act on the find bar; elsewhere they go to
  // the page.
  const bool InFindBar = Session.FindEntry != nullptr && Tk.WidgetHasFocus(Session.FindEntry) != 0;
  // Returning 1 stops the event, so the page never sees a key that was acted on; 0 lets it
  // through.
  return Perform(Session, WindowKeyAction(KeyVal, Modifiers, InFindBar)) ? 1 : 0;
}

gboolean OnButtonPress(GtkWidget*, GdkEvent* Event, void* Data) noexcept {
  TWindowSession& Session = SessionOf(Data);
  unsigned Button = 0;
  // A fast double click sends the plain presses and then a double-click event; only the plain
  // presses navigate, so each click moves one page.
  if (Session.Tk.EventGetEventType(Event) != GdkButtonPress || !Session.Tk.EventGetButton(Event, &Button)) {
    return 0;
  }
  if (Button == MouseBack) {
    return Perform(Session, EWindowKey::Back) ? 1 : 0;
  }
  if (Button == MouseForward) {
    return Perform(Session, EWindowKey::Forward) ? 1 : 0;
  }
  return 0;
}

// Ctrl+wheel zooms and the page does not scroll; a touchpad's smooth scrolling adds up to
// whole steps.
gboolean OnScroll(GtkWidget*, GdkEvent* Event, void* Data) noexcept {
  TWindowSession& Session = SessionOf(Data);
  const TToolkit& Tk = Session.Tk;
  unsigned Modifiers = 0;
  int Direction = 0;
  // Control must be the only counted modifier; with Shift or Alt also held, 0 is returned and the
  // page scrolls as usual.
  if (!Tk.EventGetState(Event, &Modifiers) || (Modifiers & CountedModifiers) != ControlMask ||
      !Tk.EventGetScrollDirection(Event, &Direction)) {
    return 0;
  }
  if (Direction == GdkScrollUp) {
    Perform(Session, EWindowKey::ZoomIn);
  } else if (Direction == GdkScrollDown) {
    Perform(Session, EWindowKey::ZoomOut);
  } else if (Direction == GdkScrollSmooth && Tk.EventGetScrollDeltas) {
    double DeltaX = 0;
    double DeltaY = 0;
    // Non-finite deltas are skipped, or the loops below could never bring ZoomScroll back under 1.
    // Negative means upward: deltas of -0.4 three times add up to -1.2, giving one ZoomIn and
    // leaving -0.2 for the next event.
    if (Tk.EventGetScrollDeltas(Event, &DeltaX, &DeltaY) && std::isfinite(DeltaY)) {
      Session.ZoomScroll += DeltaY;
      for (; Session.ZoomScroll <= -1; Session.ZoomScroll += 1) {
        Perform(Session, EWindowKey::ZoomIn);
      }
      for (; Session.ZoomScroll >= 1; Session.ZoomScroll -= 1) {
        Perform(Session, EWindowKey::ZoomOut);
      }
    }
  }
  // Every Ctrl scroll is taken, sideways ones included, so the page never scrolls while Control
  // alone is held.
  return 1;
}

void OnSearchChanged(GtkWidget*, void* Data) noexcept {
  SearchForEntryText(SessionOf(Data));
}

// All or nothing: if any function is missing there is no find bar, FindEntry stays null, and
// Ctrl+F goes to the page.
bool CanFind(const TToolkit& Tk) {
  return Tk.BoxNew && Tk.BoxPackStart && Tk.SearchEntryNew && Tk.EntryGetText && Tk.WidgetShow && Tk.WidgetHide &&
         Tk.WidgetSetNoShowAll && Tk.WidgetHasFocus && Tk.WidgetGrabFocus && Tk.WebViewGetFindController &&
         Tk.FindControllerSearch && Tk.FindControllerSearchNext && Tk.FindControllerSearchPrevious &&
         Tk.FindControllerSearchFinish;
}

} // namespace

// The find-bar keys are checked first, because Return and Escape with no modifier would otherwise
// fall to None below.
EWindowKey WindowKeyAction(unsigned KeyVal, unsigned Modifiers, bool InFindBar) {
  const unsigned Held = Modifiers & CountedModifiers;
  const unsigned Key = LowerLetter(KeyVal);
  if (InFindBar) {
    // Enter goes to the next match and Shift+Enter to the previous one.
    if ((Key == NKey::Return || Key == NKey::KpEnter) && (Held == 0 || Held == ShiftMask)) {
      return Held == 0 ? EWindowKey::FindNext : EWindowKey::FindPrevious;
    }
    if (Key == NKey::Escape && Held == 0) {
      return EWindowKey::FindClose;
    }
  }
  // Any other key without a modifier is None, so plain typing always reaches the page.
  if (Held == 0) {
    switch (Key) {
      case NKey::F5:
      case NKey::Refresh: return EWindowKey::Reload;
      case NKey::F11: return EWindowKey::FullScreen;
      case NKey::Back: return EWindowKey::Back;
      case NKey::Forward: return EWindowKey::Forward;
      default: return EWindowKey::None;
    }
  }
  if (Held == AltMask) {
    switch (Key) {
      case NKey::Left:
      case NKey::KpLeft: return EWindowKey::Back;
      case NKey::Right:
      case NKey::KpRight: return EWindowKey::Forward;
      default: return EWindowKey::None;
    }
  }
  // Plus and the underscore are shifted keys on many layouts, so Shift may come with them.
  if (Held == (ControlMask | ShiftMask)) {
    switch (Key) {
      case NKey::Plus:
      case NKey::Equal:
      case NKey::KpAdd: return EWindowKey::ZoomIn;
      case NKey::Minus:
      case NKey::Underscore:
      case NKey::KpSubtract: return EWindowKey::ZoomOut;
      default: return EWindowKey::None;
    }
  }
  if (Held == ControlMask) {
    switch (Key) {
      case NKey::Q:
      case NKey::W: return EWindowKey::Close;
      case NKey::R: return EWindowKey::Reload;
      case NKey::F: return EWindowKey::Find;
      case NKey::P: return EWindowKey::Print;
      case NKey::Plus:
      case NKey::Equal:
      case NKey::KpAdd: return EWindowKey::ZoomIn;
      case NKey::Minus:
      case NKey::KpSubtract: return EWindowKey::ZoomOut;
      case NKey::Zero:
      case NKey::KpZero: return EWindowKey::ZoomReset;
      default: return EWindowKey::None;
    }
  }
  return EWindowKey::None;
}

std::span<const double> ZoomSteps() {
  return Steps;
}

// Non-finite or non-positive levels reset to 1.0. Example: 1.2 is 0.1 from 1.1 and 0.05 from 1.25,
// so 1.25 wins; on a tie the strict comparison keeps the smaller step, and 0.3 clamps to 0.67.
double NearestZoom(double Level) {
  if (!std::isfinite(Level) || Level <= 0) {
    return 1.0;
  }
  // Clamped first: beside a huge level, every step is equally far away.
  Level = std::clamp(Level, Steps.front(), Steps.back());
  double Best = Steps.front();
  for (double Step : Steps) {
    if (std::abs(Step - Level) < std::abs(Best - Level)) {
      Best = Step;
    }
  }
  return Best;
}

// The level is snapped to a step first. Example: 1.3 snaps to 1.25 (index 5), so Direction 1 gives
// 1.5; any Direction of 0 or less goes down, and the ends stay where they are. NearestZoom returns
// an entry of Steps, so the loop finds it.
double NextZoom(double Level, int Direction) {
  const double Current = NearestZoom(Level);
  for (std::size_t I = 0; I < Steps.size(); ++I) {
    if (Steps[I] == Current) {
      if (Direction > 0) {
        return I + 1 < Steps.size() ? Steps[I + 1] : Current;
      }
      return I > 0 ? Steps[I - 1] : Current;
    }
  }
  return Current;
}

// The key handler goes on the window, ahead of the page and the find bar; buttons and scrolling on
// the view. Each is connected only when the toolkit has what it calls. When no box can be made,
// the bare view comes back with no find bar.
GtkWidget* InstallWindowKeys(TWindowSession& Session, GtkWidget* Window, GtkWidget* View) {
  const TToolkit& Tk = Session.Tk;
  if (Tk.EventGetKeyval && Tk.EventGetState) {
    Tk.SignalConnectData(Window, "key-press-event", AsCallback(&OnKeyPress), &Session, nullptr, 0);
  }
  if (Tk.EventGetEventType && Tk.EventGetButton && (Tk.WebViewGoBack || Tk.WebViewGoForward)) {
    Tk.SignalConnectData(View, "button-press-event", AsCallback(&OnButtonPress), &Session, nullptr, 0);
  }
  if (Tk.EventGetState && Tk.EventGetScrollDirection && Tk.WebViewSetZoomLevel) {
    Tk.SignalConnectData(View, "scroll-event", AsCallback(&OnScroll), &Session, nullptr, 0);
  }
  if (!CanFind(Tk)) {
    return View;
  }
  GtkWidget* Box = Tk.BoxNew(GtkOrientationVertical, 0);
  if (Box == nullptr) {
    return View;
  }
  GtkWidget* Entry = Tk.SearchEntryNew();
  // The view expands and fills; the entry takes only its natural height below it.
  Tk.BoxPackStart(reinterpret_cast<GtkBox*>(Box), View, 1, 1, 0);
  if (Entry != nullptr) {
    // Hidden until Ctrl+F, also when the window shows all its widgets.
    Tk.WidgetSetNoShowAll(Entry, 1);
    Tk.BoxPackStart(reinterpret_cast<GtkBox*>(Box), Entry, 0, 0, 0);
    Tk.SignalConnectData(Entry, "search-changed", AsCallback(&OnSearchChanged), &Session, nullptr, 0);
    Session.FindEntry = Entry;
  }
  return Box;
}

} // namespace NVelmora
