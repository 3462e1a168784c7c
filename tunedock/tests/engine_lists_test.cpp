// The mixer's cards built by the engine against in-memory sessions, tabs, audio and
// shell: names and icons, artwork and its answers, browsers giving way to their tabs.

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "engine/media_lists.hpp"
#include "engine_fakes.hpp"
#include "velmora/base64.hpp"
#include "velmora/log.hpp"
#include "velmora/time.hpp"

namespace tunedock::engine::testing {
namespace {

using namespace std::chrono_literals;

// Bytes for thumbnails that carry no content type; the art served for them is still a PNG data
// URL, so the type is taken from the bytes.
const std::string kPng = "\x89PNG\r\n\x1a\n-one";

// The declared size equals the byte count. The tail makes each image distinct, which gives each a
// distinct art id.
platform::Thumbnail png(std::string tail = "") {
  std::string bytes = kPng + tail;
  return platform::Thumbnail{bytes.size(), bytes, std::nullopt};
}

// Calls list_sessions directly on an EngineRig, so each listing happens at an instant the test
// picks and no engine thread runs.
class ListSessionsTest : public ::testing::Test {
 protected:
  EngineRig rig;
  std::vector<NowPlayingSession> list(Instant at = EngineRig::t0) {
    return list_sessions(rig.e, at);
  }
};

// A name comes first from the audio session whose process file matches the id, with that file's
// display name and icon. Next comes the apps-folder entry for the id. Last, the name is cut from
// the id itself: "Mystery.Tool_q!Main" gives "Tool". The first id's apps-folder name is ignored
// because audio already named it.
TEST_F(ListSessionsTest, NamesFromAudioThenAppsFolderThenTheId) {
  rig.audio->set(
      {audio_session(1, "c:\\apps\\spotify.exe", 0.5f), audio_session(2, "system", 1.0f, 0.5f)});
  rig.desktop->name_file("c:\\apps\\spotify.exe", "Spotify Music");
  rig.desktop->icon_file("c:\\apps\\spotify.exe", solid_icon(1, 2, 3));
  rig.desktop->add_app("Spotify.exe", {"Not this one", std::nullopt});
  rig.desktop->add_app("Vendor.Player_abc!App", {"Player Deluxe", solid_icon(9, 9, 9)});
  rig.desktop->add_app("Bad.Name_x!App", {"Bad\xFF", std::nullopt});
  rig.sessions->set({session("Spotify.exe", true, 200, 10),
                     session("Vendor.Player_abc!App", false, 200, 0),
                     session("Mystery.Tool_q!Main", false, 0, 0),
                     session("Bad.Name_x!App", false, 0, 0), session("system", false, 0, 0)});
  const auto l = list();
  ASSERT_EQ(ids(l), (std::vector<std::string>{"Spotify.exe", "Vendor.Player_abc!App",
                                              "Mystery.Tool_q!Main", "Bad.Name_x!App", "system"}));
  EXPECT_EQ(l[0].app_name, "Spotify Music");
  ASSERT_TRUE(l[0].app_icon);
  EXPECT_TRUE(l[0].app_icon->starts_with("data:image/png;base64,"));
  EXPECT_EQ(l[1].app_name, "Player Deluxe");
  EXPECT_TRUE(l[1].app_icon && *l[1].app_icon != *l[0].app_icon);
  EXPECT_EQ(l[2].app_name, "Tool");
  EXPECT_FALSE(l[2].app_icon);
  EXPECT_EQ(l[3].app_name, "Name");    // a garbled name is no name
  EXPECT_EQ(l[4].app_name, "system");  // the system sounds entry names no media session
  EXPECT_FALSE(l[4].app_icon);
}

// Found names are cached. The second listing asks the apps folder only about the id it couldn't
// name, so lookups go from 2 to 3. The renamed entry doesn't replace the cached "Player Deluxe".
TEST_F(ListSessionsTest, FoundNamesAreKeptUnknownIdsAskedAgain) {
  rig.desktop->add_app("Vendor.Player_abc!App", {"Player Deluxe", std::nullopt});
  rig.sessions->set(
      {session("Vendor.Player_abc!App", false, 0, 0), session("Unknown.App_z!X", false, 0, 0)});
  (void)list();
  EXPECT_EQ(rig.desktop->apps_folder_lookups(), 2);
  rig.desktop->add_app("Vendor.Player_abc!App", {"Renamed", std::nullopt});
  const auto l = list();
  EXPECT_EQ(rig.desktop->apps_folder_lookups(), 3);
  EXPECT_EQ(l[0].app_name, "Player Deluxe");
  EXPECT_EQ(l[1].app_name, "App");
}

// With the audio listing failing, names fall back to the apps folder and the id ("A.Unknown_1!X"
// gives "Unknown"). Audio is listed once per listing, however many ids lack a name. While any id
// stays unnamed, each listing lists audio again; once every id has a cached name, none does.
TEST_F(ListSessionsTest, AudioListedOnceAListingAndFailingDevicesFallBack) {
  rig.desktop->add_app("Vendor.Player_abc!App", {"Player Deluxe", std::nullopt});
  rig.sessions->set({session("A.Unknown_1!X", false, 0, 0), session("B.Unknown_2!Y", false, 0, 0),
                     session("Vendor.Player_abc!App", false, 0, 0)});
  rig.audio->fail_list("Device not ready (0x88890001)");
  const auto l = list();
  EXPECT_EQ(rig.audio->list_calls(), 1);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].app_name, "Unknown");
  EXPECT_EQ(l[2].app_name, "Player Deluxe");
  (void)list();
  EXPECT_EQ(rig.audio->list_calls(), 2);  // the unknown ids are looked up again
  rig.sessions->set({session("Vendor.Player_abc!App", false, 0, 0)});
  (void)list();
  EXPECT_EQ(rig.audio->list_calls(), 2);  // a cached name needs no listing
}

