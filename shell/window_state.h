#pragma once

#include "desktop/desktop.h"

#include <string>
#include <string_view>

namespace NVelmora {

class TVelmoraApiServer;

// The library's key for the window's size, states and zoom, one small JSON object.
inline constexpr const char* WindowStateKey = "window_state";

// The stored text as a state. A member that is missing, of the wrong type or out of range
// takes its default, and text that is no JSON object gives the defaults throughout.
TWindowState ParseWindowState(std::string_view Text);
std::string WindowStateText(const TWindowState& State);

// The state the library remembers, and a keeper that stores the window's state when it has
// closed. A library that cannot be read or written costs the remembered state only: the
// window opens at its default size, or the next start does, and the reason goes to standard
// error.
TWindowMemory RememberedWindow(TVelmoraApiServer& Engine);

} // namespace NVelmora
