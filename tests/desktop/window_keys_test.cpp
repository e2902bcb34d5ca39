/*
 * Checks three pure functions of the desktop window code with parameterized tables:
 * WindowKeyAction turns a key value, a modifier mask and a find-bar flag into an EWindowKey;
 * NearestZoom and NextZoom move among the zoom levels; OpeningSize picks a window's first size.
 * Each row's Name serves both as the test's suffix and, through PrintTo, as its printed form. No
 * state is shared between rows.
 */
#include "desktop/window_keys.h"
#include "desktop/window_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

namespace NVelmora::NTest {
namespace {

constexpr unsigned Ctrl = ControlMask;
constexpr unsigned Shift = ShiftMask;
constexpr unsigned Alt = AltMask;
// The lock and Super bits are defined here as plain masks so rows can add them to a shortcut:
// CapsLock and NumLock leave the result unchanged, while Mod4 turns Ctrl+Q into None.
constexpr unsigned CapsLock = 1u << 1;  // GDK_LOCK_MASK
constexpr unsigned NumLock = 1u << 4;   // GDK_MOD2_MASK on X11
constexpr unsigned Mod4 = 1u << 6;      // the Super key on X11

// InFindBar decides whether the find-bar keys count: Enter gives FindNext with it true and None
// with it false, while Ctrl+W closes either way.
struct TKeyCase {
  const char* Name;
  unsigned KeyVal;
  unsigned Modifiers;
  bool InFindBar;
  EWindowKey Expected;
  friend void PrintTo(const TKeyCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class WindowKeys : public ::testing::TestWithParam<TKeyCase> {};

// One row, one call: the result must equal Expected exactly, None included, so a key the window
// wrongly takes fails as surely as a shortcut it misses.
TEST_P(WindowKeys, TakeTheShortcutsAndLeaveTypingToThePage) {
  const TKeyCase& Case = GetParam();
  EXPECT_EQ(WindowKeyAction(Case.KeyVal, Case.Modifiers, Case.InFindBar), Case.Expected);
}

// The name generator turns each Name into the test's suffix, so names must stay unique and made
// only of letters, digits and underscores, as gtest requires. The rows pair shortcuts with near
// misses: Ctrl+Shift+plus zooms but Shift+plus is typing, and Alt+Left goes back while
// Alt+Shift+Left and Ctrl+Left are not taken.
INSTANTIATE_TEST_SUITE_P(
    Desktop, WindowKeys,
    ::testing::Values(
        TKeyCase{"CtrlQ", 'q', Ctrl, false, EWindowKey::Close},
        TKeyCase{"CtrlQWithCapsLockAndNumLock", 'Q', Ctrl | CapsLock | NumLock, false, EWindowKey::Close},
        TKeyCase{"CtrlW", 'w', Ctrl, false, EWindowKey::Close},
        TKeyCase{"CtrlWInTheFindBar", 'w', Ctrl, true, EWindowKey::Close},
        TKeyCase{"PlainQIsTyping", 'q', 0, false, EWindowKey::None},
        TKeyCase{"ShiftQIsTyping", 'Q', Shift, false, EWindowKey::None},
        TKeyCase{"CtrlAltQIsNotOurs", 'q', Ctrl | Alt, false, EWindowKey::None},
        TKeyCase{"SuperQIsTheDesktops", 'q', Ctrl | Mod4, false, EWindowKey::None},
        TKeyCase{"F5", 0xffc2, 0, false, EWindowKey::Reload},
        TKeyCase{"F5WithNumLock", 0xffc2, NumLock, false, EWindowKey::Reload},
        TKeyCase{"CtrlR", 'r', Ctrl, false, EWindowKey::Reload},
        TKeyCase{"CtrlF5IsNotOurs", 0xffc2, Ctrl, false, EWindowKey::None},
        TKeyCase{"AltLeft", 0xff51, Alt, false, EWindowKey::Back},
        TKeyCase{"AltKeypadLeft", 0xff96, Alt, false, EWindowKey::Back},
        TKeyCase{"AltRight", 0xff53, Alt, false, EWindowKey::Forward},
        TKeyCase{"BrowserBackKey", 0x1008ff26, 0, false, EWindowKey::Back},
        TKeyCase{"LeftMovesTheCaret", 0xff51, 0, false, EWindowKey::None},
        TKeyCase{"CtrlLeftMovesByWord", 0xff51, Ctrl, false, EWindowKey::None},
        TKeyCase{"ShiftAltLeftIsNotOurs", 0xff51, Alt | Shift, false, EWindowKey::None},
        TKeyCase{"CtrlF", 'f', Ctrl, false, EWindowKey::Find},
        TKeyCase{"CtrlP", 'p', Ctrl, false, EWindowKey::Print},
        TKeyCase{"F11", 0xffc8, 0, false, EWindowKey::FullScreen},
        TKeyCase{"CtrlShiftPlus", '+', Ctrl | Shift, false, EWindowKey::ZoomIn},
        TKeyCase{"CtrlEqual", '=', Ctrl, false, EWindowKey::ZoomIn},
        TKeyCase{"CtrlKeypadPlus", 0xffab, Ctrl, false, EWindowKey::ZoomIn},
        TKeyCase{"CtrlMinus", '-', Ctrl, false, EWindowKey::ZoomOut},
        TKeyCase{"CtrlShiftUnderscore", '_', Ctrl | Shift, false, EWindowKey::ZoomOut},
        TKeyCase{"CtrlKeypadMinus", 0xffad, Ctrl, false, EWindowKey::ZoomOut},
        TKeyCase{"CtrlZero", '0', Ctrl, false, EWindowKey::ZoomReset},
        TKeyCase{"CtrlKeypadZero", 0xffb0, Ctrl, false, EWindowKey::ZoomReset},
        TKeyCase{"PlusIsTyping", '+', Shift, false, EWindowKey::None},
        TKeyCase{"EnterInTheFindBar", 0xff0d, 0, true, EWindowKey::FindNext},
        TKeyCase{"KeypadEnterInTheFindBar", 0xff8d, 0, true, EWindowKey::FindNext},
        TKeyCase{"ShiftEnterInTheFindBar", 0xff0d, Shift, true, EWindowKey::FindPrevious},
        TKeyCase{"EscapeInTheFindBar", 0xff1b, 0, true, EWindowKey::FindClose},
        TKeyCase{"CtrlEnterInTheFindBarIsNotOurs", 0xff0d, Ctrl, true, EWindowKey::None},
        TKeyCase{"EnterInThePageSendsItsForm", 0xff0d, 0, false, EWindowKey::None},
        TKeyCase{"EscapeInThePageIsThePages", 0xff1b, 0, false, EWindowKey::None}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TZoomCase {
  const char* Name;
  double From;
  int Direction;  // 0: the nearest step only
  double Expected;
  friend void PrintTo(const TZoomCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class ZoomLevels : public ::testing::TestWithParam<TZoomCase> {};

TEST_P(ZoomLevels, StepWithinTheLevelsAndTurnNonsenseIntoTheNormalSize) {
  const TZoomCase& Case = GetParam();
  // Direction 0 calls NearestZoom and any other value calls NextZoom. EXPECT_EQ compares doubles
  // exactly, so both functions must return the level constants themselves, not computed values.
  EXPECT_EQ(Case.Direction == 0 ? NearestZoom(Case.From) : NextZoom(Case.From, Case.Direction), Case.Expected);
}

// Traced rows: stepping up from 1.3 lands on 1.5, the next level above it, and 1.12 rounds to its
// nearest level 1.1. Finite out-of-range values clamp, with 1e300 giving 2.0 and 1e-9 giving 0.67,
// but zero, negatives, NaN and infinity give the normal 1.0.
INSTANTIATE_TEST_SUITE_P(
    Desktop, ZoomLevels,
    ::testing::Values(TZoomCase{"UpFromNormal", 1.0, 1, 1.1}, TZoomCase{"DownFromNormal", 1.0, -1, 0.9},
                      TZoomCase{"UpStopsAtTheLargest", 2.0, 1, 2.0}, TZoomCase{"DownStopsAtTheSmallest", 0.67, -1, 0.67},
                      TZoomCase{"UpFromBetweenSteps", 1.3, 1, 1.5}, TZoomCase{"NearestOfALevelBetween", 1.12, 0, 1.1},
                      TZoomCase{"HugeIsTheLargest", 1e300, 0, 2.0}, TZoomCase{"TinyIsTheSmallest", 1e-9, 0, 0.67},
                      TZoomCase{"ZeroIsNormal", 0.0, 0, 1.0}, TZoomCase{"NegativeIsNormal", -2.0, 0, 1.0},
                      TZoomCase{"NotANumberIsNormal", std::nan(""), 0, 1.0},
                      TZoomCase{"InfinityIsNormal", std::numeric_limits<double>::infinity(), 0, 1.0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TSizeCase {
  const char* Name;
  TWindowState Remembered;
  std::optional<TWindowSize> WorkArea;
  int Width;
  int Height;
  friend void PrintTo(const TSizeCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class WindowOpeningSize : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(WindowOpeningSize, IsTheRememberedOneWithinTheWorkAreaAndNeverBelowTheMinimum) {
  const TSizeCase& Case = GetParam();
  // The default size 1340x860 is passed in, not read from the remembered state, so first-run rows
  // expect it unless the work area is smaller.
  const TWindowSize Size = OpeningSize(Case.Remembered, {1340, 860}, Case.WorkArea);
  EXPECT_EQ(Size.Width, Case.Width);
  EXPECT_EQ(Size.Height, Case.Height);
}

// Traced rows: on a 1366x692 work area the default keeps its width and drops to 692 high. A
// remembered 20x10 is raised to the 480x360 minimum, but a 400x300 work area wins over that
// minimum. A width remembered without a height counts as nothing remembered, and with no work area
// a remembered 2500x1500 is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Desktop, WindowOpeningSize,
    ::testing::Values(
        TSizeCase{"FirstRun", {}, TWindowSize{1600, 1000}, 1340, 860},
        TSizeCase{"FirstRunOnASmallScreen", {}, TWindowSize{1366, 692}, 1340, 692},
        TSizeCase{"Remembered", {.Width = 900, .Height = 600}, TWindowSize{1600, 1000}, 900, 600},
        TSizeCase{"RememberedOnALargerScreenThanNow", {.Width = 3000, .Height = 2000}, TWindowSize{1600, 1000}, 1600,
                  1000},
        TSizeCase{"RememberedTooSmall", {.Width = 20, .Height = 10}, TWindowSize{1600, 1000}, 480, 360},
        TSizeCase{"AScreenSmallerThanTheMinimum", {.Width = 900, .Height = 600}, TWindowSize{400, 300}, 400, 300},
        TSizeCase{"OnlyOneSideRememberedIsNone", {.Width = 900}, TWindowSize{1600, 1000}, 1340, 860},
        TSizeCase{"NoWorkAreaKnown", {.Width = 2500, .Height = 1500}, std::nullopt, 2500, 1500}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace NVelmora::NTest
