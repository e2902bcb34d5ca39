/*
 * Tests how a stored window state is read and saved. ParseWindowState keeps only fields whose JSON
 * type and range are sane and leaves every other field at its default. WindowStateText writes text
 * that parses back to the same state. RememberedWindow reads the state kept under WindowStateKey
 * in the engine's store and supplies Keep to save a new one.
 */
#include "engine/uapi.h"
#include "shell/window_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <ostream>

namespace NVelmora::NTest {
namespace {

// One stored text, with the state it must parse to.
struct TParseCase {
  const char* Name;
  const char* Text;
  TWindowState Expected;
  friend void PrintTo(const TParseCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class StoredWindowState : public ::testing::TestWithParam<TParseCase> {};

TEST_P(StoredWindowState, KeepsWhatIsSaneAndDefaultsTheRest) {
  EXPECT_EQ(ParseWindowState(GetParam().Text), GetParam().Expected);
}

// Each field is judged alone. Strings, 6e2 for an integer and 1 for a bool are all refused. A side
// must be positive and both sides present. 4294967896 is above any 32-bit unsigned value. Zoom
// must be above zero but has no upper bound here. When a member repeats, the last one wins.
INSTANTIATE_TEST_SUITE_P(
    Shell, StoredWindowState,
    ::testing::Values(
        TParseCase{"Whole",
                   R"({"width":900,"height":600,"maximized":true,"full_screen":false,"zoom":1.25})",
                   {.Width = 900, .Height = 600, .Maximized = true, .Zoom = 1.25}},
        TParseCase{"Absent", "", {}},
        TParseCase{"NotJson", "{width: 900", {}},
        TParseCase{"NotAnObject", "[900,600]", {}},
        TParseCase{"AString", R"("window")", {}},
        TParseCase{"WrongTypes", R"({"width":"900","height":6e2,"maximized":1,"full_screen":"true","zoom":"2"})", {}},
        TParseCase{"NegativeAndZeroSides", R"({"width":-900,"height":0,"maximized":true})", {.Maximized = true}},
        TParseCase{"HugeSides", R"({"width":99999999999999999999,"height":4294967896})", {}},
        TParseCase{"OneSideAloneIsNoSize", R"({"width":900,"height":null})", {}},
        TParseCase{"ZoomNotAboveZero", R"({"zoom":-1})", {}},
        TParseCase{"ZoomOutOfRangeIsLeftToTheWindow", R"({"zoom":1e300})", {.Zoom = 1e300}},
        TParseCase{"NestedNonsense", R"({"width":{"width":900},"height":[600],"zoom":{}})", {}},
        TParseCase{"DuplicateMembersTakeTheLast", R"({"width":1,"width":800,"height":500})",
                   {.Width = 800, .Height = 500}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Covers every field at once, including FullScreen and a zoom that is not a whole number.
TEST(StoredWindowStateText, ReadsBackWhatItWrote) {
  const TWindowState State{.Width = 1024, .Height = 700, .Maximized = true, .FullScreen = true, .Zoom = 0.67};
  EXPECT_EQ(ParseWindowState(WindowStateText(State)), State);
}

// The keeper writes one key, which the next start reads; a hostile value in the library opens
// the window at its defaults.
TEST(RememberedWindow, KeepsTheStateForTheNextStartAndIgnoresAHostileValue) {
  TTempDir Dir;
  {
    // The engine is destroyed at the end of this block, before it is reopened on the same folder.
    TVelmoraApiServer Engine(Dir.Path(), 19029);
    {
      TStoreGroup Store(Engine.Store());
      // NaN is not valid JSON, so the whole text parses to the defaults.
      Store.KvSet(WindowStateKey, R"({"width":"<script>","zoom":NaN})");
    }
    const TWindowMemory Memory = RememberedWindow(Engine);
    EXPECT_EQ(Memory.Remembered, TWindowState{});
    ASSERT_TRUE(Memory.Keep);
    Memory.Keep({.Width = 990, .Height = 610, .Maximized = true, .Zoom = 1.5});
  }
  // A second engine on the same folder shows that Keep wrote into the store itself and not into a
  // copy held in memory.
  TVelmoraApiServer Reopened(Dir.Path(), 19029);
  EXPECT_EQ(RememberedWindow(Reopened).Remembered,
            (TWindowState{.Width = 990, .Height = 610, .Maximized = true, .Zoom = 1.5}));
}

} // namespace
} // namespace NVelmora::NTest
