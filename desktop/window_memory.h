#pragma once

#include "desktop/desktop.h"

#include <optional>

namespace NVelmora {

struct TWindowSession;
struct GtkWidget;

// The narrowest and lowest window the interface's one-column layout stays usable in.
inline constexpr int MinimumWindowWidth = 480;
inline constexpr int MinimumWindowHeight = 360;

struct TWindowSize {
  int Width = 0;
  int Height = 0;
};

// The size a window opens at: the remembered one, else the default, never larger than the
// work area (when known) and never smaller than the minimum that fits in it.
TWindowSize OpeningSize(const TWindowState& Remembered, TWindowSize Default, std::optional<TWindowSize> WorkArea);
// The smallest size the user may make the window: the minimum, as far as the work area allows.
TWindowSize SmallestSize(std::optional<TWindowSize> WorkArea);

// Sizes the window from the remembered state (maximized, full screen and zoom included) and
// follows its size and states from then on in Session.State, which the window hands to the
// keeper once it has closed.
void InstallWindowMemory(TWindowSession& Session, GtkWidget* Window, GtkWidget* View, const TWindowState& Remembered,
                         TWindowSize Default);

} // namespace NVelmora
