#include "desktop/window_memory.h"

#include "desktop/window_keys.h"
#include "desktop/window_session.h"

#include <algorithm>
#include <cstdint>

namespace NVelmora {
namespace {

// GdkEventWindowState, gdkevents.h: the window manager's answer to maximize or full screen.
struct TWindowStateEvent {
  int Type;
  void* Window;
  std::int8_t SendEvent;
  unsigned ChangedMask;
  unsigned NewWindowState;
};

constexpr unsigned GdkWindowStateMaximized = 1u << 2;   // GdkWindowState, gdkwindow.h
constexpr unsigned GdkWindowStateFullscreen = 1u << 4;
// The work area holds the window's frame too; its title bar is left this much room.
constexpr int TitleBarAllowance = 48;

std::optional<TWindowSize> WorkArea(const TToolkit& Tk) {
  if (!Tk.DisplayGetDefault || !Tk.MonitorGetWorkarea || !(Tk.DisplayGetPrimaryMonitor || Tk.DisplayGetMonitor)) {
    return std::nullopt;
  }
  GdkDisplay* Display = Tk.DisplayGetDefault();
  if (Display == nullptr) {
    return std::nullopt;
  }
  // Before the window is shown, the monitor it will appear on is the primary one, if any.
  GdkMonitor* Monitor = Tk.DisplayGetPrimaryMonitor ? Tk.DisplayGetPrimaryMonitor(Display) : nullptr;
  if (Monitor == nullptr && Tk.DisplayGetMonitor) {
    Monitor = Tk.DisplayGetMonitor(Display, 0);
  }
  if (Monitor == nullptr) {
    return std::nullopt;
  }
  GdkRectangle Area;
  Tk.MonitorGetWorkarea(Monitor, &Area);
  if (Area.Width <= 0 || Area.Height <= TitleBarAllowance) {
    return std::nullopt;
  }
  return TWindowSize{Area.Width, Area.Height - TitleBarAllowance};
}

gboolean OnWindowState(GtkWidget*, const TWindowStateEvent* Event, void* Data) noexcept {
  TWindowSession& Session = SessionOf(Data);
  if (Event != nullptr) {
    Session.State.Maximized = (Event->NewWindowState & GdkWindowStateMaximized) != 0;
    Session.State.FullScreen = (Event->NewWindowState & GdkWindowStateFullscreen) != 0;
  }
  return 0;
}

// Only the size the user gave the window counts: a maximized or full-screen one is the
// screen's. GTK lays the window out after it has handled the state change that came with
// the new size, so the state is known here.
void OnSizeAllocate(GtkWidget*, GdkRectangle*, void* Data) noexcept {
  TWindowSession& Session = SessionOf(Data);
  if (Session.Window == nullptr || Session.State.Maximized || Session.State.FullScreen) {
    return;
  }
  int Width = 0;
  int Height = 0;
  Session.Tk.WindowGetSize(Session.Window, &Width, &Height);
  if (Width > 0 && Height > 0) {
    Session.State.Width = Width;
    Session.State.Height = Height;
  }
}

} // namespace

TWindowSize SmallestSize(std::optional<TWindowSize> Area) {
  TWindowSize Smallest{MinimumWindowWidth, MinimumWindowHeight};
  if (Area) {
    Smallest.Width = std::min(Smallest.Width, Area->Width);
    Smallest.Height = std::min(Smallest.Height, Area->Height);
  }
  return Smallest;
}

TWindowSize OpeningSize(const TWindowState& Remembered, TWindowSize Default, std::optional<TWindowSize> Area) {
  TWindowSize Size = Remembered.Width > 0 && Remembered.Height > 0 ? TWindowSize{Remembered.Width, Remembered.Height}
                                                                   : Default;
  if (Area) {
    Size.Width = std::min(Size.Width, Area->Width);
    Size.Height = std::min(Size.Height, Area->Height);
  }
  const TWindowSize Smallest = SmallestSize(Area);
  return {std::max(Size.Width, Smallest.Width), std::max(Size.Height, Smallest.Height)};
}

void InstallWindowMemory(TWindowSession& Session, GtkWidget* Window, GtkWidget* View, const TWindowState& Remembered,
                         TWindowSize Default) {
  const TToolkit& Tk = Session.Tk;
  auto* AsWindow = reinterpret_cast<GtkWindow*>(Window);
  const std::optional<TWindowSize> Area = WorkArea(Tk);
  const TWindowSize Size = OpeningSize(Remembered, Default, Area);
  Tk.WindowSetDefaultSize(AsWindow, Size.Width, Size.Height);
  if (Tk.WidgetSetSizeRequest) {
    const TWindowSize Smallest = SmallestSize(Area);
    Tk.WidgetSetSizeRequest(Window, Smallest.Width, Smallest.Height);
  }
  Session.State = TWindowState{.Width = Size.Width, .Height = Size.Height};
  // Asked before the window is shown, so that it appears so at once.
  if (Remembered.Maximized && Tk.WindowMaximize) {
    Tk.WindowMaximize(AsWindow);
  }
  if (Remembered.FullScreen && Tk.WindowFullscreen) {
    Tk.WindowFullscreen(AsWindow);
  }
  const double Zoom = NearestZoom(Remembered.Zoom);
  if (Zoom != 1.0 && Tk.WebViewSetZoomLevel) {
    Tk.WebViewSetZoomLevel(reinterpret_cast<WebKitWebView*>(View), Zoom);
    Session.State.Zoom = Zoom;
  }
  Tk.SignalConnectData(Window, "window-state-event", AsCallback(&OnWindowState), &Session, nullptr, 0);
  if (Tk.WindowGetSize) {
    Tk.SignalConnectData(Window, "size-allocate", AsCallback(&OnSizeAllocate), &Session, nullptr, 0);
  }
}

} // namespace NVelmora