// The fake's 600 s and 90 s reach the card as milliseconds, and the artist line holds the album
// title here. Capabilities follow the session's controls one by one, so can_seek stays false
// although a length is known. Radio.exe is passed as the current session and has no properties,
// giving empty texts and no timing, seeking or art. The listing itself leaves both jump lengths at
// zero.
TEST_F(ListSessionsTest, CardFieldsFromTheSession) {
  auto s = session("Player.exe", true, 600, 90, "");
  s.properties->album_title = "An Album";
  s.rate = 1.25;
  s.controls = {};
  s.controls.pause = true;
  s.controls.next = true;
  s.controls.playback_rate = true;
  auto no_length = session("Radio.exe", false, 0, 5);
  no_length.properties.reset();
  rig.sessions->set({s, no_length}, "Radio.exe");
  const auto l = list();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].title, "Player.exe song");
  EXPECT_EQ(l[0].artist, "An Album");
  EXPECT_TRUE(l[0].can_play_pause && l[0].can_next && l[0].can_set_rate);
  EXPECT_FALSE(l[0].can_prev || l[0].can_seek);
  EXPECT_EQ(l[0].position_ms, 90'000u);
  EXPECT_EQ(l[0].duration_ms, 600'000u);
  EXPECT_EQ(l[0].rate, 1.25);
  EXPECT_FALSE(l[0].is_current);
  EXPECT_EQ(l[1].title, "");
  EXPECT_EQ(l[1].artist, "");
  EXPECT_FALSE(l[1].position_ms || l[1].duration_ms || l[1].can_seek || l[1].art_id);
  EXPECT_TRUE(l[1].is_current);
  EXPECT_FALSE(l[1].idle_for);
  EXPECT_EQ(l[0].back_seconds + l[0].forward_seconds, 0u);
}

// At t0 there is no thumbnail yet. At +1 s the art id is a 16-character key served as a PNG data
// URL. At +3 s a changed thumbnail gets a new id while the old id is still served. By +4 s the key
// no longer re-reads the thumbnail, so the id stays and the read count doesn't move. A new title
// makes a new key that is read again.
TEST_F(ListSessionsTest, ArtworkFollowsAFreshTrackThenFreezes) {
  rig.sessions->set({session("Player.exe", true, 200, 0)});
  const auto first = list(EngineRig::t0)[0].art_id;
  EXPECT_FALSE(first);  // no thumbnail yet
  rig.sessions->set_thumbnail("Player.exe", png());
  const auto second = list(EngineRig::t0 + 1s)[0].art_id;
  ASSERT_TRUE(second);
  EXPECT_EQ(second->size(), 16u);
  EXPECT_EQ(art_for(rig.e, *second), "data:image/png;base64," + velmora::base64_encode(kPng));
  rig.sessions->set_thumbnail("Player.exe", png("-two"));
  const auto third = list(EngineRig::t0 + 3s)[0].art_id;
  ASSERT_TRUE(third);
  EXPECT_NE(*third, *second);
  EXPECT_TRUE(art_for(rig.e, *second));  // earlier images of a fresh key stay too
  const int reads = rig.sessions->thumbnail_reads();
  rig.sessions->set_thumbnail("Player.exe", png("-three"));
  EXPECT_EQ(list(EngineRig::t0 + 4s)[0].art_id, third);
  EXPECT_EQ(rig.sessions->thumbnail_reads(), reads);
  // A new title is a new key, read afresh.
  auto next = session("Player.exe", true, 200, 0);
  next.properties->title = "Next song";
  rig.sessions->set({next});
  EXPECT_NE(list(EngineRig::t0 + 5s)[0].art_id, third);
}

// The id depends on the image, so the two sessions with equal bytes share one. These all yield no
// art: an empty image, a declared size of 2,000,001 bytes, a declared size larger than the bytes
// given, and no thumbnail at all. An image with its own content type is served under that type.
TEST_F(ListSessionsTest, SameImageSameIdAndBadThumbnailsGiveNone) {
  std::vector<platform::SessionInfo> all;
  const std::pair<const char*, std::optional<platform::Thumbnail>> thumbs[] = {
      {"A.exe", png()},
      {"B.exe", png()},
      {"Empty.exe", platform::Thumbnail{0, "", std::string("image/png")}},
      {"Huge.exe", platform::Thumbnail{2'000'001, "", std::string("image/png")}},
      {"Cut.exe", platform::Thumbnail{100, kPng, std::nullopt}},
      {"Gif.exe", platform::Thumbnail{6, "GIF89a", std::string("image/gif")}},
      {"None.exe", std::nullopt},
  };
  for (const auto& [id, t] : thumbs) {
    all.push_back(session(id, false, 100, 0));
    all.back().properties->title = "same";
    if (t) rig.sessions->set_thumbnail(id, *t);
  }
  rig.sessions->set(all);
  const auto l = list();
  ASSERT_EQ(l.size(), 7u);
  EXPECT_TRUE(l[0].art_id);
  EXPECT_EQ(l[0].art_id, l[1].art_id);
  for (std::size_t i : {2u, 3u, 4u, 6u}) EXPECT_FALSE(l[i].art_id) << l[i].app_id;
  ASSERT_TRUE(l[5].art_id);
  EXPECT_EQ(art_for(rig.e, *l[5].art_id), "data:image/gif;base64,R0lGODlh");
}

// A call that hangs, bounded by the rig's 50 ms platform limit, leaves the card without art, and
// so does a call that fails. Swapping in another fake keeps the engine's art state, so a read that
// works at +2 s gives art: a fresh key is tried again after a failure.
TEST_F(ListSessionsTest, FailingOrSilentThumbnailsGiveNoneAndAreTriedAgainWhileFresh) {
  rig.sessions->set({session("Player.exe", true, 200, 0)});
  rig.sessions->set_thumbnail("Player.exe", png());
  rig.sessions->hang("thumbnail");
  EXPECT_FALSE(list(EngineRig::t0)[0].art_id);
  auto fresh = std::make_shared<FakeSessions>();
  fresh->set({session("Player.exe", true, 200, 0)});
  fresh->fail("thumbnail", velmora::PlatformError{0x80004005u, "Unspecified"});
  rig.e.ports.sessions = fresh;
  EXPECT_FALSE(list(EngineRig::t0 + 1s)[0].art_id);
  fresh = std::make_shared<FakeSessions>();
  fresh->set({session("Player.exe", true, 200, 0)});
  fresh->set_thumbnail("Player.exe", png());
  rig.e.ports.sessions = fresh;
  EXPECT_TRUE(list(EngineRig::t0 + 2s)[0].art_id);
}

// Sixty-four keys fill the store, and the 65th key at +10 s resets it, yet every art id already
// handed out still resolves. An id with the "url:" prefix resolves to the address after it, and a
// well-formed id that was never issued resolves to nothing.
TEST_F(ListSessionsTest, ArtHandedOutSurvivesTheResetOfA65thKey) {
  std::vector<platform::SessionInfo> many;
  for (int i = 0; i < 64; ++i) {
    const std::string id = "App" + std::to_string(i) + ".exe";
    many.push_back(session(id, false, 100, 0));
    rig.sessions->set_thumbnail(id, png(std::to_string(i)));
  }
  rig.sessions->set(many);
  const auto before = list(EngineRig::t0);
  ASSERT_TRUE(before[0].art_id && before[63].art_id);
  rig.sessions->set({session("New.exe", true, 100, 0)});
  rig.sessions->set_thumbnail("New.exe", png("new"));
  const auto after = list(EngineRig::t0 + 10s);
  ASSERT_TRUE(after[0].art_id);
  for (const auto& s : before) EXPECT_TRUE(art_for(rig.e, *s.art_id)) << s.app_id;
  EXPECT_TRUE(art_for(rig.e, *after[0].art_id));
  EXPECT_EQ(art_for(rig.e, "url:https://x.example/a.png"), "https://x.example/a.png");
  EXPECT_EQ(art_for(rig.e, "0123456789abcdef"), std::nullopt);

  // Two listings later the 64 sessions are gone, and with them their keys and images.
  rig.sessions->set({session("Newer.exe", true, 100, 0)});
  rig.sessions->set_thumbnail("Newer.exe", png("newer"));
  (void)list(EngineRig::t0 + 20s);
  // The two keys left belong to New.exe and Newer.exe, so the image of the previous listing's new
  // session is still served.
  EXPECT_EQ(rig.e.art.key_count(), 2u);
  EXPECT_FALSE(art_for(rig.e, *before[5].art_id));
  EXPECT_TRUE(art_for(rig.e, *after[0].art_id));
}

// More sessions with artwork than the store's reset size: every thumbnail is read once,
// not again at every listing.
TEST_F(ListSessionsTest, ManySessionsWithArtworkAreReadOnce) {
  std::vector<platform::SessionInfo> many;
  for (int i = 0; i < 200; ++i) {
    const std::string id = "App" + std::to_string(i) + ".exe";
    many.push_back(session(id, false, 100, 0));
    rig.sessions->set_thumbnail(id, png(std::to_string(i)));
  }
  rig.sessions->set(many);
  const auto first = list(EngineRig::t0);
  const int reads = rig.sessions->thumbnail_reads();
  EXPECT_EQ(reads, 200);
  // Listings 10, 20 and 30 s later must return the same id for every card without a single new
  // thumbnail read.
  for (int k = 1; k <= 3; ++k) {
    const auto again = list(EngineRig::t0 + k * 10s);
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].art_id, first[i].art_id);
  }
  EXPECT_EQ(rig.sessions->thumbnail_reads(), reads);
  EXPECT_EQ(rig.e.art.key_count(), 200u);
}

