/*
 * Checks how the mixer popup is placed beside the tray icon. place_mixer_on takes the icon
 * rectangle, the content height and a monitor, and returns a position and size in physical pixels
 * that stay inside the work area with a margin. monitor_for_icon picks the monitor that
 * place_mixer_on is then given, falling back to the primary. describe_placement writes the log
 * line for a placement, and the rounding helpers convert scaled values to whole pixels.
 */
#include "app/tray_windows/mixer_placement.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tunedock::app {
namespace {

using shell::Monitor;
using shell::Rect;
using shell::TrayRect;

// One placement: the inputs, then the expected physical x, y, width and height.
struct PlaceCase {
  const char* name;
  TrayRect icon;
  double content_height;
  Monitor monitor;
  std::int32_t x, y;
  std::uint32_t w, h;
};

// A 1920x1080 monitor whose work area leaves 48 px at the bottom for a taskbar, at scale 1.
const Monitor kFullHd{{0, 0, 1920, 1080}, {0, 0, 1920, 1032}, 1.0};

class PlaceMixer : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceMixer, PutsThePopupBesideTheIconInsideTheWorkArea) {
  const auto& c = GetParam();
  auto p = place_mixer_on(c.icon, c.content_height, c.monitor);
  EXPECT_EQ(p.px, c.x);
  EXPECT_EQ(p.py, c.y);
  EXPECT_EQ(p.pwidth, c.w);
  EXPECT_EQ(p.pheight, c.h);
}

// At scale 1 the width is 340 and the margin 12. For taskbar_bottom, centring on the icon gives x
// = 1812 - 170 = 1642, which would run past 1920 - 12, so x becomes 1920 - 12 - 340 = 1568, and y
// = 1032 - 12 - 300 = 720. For a side taskbar, y is centred on the icon: 512 - 150 = 362. At scale
// 2, width, margin and height double: x = 3012 - 340 = 2672 and y = 2064 - 24 - 200 = 1840. When
// the work area is narrower than the popup, the left margin wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceMixer,
    ::testing::Values(
        PlaceCase{"taskbar_bottom", {1800, 1040, 24, 24}, 300, kFullHd, 1568, 720, 340, 300},
        PlaceCase{"taskbar_right",
                  {1800, 500, 24, 24},
                  300,
                  {{0, 0, 1920, 1080}, {0, 0, 1800, 1080}, 1.0},
                  1448,
                  362,
                  340,
                  300},
        PlaceCase{"taskbar_left",
                  {10, 500, 24, 24},
                  300,
                  {{0, 0, 1920, 1080}, {60, 0, 1860, 1080}, 1.0},
                  72,
                  362,
                  340,
                  300},
        PlaceCase{"taskbar_top",
                  {1800, 10, 24, 24},
                  300,
                  {{0, 0, 1920, 1080}, {0, 48, 1920, 1032}, 1.0},
                  1568,
                  60,
                  340,
                  300},
        PlaceCase{"scale_one_and_a_half",
                  {2700, 1560, 36, 36},
                  400,
                  {{0, 0, 2880, 1620}, {0, 0, 2880, 1548}, 1.5},
                  2352,
                  930,
                  510,
                  600},
        PlaceCase{"content_taller_than_work_area",
                  {1800, 1040, 24, 24},
                  2000,
                  kFullHd,
                  1568,
                  12,
                  340,
                  1008},
        PlaceCase{"logical_icon_size_scaled",
                  {3000, 2100, 12, 12, true},
                  100,
                  {{0, 0, 3840, 2160}, {0, 0, 3840, 2064}, 2.0},
                  2672,
                  1840,
                  680,
                  200},
        PlaceCase{"work_area_narrower_than_popup_keeps_left_margin",
                  {150, 1010, 24, 24},
                  100,
                  {{0, 0, 300, 1080}, {0, 0, 300, 1000}, 1.0},
                  12,
                  888,
                  340,
                  100}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever height a page reports, the popup stays on the monitor: at least one pixel high
// and at most the work area less its margins, and the log line tells the height it got.
TEST(PlaceMixerHeight, KeepsAnyReportedHeightWithinWhatTheWindowCanTake) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct HeightCase {
    const char* name;
    double content_height;
    std::int32_t y;
    std::uint32_t h;
  };
  // The icon is on a bottom taskbar, so the popup's bottom edge sits 12 px above the work
  // area's (1032): y = 1032 - 12 - h. The tallest it may be is 1032 - 2 * 12.
  const HeightCase cases[] = {
      {"normal", 300, 720, 300},
      {"negative", -50, 1019, 1},
      {"hugely_negative", -1e308, 1019, 1},
      {"minus_infinity", -kInf, 1019, 1},
      {"zero", 0, 1019, 1},
      {"below_half_a_pixel", 0.4, 1019, 1},
      {"not_a_number", std::numeric_limits<double>::quiet_NaN(), 1019, 1},
      {"taller_than_the_work_area", 5000, 12, 1008},
      {"huge", 1e308, 12, 1008},
      {"infinity", kInf, 12, 1008},
  };
  // This is the taskbar_bottom icon, so x stays 1568 whatever height is reported.
  const TrayRect icon{1800, 1040, 24, 24};
  for (const auto& c : cases) {
    auto p = place_mixer_on(icon, c.content_height, kFullHd);
    EXPECT_EQ(p.py, c.y) << c.name;
    EXPECT_EQ(p.pheight, c.h) << c.name;
    EXPECT_EQ(p.px, 1568) << c.name;
    // The log line reports the popup after clamping, so a bad height shows up as the height
    // actually used.
    EXPECT_EQ(describe_placement(icon, p),
              fmt::format("place_mixer: icon (1800, 1040) 24x24, monitor (0, 0) 1920x1080 scale "
                          "1, popup at (1568, {}) 340x{}",
                          c.y, c.h))
        << c.name;
  }
  // A work area too short for the margins still gives the window its one pixel.
  auto tiny = place_mixer_on(icon, 300, {{0, 0, 1920, 1080}, {0, 1010, 1920, 20}, 1.0});
  // A work area 20 px high leaves nothing after two 12 px margins, yet the height still floors at
  // 1.
  EXPECT_EQ(tiny.pheight, 1u);
}

