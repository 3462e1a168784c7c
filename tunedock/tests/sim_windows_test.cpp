// The simulated windows, processes, programs and Apps folder against the desktop
// facility's contract.

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/sim/sim_icons.hpp"
#include "platform/sim/sim_platform.hpp"

namespace tunedock::platform::sim {
namespace {

// Window 10 belongs to process 100 and carries an app id. Window 11 is hidden, owned and a tool
// window. Window 12's pid "self" stands for this test process. Program names are trimmed, so a
// blank name counts as none. An icon is either one colour with optional alpha or a pattern of
// colours.
const char* kDesk = R"({"desktop":{
  "windows":[
    {"id":10,"title":"Player","pid":100,"appId":"Vendor.Player!App","minimized":true},
    {"id":11,"title":"","pid":100,"visible":false,"owner":true,"toolWindow":true},
    {"id":12,"title":"Settings","pid":"self"}
  ],
  "foreground":12,
  "processes":{"100":"C:\\Apps\\Player.exe"},
  "programs":{"C:\\Apps\\Player.exe":{"name":"  Player  ","icon":"#FF000080"},
              "C:\\Apps\\Blank.exe":{"name":"   "}},
  "apps":{"Vendor.Player!App":{"name":"Player","icon":{"pattern":[["#000000","#FFFFFF"]]}}}
}})";

// Every test starts from kDesk.
struct DesktopFixture : ::testing::Test {
  SimPlatform p;
  // Bound after p, which owns the desktop.
  Desktop& d = *p.desktop();
  void SetUp() override { ASSERT_TRUE(p.desk().set(Json::parse(kDesk))); }
  // The desk's record of calls, read fresh on each use.
  Json calls() { return p.desk().get()["record"]["calls"]; }
};

TEST_F(DesktopFixture, WindowsAndProcessesReadAsListed) {
  const auto ws = d.top_level_windows();
  ASSERT_EQ(ws.size(), 3u);
  // With no flags given, a window is visible, unowned and not a tool window.
  EXPECT_TRUE(ws[0].visible);
  EXPECT_FALSE(ws[0].has_owner || ws[0].tool_window);
  EXPECT_TRUE(ws[1].has_owner && ws[1].tool_window && !ws[1].visible);
  // "self" resolves to current_process_id, which is the real getpid() of this test.
  EXPECT_EQ(ws[2].process_id, d.current_process_id());
  EXPECT_EQ(d.current_process_id(), static_cast<std::uint32_t>(getpid()));

  EXPECT_EQ(d.foreground_window(), 12u);
  EXPECT_EQ(d.window_app_id(10), "Vendor.Player!App");
  // Window 11 exists but has no app id, so the result is empty, as for a window that does not
  // exist.
  EXPECT_FALSE(d.window_app_id(11));  // none set
  EXPECT_FALSE(d.window_app_id(99));  // no such window
  EXPECT_EQ(d.window_process_id(10), 100u);
  EXPECT_FALSE(d.window_process_id(99));
  EXPECT_EQ(d.process_image_path(100), "C:\\Apps\\Player.exe");
  EXPECT_FALSE(d.process_image_path(101));
  auto exe = d.current_executable();
  ASSERT_TRUE(exe);
  // Compared by file identity with /proc/self/exe: the current executable is this test binary.
  EXPECT_TRUE(std::filesystem::equivalent(*exe, "/proc/self/exe"));
  // The process list of kDesk doesn't include this process, yet its image path is the real
  // executable.
  EXPECT_EQ(d.process_image_path(d.current_process_id()), exe->string());
  EXPECT_TRUE(d.is_minimized(10));
  EXPECT_FALSE(d.is_minimized(12));
}

TEST_F(DesktopFixture, NamesAndIconsAreTrimmedExpandedAndMatchedWithoutCase) {
  // The path matches without case, and "  Player  " comes back trimmed.
  EXPECT_EQ(d.file_display_name("c:\\apps\\PLAYER.exe"), "Player");
  // A blank name counts as no name.
  EXPECT_FALSE(d.file_display_name("C:\\Apps\\Blank.exe"));
  EXPECT_FALSE(d.file_display_name("C:\\Apps\\Other.exe"));

  // "#FF000080" fills every pixel with red 255, green 0, blue 0 and alpha 128.
  auto icon = d.file_icon("C:\\Apps\\Player.exe");
  ASSERT_TRUE(icon);
  // Four bytes per pixel, in RGBA order.
  for (std::size_t i = 0; i < icon->size(); i += 4)
    ASSERT_EQ(std::vector<int>({(*icon)[i], (*icon)[i + 1], (*icon)[i + 2], (*icon)[i + 3]}),
              std::vector<int>({255, 0, 0, 128}));
  EXPECT_FALSE(d.file_icon("C:\\Apps\\Blank.exe"));

  auto item = d.apps_folder_item("Vendor.Player!App");
  ASSERT_TRUE(item && item->icon);
  EXPECT_EQ(item->display_name, "Player");
  // A two-cell pattern: the left half black, the right half white, on every row.
  const auto& px = *item->icon;
  // The icon is 48×48. With two cells, each column is 24 pixels wide, so x 23 is black and x 24 is
  // white. Index (y×48+x)×4 is a pixel's red byte.
  for (std::size_t y : {0u, 47u})
    for (std::size_t x : {0u, 23u, 24u, 47u})
      EXPECT_EQ(px[(y * 48 + x) * 4], x < 24 ? 0 : 255) << x << "," << y;
  // A #RRGGBB colour gets alpha 255.
  EXPECT_EQ(px[3], 255);
  EXPECT_FALSE(d.apps_folder_item("Vendor.Other!App"));
}

