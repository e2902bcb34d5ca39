#pragma once

#include <span>

namespace NVelmora {

struct TWindowSession;
struct GtkWidget;

// What a key pressed in the window asks for; None leaves the key to the page.
enum class EWindowKey {
  None,
  Close,
  Reload,
  Back,
  Forward,
  Find,
  Print,
  FullScreen,
  ZoomIn,
  ZoomOut,
  ZoomReset,
  FindNext,
  FindPrevious,
  FindClose,
};

// GdkModifierType bits, gdktypes.h.
inline constexpr unsigned ShiftMask = 1u << 0;
inline constexpr unsigned ControlMask = 1u << 2;
inline constexpr unsigned AltMask = 1u << 3;     // GDK_MOD1_MASK
inline constexpr unsigned SuperMask = 1u << 26;  // GDK_SUPER_MASK

// The window's shortcuts: KeyVal is the GDK key value, Modifiers the event's state (Caps Lock,
// Num Lock and the mouse buttons in it do not count). InFindBar: the find bar has the focus,
// where Enter, Shift+Enter and Escape search on or close it.
EWindowKey WindowKeyAction(unsigned KeyVal, unsigned Modifiers, bool InFindBar);

// The zoom levels the window steps through, smallest first; 1 is the page's own size.
std::span<const double> ZoomSteps();
// The step nearest to Level; 1 for a level that is no number or not above 0.
double NearestZoom(double Level);
// One step up (Direction > 0) or down from Level, staying within the steps.
double NextZoom(double Level, int Direction);

// Connects the shortcuts, the mouse's back and forward buttons and the Ctrl+wheel zoom, and
// builds the find bar under the view. Gives the widget to put into the window: a box with
// the view and the find bar, or the view itself when the toolkit cannot make the bar.
GtkWidget* InstallWindowKeys(TWindowSession& Session, GtkWidget* Window, GtkWidget* View);

} // namespace NVelmora
