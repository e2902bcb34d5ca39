/*
 * Turns the window's stored JSON text into a TWindowState and back, and builds the TWindowMemory
 * the window starts from: RememberedWindow reads the state from the store once, and its Keep
 * callback writes the state back through WindowStateText each time it is called. Parsing never
 * fails outward; each bad member falls back on its own.
 */
#include "shell/window_state.h"

#include "engine/json_util.h"
#include "engine/uapi.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>

namespace NVelmora {
namespace {

// Far beyond any screen, small enough that no arithmetic on it overflows.
constexpr std::int64_t LargestSide = 100000;

// A side is kept only as a whole number from 1 to LargestSide, else it is 0: 1280 stays 1280,
// while 0, -5, 1280.5 or 200000 all give 0.
int Side(const TJson& Object, const char* Name) {
  const auto Member = Object.find(Name);
  if (Member == Object.end() || !Member->is_number_integer()) {
    return 0;
  }
  const auto Value = Member->get<std::int64_t>();
  return Value > 0 && Value <= LargestSide ? static_cast<int>(Value) : 0;
}

bool Flag(const TJson& Object, const char* Name) {
  const auto Member = Object.find(Name);
  return Member != Object.end() && Member->is_boolean() && Member->get<bool>();
}

} // namespace

TWindowState ParseWindowState(std::string_view Text) {
  TWindowState State;
  const std::optional<TJson> Parsed = ParseJsonObject(Text);
  if (!Parsed) {
    return State;
  }
  const TJson& Object = *Parsed;
  State.Width = Side(Object, "width");
  State.Height = Side(Object, "height");
  // A size needs both sides, so a width of 800 with no valid height gives 0 by 0.
  if (State.Width == 0 || State.Height == 0) {
    State.Width = State.Height = 0;
  }
  State.Maximized = Flag(Object, "maximized");
  State.FullScreen = Flag(Object, "full_screen");
  const auto Zoom = Object.find("zoom");
  // A zoom that is not a number leaves the default; a number that is not finite and positive, such
  // as -2 or 0, becomes 1.0.
  if (Zoom != Object.end() && Zoom->is_number()) {
    const double Level = Zoom->get<double>();
    State.Zoom = std::isfinite(Level) && Level > 0 ? Level : 1.0;
  }
  return State;
}

std::string WindowStateText(const TWindowState& State) {
  TJson Object = TJson::object();
  Object["width"] = State.Width;
  Object["height"] = State.Height;
  Object["maximized"] = State.Maximized;
  Object["full_screen"] = State.FullScreen;
  Object["zoom"] = State.Zoom;
  return WriteJson(Object);
}

TWindowMemory RememberedWindow(TVelmoraApiServer& Engine) {
  TWindowMemory Memory;
  try {
    TStoreGroup Store(Engine.Store());
    Memory.Remembered = ParseWindowState(Store.KvGet(WindowStateKey, ""));
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "velmora: the window's last size could not be read, it opens at its default size: %s\n",
                 Error.what());
  }
  // Engine is captured by reference, so it must outlive Memory.Keep.
  Memory.Keep = [&Engine](const TWindowState& State) {
    try {
      TStoreGroup Store(Engine.Store());
      Store.KvSet(WindowStateKey, WindowStateText(State));
    } catch (const std::exception& Error) {
      std::fprintf(stderr, "velmora: the window's size could not be kept for the next start: %s\n", Error.what());
    }
  };
  return Memory;
}

} // namespace NVelmora