TEST_F(DesktopFixture, ActivationAndForegroundChangesAreMadeAndRecorded) {
  // nullopt means success; an error is returned otherwise.
  ASSERT_EQ(d.activate_application("Vendor.Player!App"), std::nullopt);
  // Activating the app brings its window 10 to the front and restores it from minimized.
  EXPECT_EQ(d.foreground_window(), 10u);
  EXPECT_FALSE(d.is_minimized(10));
  // The record names the window that activation chose.
  EXPECT_EQ(calls().back(), Json::parse(R"({"observe":"call","call":"activate_application",
      "appId":"Vendor.Player!App","window":10})"));

  EXPECT_TRUE(d.set_foreground_window(12));
  EXPECT_EQ(d.foreground_window(), 12u);
  EXPECT_EQ(calls().back()["window"], 12);
  // An unknown window is refused.
  EXPECT_FALSE(d.set_foreground_window(99));

  // Replaces the window list, so only window 5 exists.
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"desktop":{"windows":[{"id":5,"minimized":true}]}})")));
  // restore_window returns nothing, so its effect is checked through is_minimized.
  d.restore_window(5);
  EXPECT_FALSE(d.is_minimized(5));
  EXPECT_EQ(calls().back()["call"], "restore_window");

  // An unknown app id gives an error with code and message.
  auto unknown = d.activate_application("Nobody.Knows!App");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->code, 0x80070002u);
  EXPECT_EQ(unknown->message, "The system cannot find the file specified.");
}

TEST_F(DesktopFixture, SwitchedCallsFailAndChangeNothing) {
  ASSERT_TRUE(p.desk().set(Json::parse(
      R"({"failures":{"activate_application":{"code":"0x80270254","message":"Not now."},
                      "set_foreground_window":{"code":5},"restore_window":{"code":5}}})")));
  // An engaged result here is the error.
  auto st = d.activate_application("Vendor.Player!App");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->text(), "Not now. (0x80270254)");
  EXPECT_FALSE(d.set_foreground_window(10));
  d.restore_window(10);
  // None of the switched calls moved the foreground, restored a window or added a record.
  EXPECT_EQ(d.foreground_window(), 12u);
  EXPECT_TRUE(d.is_minimized(10));
  EXPECT_TRUE(calls().empty());
}

TEST(SimIcons, PatternsStretchOverEqualSharesOfTheIcon) {
  // Three columns of 16 pixels each; alpha defaults to opaque, and may be given.
  const Json three = Json::parse(R"({"pattern":[["#010203","#0A0B0C80","#FFFFFF"]]})");
  ASSERT_TRUE(check_icon(three));
  // Expanded to 48×48 RGBA pixels. Three colours split the 48 columns into 16 each, so x 15 is
  // still the first colour, x 16 the second and x 32 the third.
  const IconPixels px = expand_icon(three);
  struct Case {
    std::size_t x, y;
    std::array<int, 4> rgba;
  } cases[] = {
      {0, 0, {1, 2, 3, 255}},      {15, 47, {1, 2, 3, 255}},      {16, 0, {10, 11, 12, 128}},
      {31, 20, {10, 11, 12, 128}}, {32, 0, {255, 255, 255, 255}}, {47, 47, {255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    const std::size_t at = (c.y * 48 + c.x) * 4;
    EXPECT_EQ((std::array<int, 4>{px[at], px[at + 1], px[at + 2], px[at + 3]}), c.rgba)
        << c.x << "," << c.y;
  }
  // Forty-nine rows can't share 48 pixel rows equally, so the icon is refused.
  Json too_tall = Json{{"pattern", Json::array()}};
  for (int i = 0; i < 49; ++i) too_tall["pattern"].push_back(Json::array({"#000000"}));
  EXPECT_FALSE(check_icon(too_tall));
  // Five hex digits is not a colour.
  EXPECT_FALSE(check_icon(Json("#12345")));
  // An empty row is refused.
  EXPECT_FALSE(check_icon(Json::parse(R"({"pattern":[[]]})")));
}

TEST(SimDesktopSection, RefusesBadWindowsAndRoundTripsGoodOnes) {
  // Each pair is a bad desktop section and a fragment of its error. A foreground must name a
  // listed window, and pattern rows must be equally long.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"windows":[{"title":"x"}]})", "`windows`[0]: `id` must be a positive integer"},
      {R"({"windows":[{"id":1},{"id":1}]})", "window 1 is listed twice"},
      {R"({"windows":[{"id":1,"pid":-3}]})", "`pid` must be a process id or \"self\""},
      {R"({"windows":[{"id":1}],"foreground":2})", "`foreground` must be the id of a listed"},
      {R"({"processes":{"abc":"x.exe"}})", "`abc` is not a process id"},
      {R"({"programs":{"x.exe":{"icon":"red"}}})", "an icon colour is"},
      {R"({"programs":{"x.exe":{"icon":{"pattern":[["#000000"],["#000000","#000000"]]}}}})",
       "equally long"},
      {R"({"apps":{"a":{"label":"A"}}})", "unknown field `label`"},
  };
  SimPlatform p;
  for (const auto& [text, part] : bad) {
    SCOPED_TRACE(text);
    // Each case sets only the desktop section; the set must be refused.
    auto st = p.desk().set(Json{{"desktop", Json::parse(text)}});
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(part), std::string::npos) << st.error();
  }
  // Round trip: what get() reports after kDesk is accepted by set() and reads back unchanged.
  ASSERT_TRUE(p.desk().set(Json::parse(kDesk)));
  const Json got = p.desk().get()["desktop"];
  ASSERT_TRUE(p.desk().set(Json{{"desktop", got}}));
  EXPECT_EQ(p.desk().get()["desktop"], got);
}

}  // namespace
}  // namespace tunedock::platform::sim
