// Matching ids to names, rules and tab ids.

#include <gtest/gtest.h>

#include "engine/app_windows.hpp"
#include "engine/rules.hpp"
#include "engine/tab_source.hpp"
#include "velmora/app_names.hpp"

namespace tunedock::engine {
namespace {

// Each row is checked twice: once through id_matches_name and once through a NameIndex holding
// "other" at position 0 and the row's name at position 1. "other" matches none of these ids, so a
// match must report exactly {1} and a miss an empty list. The rows show that matching ignores case
// and that a name must equal a whole piece of the id split at dots, underscores, bangs or
// backslashes. "play" does not match "Player", and an empty name never matches.
TEST(IdMatchesName, Table) {
  // Names of 63 bytes and more share one length bit in the index: still compared whole.
  const std::string long_piece(70, 'x');
  // The 70-byte piece sits between "Vendor." and "!App". It matches a name of all 70 x's but not
  // one of 64, even though both lengths share the index's length bit.
  const std::string long_id = "Vendor." + long_piece + "!App";
  struct Case {
    std::string id;
    std::string name;
    bool match;
  } cases[] = {
      {long_id, long_piece, true},
      {long_id, std::string(64, 'x'), false},
      {"Spotify.exe", "spotify", true},
      {"MSEdge", "msedge", true},
      {"Vendor.Player_abc123!App", "vendor", true},
      {"Vendor.Player_abc123!App", "player", true},
      {"Vendor.Player_abc123!App", "abc123", true},
      {"Vendor.Player_abc123!App", "app", true},
      {"Vendor.Player_abc123!App", "play", false},
      {"C:\\Apps\\Foo.exe", "foo", true},
      {"ÉCOUTE.exe", "écoute", true},
      {"", "", false},
      {"Spotify.exe", "", false},
      {"chrome", "CHROME", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velmora::id_matches_name(c.id, c.name), c.match) << c.id << " / " << c.name;
    // The index of many names gives the same answer for each of them.
    const velmora::NameIndex index({"other", c.name});
    EXPECT_EQ(index.matches(c.id),
              c.match ? std::vector<std::size_t>{1} : std::vector<std::size_t>{})
        << c.id << " / " << c.name;
  }
}

// The rows show that a trailing ".exe" in any case is dropped once. The last dot-separated piece
// is then kept, cut at its underscore, so "Vendor.Player_abc123!App" gives "Player".
// "player.exe.exe" keeps "exe", while "vlc" and "odd." come back unchanged.
TEST(FriendlyAppName, Table) {
  struct Case {
    const char* id;
    const char* name;
  } cases[] = {
      {"Vendor.Player_abc123!App", "Player"},
      {"Spotify.exe", "Spotify"},
      {"vlc", "vlc"},
      {"odd.", "odd."},
      {"Some.App.exe", "App"},
      {"Spotify.EXE", "Spotify"},
      {"Vendor.Player.Exe", "Player"},
      {"player.exe.exe", "exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(velmora::friendly_app_name(c.id), c.name) << c.id;
}

// Lowering covers non-ASCII letters and leaves "ß" as it is, and a string of only white space
// trims to empty.
TEST(UnicodeText, LowerAndTrim) {
  EXPECT_EQ(velmora::unicode_lower("SpOtIfY"), "spotify");
  EXPECT_EQ(velmora::unicode_lower("ÄÖÜ Straße"), "äöü straße");
  EXPECT_EQ(velmora::trim_white_space("  spot\t"), "spot");
  EXPECT_EQ(velmora::trim_white_space("\u00a0\u2003spot\u3000"), "spot");  // Unicode spaces
  EXPECT_EQ(velmora::trim_white_space(" \n "), "");
}

// App ids fold only ASCII case, so "ÉA" misses "éa", and two empty ids do not match. A process
// matches when the lower-cased stem of the window's image path equals the stem of the given name.
// A window with no image path never matches.
TEST(WindowTests, AppIdIgnoresAsciiCaseOnlyAndProcessUsesExeStem) {
  WindowInfo w;
  w.app_user_model_id = "Vendor.Player_abc!App";
  EXPECT_TRUE(window_app_id_matches(w, "vendor.player_ABC!app"));
  w.app_user_model_id = "ÉA";
  EXPECT_FALSE(window_app_id_matches(w, "éa"));
  w.app_user_model_id = "";
  EXPECT_FALSE(window_app_id_matches(w, ""));

  w.process_image_path = "C:\\Program Files\\Spotify\\Spotify.EXE";
  EXPECT_EQ(velmora::exe_stem(*w.process_image_path), "spotify");
  EXPECT_TRUE(window_process_matches(w, "Spotify.exe"));
  EXPECT_FALSE(window_process_matches(w, "vlc"));
  w.process_image_path.reset();
  EXPECT_FALSE(window_process_matches(w, "Spotify.exe"));
}

TEST(PickFocusWindow, SkipsIneligibleAndPrefersAppIdOverProcess) {
  // Builds a window that passes every eligibility check: visible, titled, unowned, not a tool
  // window and not of this process.
  auto win = [](std::uint64_t h, const char* aumid, const char* path) {
    WindowInfo w;
    w.handle = h;
    w.visible = true;
    w.title_length = 5;
    if (aumid) w.app_user_model_id = aumid;
    if (path) w.process_image_path = path;
    return w;
  };
  std::vector<WindowInfo> ws = {win(1, nullptr, "/opt/vlc/vlc.exe"), win(2, "vlc", nullptr)};
  EXPECT_EQ(pick_focus_window(ws, "vlc"), 1u);

  WindowInfo tool = win(3, "vlc", nullptr), untitled = win(4, "vlc", nullptr),
             owned = win(5, "vlc", nullptr), hidden = win(6, "vlc", nullptr),
             mine = win(7, "vlc", nullptr);
  // Each of the five windows matches "vlc" by its app id but fails exactly one eligibility check,
  // so nothing may be picked.
  tool.tool_window = true;
  untitled.title_length = 0;
  owned.has_owner = true;
  hidden.visible = false;
  mine.own_process = true;
  EXPECT_EQ(pick_focus_window({tool, untitled, owned, hidden, mine}, "vlc"), std::nullopt);
}

// A rule matches when its trimmed name appears anywhere in the id, ignoring case, and the first
// such rule wins. Its missing seconds fall back to the settings' 15 back and 30 forward. For
// "Spotify.exe", "spot" gives {15, 45, true}, the last field being true for Track. "PODCAST"
// matches "my.podcasts!App" and gives {0, 30, false} for Seek.
TEST(RuleFor, FirstTrimmedCaseInsensitiveMatchWins) {
  settings::Settings s;
  s.back_seconds = 15;
  s.forward_seconds = 30;
  s.rules = {
      {"   ", settings::RuleMode::Track, 1, 1},                  // blank: never matches
      {"  spot ", settings::RuleMode::Track, std::nullopt, 45},  // trimmed, own forward seconds
      {"spotify", settings::RuleMode::Seek, 5, 5},               // also matches, but later
      {"PODCAST", settings::RuleMode::Seek, 0, std::nullopt},
  };
  struct Case {
    const char* id;
    RuleSeconds want;
  } cases[] = {
      {"Spotify.exe", {15, 45, true}},
      {"my.podcasts!App", {0, 30, false}},
      {"vlc", {15, 30, false}},
      {"", {15, 30, false}},
  };
  const settings::LiveSettings live(s);
  for (const auto& c : cases) EXPECT_EQ(rule_for(live, c.id), c.want) << c.id;
}

// The id splits at its last "!tab", so "a!tabb!tab7" keeps "a!tabb". The rest must be an optional
// sign followed only by digits that fit a signed 64-bit number. An empty app part is accepted.
TEST(TabTargetIds, ParseTable) {
  using P = std::optional<std::pair<std::string, std::int64_t>>;
  struct Case {
    std::string id;
    P want;
  } cases[] = {
      {"Chrome!tab42", P{{"Chrome", 42}}},
      {"a!tabb!tab7", P{{"a!tabb", 7}}},
      {"!tab-3", P{{"", -3}}},
      {"Chrome!tab+5", P{{"Chrome", 5}}},
      {"x!tab-9223372036854775808", P{{"x", INT64_MIN}}},
      {"Chrome!tab", std::nullopt},
      {"Chrome!tab-", std::nullopt},
      {"Chrome!tab4x", std::nullopt},
      {"Chrome!tab 4", std::nullopt},
      {"Spotify.exe", std::nullopt},
      {"Chrome!tab9223372036854775808", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_tab_target_id(c.id), c.want) << c.id;
  // Only "edge" in lower case becomes "msedge", other names are kept as given, and an empty name
  // becomes "browser".
  EXPECT_EQ(tab_target_id("edge", 1), "msedge!tab1");
  EXPECT_EQ(tab_target_id("Edge", 1), "Edge!tab1");
  EXPECT_EQ(tab_target_id("", -2), "browser!tab-2");
}

}  // namespace
}  // namespace tunedock::engine