// chosen_left is the expected monitor's area.x, or nullopt when no monitor should be chosen.
struct MonitorCase {
  const char* name;
  TrayRect icon;
  std::optional<std::vector<Monitor>> monitors;
  std::optional<Monitor> primary;
  std::optional<double> chosen_left;  // nullopt: none
};

// Monitors to either side of the primary, one at negative coordinates and one taller.
const Monitor kLeftOfPrimary{{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}, 1.0};
const Monitor kRightOfPrimary{{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 1.0};

class MonitorForIcon : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(MonitorForIcon, PicksTheMonitorHoldingTheIconsCorner) {
  const auto& c = GetParam();
  auto m = monitor_for_icon(c.icon, c.monitors, c.primary);
  ASSERT_EQ(m.has_value(), c.chosen_left.has_value());
  if (m) {
    EXPECT_EQ(m->area.x, *c.chosen_left);
  }
}

// x = 1920 lies just past kFullHd's right edge, so a monitor's area includes its left edge but not
// its right. A failed monitor list or an icon on no monitor falls back to the primary, and without
// a primary nothing is placed.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorForIcon,
    ::testing::Values(
        MonitorCase{"right_edge_belongs_to_the_next_monitor",
                    {1920, 100, 24, 24},
                    std::vector{kFullHd, kRightOfPrimary},
                    kFullHd,
                    1920},
        MonitorCase{"negative_coordinates",
                    {-100, 1050, 24, 24},
                    std::vector{kFullHd, kLeftOfPrimary},
                    kFullHd,
                    -1920},
        MonitorCase{"outside_every_monitor_takes_primary",
                    {5000, 5000, 24, 24},
                    std::vector{kLeftOfPrimary, kFullHd},
                    kFullHd,
                    0},
        MonitorCase{"failed_list_takes_primary", {1920, 100, 24, 24}, std::nullopt, kFullHd, 0},
        MonitorCase{"no_primary_no_placement",
                    {5000, 5000, 24, 24},
                    std::vector{kFullHd},
                    std::nullopt,
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Halves round away from zero (0.5 gives 1, -0.5 gives -1), and 2.4999 gives 2. NaN gives 0, and
// out-of-range values saturate at the type's limits. Sizes never go below 0, so -0.5 and -1e20
// both give size 0.
TEST(PhysicalRounding, HalvesAwayFromZeroAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    double in;
    std::int32_t pos;
    std::uint32_t size;
  } cases[] = {
      {0.5, 1, 1},
      {-0.5, -1, 0},
      {2.4999, 2, 2},
      {nan, 0, 0},
      {1e20, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::uint32_t>::max()},
      {-1e20, std::numeric_limits<std::int32_t>::min(), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_physical_position(c.in), c.pos) << c.in;
    EXPECT_EQ(to_physical_size(c.in), c.size) << c.in;
  }
}

}  // namespace
}  // namespace tunedock::app