// A tab at 1 s of 60 s whose last_played_at is given in Unix milliseconds.
TabTarget listed_tab(const std::string& id, bool playing, std::optional<std::int64_t> last_played) {
  auto t = tab(id, playing, 1000, 60'000);
  t.tab.last_played_at = last_played;
  return t;
}

// While a browser's tabs are listed, that browser's own session is left out. Each tab takes its
// name and icon from the audio session whose process matches the prefix before "!". A paused tab
// with no last-played time is dropped (tab2). A paused one with a time is kept, with idle_for of
// at least that age (tab3). A prefix with no audio session gives the capitalized prefix and no
// icon (tab4). An empty prefix gives "Browser" (tab5).
TEST_F(ListSessionsTest, BrowserSessionGivesWayAndLendsItsNameToItsTabs) {
  rig.audio->set({audio_session(1, "c:\\chrome\\chrome.exe", 0.8f, 0.3f),
                  audio_session(2, "c:\\ff\\firefox.exe", 0.8f)});
  rig.desktop->name_file("c:\\chrome\\chrome.exe", "Google Chrome");
  rig.desktop->icon_file("c:\\chrome\\chrome.exe", solid_icon(0, 0, 255));
  rig.desktop->name_file("c:\\ff\\firefox.exe", "Firefox Browser");
  rig.sessions->set({session("Chrome", true, 100, 0), session("Spotify.exe", false, 100, 0)});
  const auto now = static_cast<std::int64_t>(velmora::unix_now_ms());
  rig.tabs->set({listed_tab("chrome!tab1", true, std::nullopt),
                 listed_tab("chrome!tab2", false, std::nullopt),
                 listed_tab("firefox!tab3", false, now - 60'000),
                 listed_tab("opera!tab4", false, now), listed_tab("!tab5", true, std::nullopt)});
  const auto l = list();
  ASSERT_EQ(ids(l), (std::vector<std::string>{"Spotify.exe", "chrome!tab1", "firefox!tab3",
                                              "opera!tab4", "!tab5"}));
  EXPECT_EQ(l[1].app_name, "Google Chrome");
  EXPECT_TRUE(l[1].app_icon);
  EXPECT_EQ(l[2].app_name, "Firefox Browser");
  EXPECT_GE(*l[2].idle_for, 60s);
  EXPECT_EQ(l[3].app_name, "Opera");
  EXPECT_FALSE(l[3].app_icon);
  EXPECT_EQ(l[4].app_name, "Browser");
  EXPECT_EQ(l[1].artist, "Channel");

  // With no tabs listed, the browser's own session appears again, in the session order.
  rig.tabs->set({});
  EXPECT_EQ(ids(list()), (std::vector<std::string>{"Chrome", "Spotify.exe"}));
}

// The mixer lists every second: a listing that keeps failing is reported once, and again
// only after a listing has worked in between.
TEST_F(ListSessionsTest, AFailingListingIsLoggedOnceUntilItWorksAgain) {
  // Logging goes into a string with the bare message pattern, so count() can find the exact line
  // and count its repeats.
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%v");
  velmora::log::install({sink}, spdlog::level::info);
  const std::string line = "media sessions not listed: Broken. (0x80004005)\n";
  auto count = [&] {
    std::size_t n = 0;
    for (auto at = out.str().find(line); at != std::string::npos; at = out.str().find(line, at + 1))
      ++n;
    return n;
  };
  // Five failing listings return empty lists and log once. One listing that works resets this, so
  // the next run of failures logs a second time.
  rig.sessions->set({session("Player.exe", true, 10, 0)});
  rig.sessions->fail("list", velmora::PlatformError{0x80004005, "Broken."});
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(list().empty());
  EXPECT_EQ(count(), 1u) << out.str();
  rig.sessions->heal("list");
  EXPECT_EQ(list().size(), 1u);
  rig.sessions->fail("list", velmora::PlatformError{0x80004005, "Broken."});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(list().empty());
  velmora::log::uninstall();
  EXPECT_EQ(count(), 2u) << out.str();
}

// Through the engine thread, the tab's artwork URL becomes the id "url:" plus the URL and resolves
// to the URL itself. The session's thumbnail resolves to a PNG data URL, and an id never issued
// resolves to nothing.
TEST(EngineArtRequests, ListAndArtThroughTheEngineChannel) {
  EngineHarness h;
  h.sessions->set({session("Player.exe", true, 200, 0)});
  h.sessions->set_thumbnail("Player.exe", png());
  auto t = tab("chrome!tab1", true, 0, std::nullopt);
  t.tab.artwork_url = "https://img.example/cover.jpg";
  h.tabs->set({t});
  const auto l = h.now_playing();
  ASSERT_EQ(l.size(), 2u);
  ASSERT_TRUE(l[0].art_id && l[1].art_id);
  const auto ids_ = std::set<std::string>{*l[0].art_id, *l[1].art_id};
  EXPECT_TRUE(ids_.contains("url:https://img.example/cover.jpg"));
  for (const auto& s : l) {
    const auto art = h.art(*s.art_id);
    ASSERT_TRUE(art) << *s.art_id;
    EXPECT_TRUE(*art == "https://img.example/cover.jpg" ||
                art->starts_with("data:image/png;base64,"));
  }
  EXPECT_EQ(h.art("ffffffffffffffff"), std::nullopt);
}

}  // namespace
}  // namespace tunedock::engine::testing
