// tunedock.exe's media keys end to end under Wine: a key another process sends reaches the
// program's hook, its engine lists the stand-in server's sessions through the real WinRT
// calls and seeks, skips or plays/pauses the session that matters, and the stand-in
// records each call it receives. The stand-in shares the program's declarations, so this
// shows the calls and their order, not that the declarations match Windows' own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "tunedock_wine.hpp"

namespace tunedock::testing::wine {
namespace {

using json = nlohmann::ordered_json;
using velmora::testing::Child;

constexpr int kPrev = 0xB1;
constexpr int kPlayPause = 0xB3;
constexpr const char* kEngine = "[INFO][tunedock_lib::engine] ";

// A playing song of 3 minutes at 1:00.
json song(const std::string& app) {
  return {{"app", app},          {"title", "Harbour Lights"}, {"artist", "The Tides"},
          {"status", "playing"}, {"positionMs", 60000},       {"durationMs", 180000},
          {"rate", 1.0}};
}

class WineMediaTest : public WineTunedockTest {
 protected:
  // Writes the scenario both stand-ins read and registers the media stand-in.
  void scenario(const json& media) {
    register_standin_manager();
    velmora::testing::write_text(scenario_file(), json{{"media", media}}.dump());
  }
  std::filesystem::path scenario_file() const { return scratch / "scenario.json"; }
  std::map<std::string, std::string> scenario_env() const {
    return {{"VELMORA_STANDIN_SCENARIO", windows_path(scenario_file())}};
  }

  // Another run in the same test: no log lines or recorded calls of the one before.
  void fresh_run() {
    std::filesystem::remove_all(local());
    std::filesystem::remove(scratch / "scenario.json.media.jsonl");
  }

  // Settings the program reads at its start.
  void settings(const json& s) {
    std::filesystem::create_directories(roaming());
    velmora::testing::write_text(roaming() / "settings.json", s.dump());
  }

  // The keyboard, then tunedock.exe with the scenario, its engine and hook running.
  Child& start_with_keyboard() {
    keyboard_ = std::make_unique<Child>(
        setup.wine, std::vector<std::string>{(setup.programs / "key_sender.exe").string()});
    EXPECT_TRUE(keyboard_->wait_out(
        [](const std::string& o) { return o.find("ready\n") != std::string::npos; }, kStart))
        << keyboard_->err();
    auto& app = start({}, scenario_env());
    wait_started(app);
    EXPECT_EQ(app.out().find("media keys not intercepted"), std::string::npos) << app.out();
    return app;
  }
  void keys(const std::string& line) { keyboard_->write_stdin(line + "\n"); }
  void tap(int vk) { keys("press " + std::to_string(vk)); }
  void hold(int vk) { keys("hold " + std::to_string(vk) + " 1000"); }

  // The engine's log line for `app` and `summary`.
  bool wait_action(const std::string& app, const std::string& summary) {
    return wait_log(kEngine + app + ": " + summary);
  }

  // Every call the stand-in recorded, in order.
  std::vector<json> calls() const {
    std::vector<json> out;
    std::istringstream in(velmora::testing::read_text(scratch / "scenario.json.media.jsonl"));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(json::parse(line));
    return out;
  }
  // The recorded calls of one name (with their arguments).
  std::vector<json> calls_of(const std::string& name) const {
    std::vector<json> out;
    for (auto& c : calls())
      if (c["call"] == name) out.push_back(c);
    return out;
  }

  // Ends the program as the system asks it to; then the stand-in has been unloaded with
  // none of its objects left alive.
  void stop(Child& app) {
    EXPECT_EQ(taskkill(), 0);
    EXPECT_EQ(app.wait(kStart), 0);
    const auto all = calls();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), (json{{"call", "unload"}, {"live", 0}}));
    if (keyboard_) {
      keyboard_->close_stdin();
      EXPECT_EQ(keyboard_->wait(kStart), 0);
    }
  }

  std::unique_ptr<Child> keyboard_;
};

TEST_F(WineMediaTest, ATapSeeksThePlayingSessionAndAHoldSkipsIt) {
  // A paused session that played before would be the fallback; the playing one wins.
  json paused = song("Other.exe");
  paused["status"] = "paused";
  scenario({{"current", "Other.exe"}, {"sessions", {paused, song("Cadence.exe")}}});
  auto& app = start_with_keyboard();

  tap(kNext);
  ASSERT_TRUE(wait_action("Cadence.exe", "+30 s → 1:30")) << log_text();
  EXPECT_EQ(calls_of("TryChangePlaybackPositionAsync"),
            (std::vector<json>{{{"call", "TryChangePlaybackPositionAsync"},
                                {"session", "Cadence.exe"},
                                {"position", 900000000}}}));

  hold(kNext);
  ASSERT_TRUE(wait_action("Cadence.exe", "Next track")) << log_text();
  EXPECT_EQ(calls_of("TrySkipNextAsync"),
            (std::vector<json>{{{"call", "TrySkipNextAsync"}, {"session", "Cadence.exe"}}}));

  // The accepted seek moved the stand-in's session to 1:30, and the skip ended the
  // accumulation of quick seeks: back by 15 s from there.
  tap(kPrev);
  ASSERT_TRUE(wait_action("Cadence.exe", "−15 s → 1:15")) << log_text();
  stop(app);
}

TEST_F(WineMediaTest, ATrackRuleSwapsTapAndHoldButAnEpisodeStillSeeksOnATap) {
  struct Case {
    const char* name;
    int duration_min;
    bool hold;
    const char* summary;
    const char* call;
  } cases[] = {
      {"song, tap", 3, false, "Next track", "TrySkipNextAsync"},
      {"song, hold", 3, true, "+30 s → 1:30", "TryChangePlaybackPositionAsync"},
      {"episode of 45 minutes, tap", 45, false, "+30 s → 1:30", "TryChangePlaybackPositionAsync"},
      {"episode of 45 minutes, hold", 45, true, "Next track", "TrySkipNextAsync"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_run();
    settings({{"rules", {{{"app", " cadence "}, {"mode", "track"}}}}});
    json s = song("Cadence.exe");
    s["durationMs"] = c.duration_min * 60000;
    scenario({{"sessions", {s}}});
    auto& app = start_with_keyboard();
    if (c.hold)
      hold(kNext);
    else
      tap(kNext);
    ASSERT_TRUE(wait_action("Cadence.exe", c.summary)) << log_text();
    EXPECT_EQ(calls_of(c.call).size(), 1u);
    stop(app);
  }
}

TEST_F(WineMediaTest, PlayPauseGoesToThePlayingSessionAndFollowsItsStatus) {
  // Nothing pinned, one session playing: it gets the key, paused then played again (the
  // stand-in keeps the status the accepted call gave it). With nothing playing the second
  // press looks at the foreground window first: on a first run that is the program's own
  // settings window, on another run none of ours.
  struct Case {
    const char* name;
    bool first_run;
  } cases[] = {
      {"first run: the settings window in front", true},
      {"a later run", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_run();
    std::filesystem::remove_all(roaming());
    if (!c.first_run) settings(json::object());
    json paused = song("Other.exe");
    paused["status"] = "paused";
    scenario({{"sessions", {paused, song("Cadence.exe")}}});
    auto& app = start_with_keyboard();
    if (c.first_run) {
      ASSERT_TRUE(velmora::testing::wait_until(
          [] { return !x_windows("^Velmora Media Controller$", true).empty(); }, kStart))
          << log_text();
    }
    tap(kPlayPause);
    ASSERT_TRUE(wait_action("Cadence.exe", "Paused")) << log_text();
    tap(kPlayPause);
    // Now nothing plays: the session that played last is the target.
    ASSERT_TRUE(wait_action("Cadence.exe", "Playing")) << log_text();
    std::vector<std::string> order;
    for (const auto& call : calls())
      if (call["call"] == "TryPauseAsync" || call["call"] == "TryPlayAsync")
        order.push_back(call["call"].get<std::string>() + " " + call["session"].get<std::string>());
    EXPECT_EQ(order,
              (std::vector<std::string>{"TryPauseAsync Cadence.exe", "TryPlayAsync Cadence.exe"}));
    stop(app);
  }
}

TEST_F(WineMediaTest, PlayPauseWithAnotherProgramsWindowInFrontLeavesTheEngineServing) {
  // Nothing plays and another program's window is in front: play/pause asks that window
  // for its application id, which the shell cannot tell under Wine. The key still plays the
  // one session, the engine serves the next key, and it ends as it should.
  settings(json::object());
  json paused = song("Cadence.exe");
  paused["status"] = "paused";
  scenario({{"sessions", {paused}}});
  auto& app = start_with_keyboard();
  Child front(setup.wine, {(setup.programs / "front_window.exe").string()});
  ASSERT_TRUE(front.wait_out(
      [](const std::string& o) { return o.find("front 1") != std::string::npos; }, kStart))
      << front.out() << front.err();

  tap(kPlayPause);
  ASSERT_TRUE(wait_action("Cadence.exe", "Playing")) << log_text() << app.out() << app.err();
  tap(kNext);
  ASSERT_TRUE(wait_action("Cadence.exe", "+30 s → 1:30")) << log_text();
  EXPECT_EQ(calls_of("TryChangePlaybackPositionAsync"),
            (std::vector<json>{{{"call", "TryChangePlaybackPositionAsync"},
                                {"session", "Cadence.exe"},
                                {"position", 900000000}}}));
  front.close_stdin();
  EXPECT_EQ(front.wait(kStart), 0);
  stop(app);
}

TEST_F(WineMediaTest, AFailedRefusedOrSilentOperationIsReportedAndTheProgramGoesOn) {
  // A session without a length cannot seek: a tap of Next skips it.
  struct Case {
    json rule;
    std::string text;  // a regular expression for the log line's summary
  } cases[] = {
      {{{"answer", "refuse"}}, "Skip failed: Cadence\\.exe refused the skip"},
      {{{"answer", "error"}, {"hresult", "0x80070005"}}, "Skip failed: .*\\(0x80070005\\)"},
      {{{"answer", "fail"}, {"hresult", "0x8007001F"}}, "Skip failed: .*\\(0x8007001F\\)"},
      {{{"answer", "never"}}, "Skip failed: Cadence\\.exe didn't answer within 2 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule.dump());
    fresh_run();
    json s = song("Cadence.exe");
    s["durationMs"] = 0;
    s["calls"] = {{"TrySkipNextAsync", c.rule}};
    scenario({{"sessions", {s}}});
    auto& app = start_with_keyboard();
    tap(kNext);
    const std::regex line(std::string("\\[INFO\\]\\[tunedock_lib::engine\\] Cadence\\.exe: ") +
                          c.text + "\\r?\\n");
    EXPECT_TRUE(
        velmora::testing::wait_until([&] { return std::regex_search(log_text(), line); }, kStart))
        << log_text();
    // The engine serves the next key.
    tap(kPrev);
    ASSERT_TRUE(wait_action("Cadence.exe", "Previous track")) << log_text();
    stop(app);
  }
}

TEST_F(WineMediaTest, ASessionWhosePropertiesNeverArriveIsStillListedAndItsIdDecodedSafely) {
  // The id carries an unpaired surrogate, which reads as U+FFFD; the media properties
  // never come, so after our own limit the session counts as an episode without a title,
  // and a tap seeks it.
  json s = song("Cadence.exe");
  s["appUtf16"] = {'C', 'a', 'd', 0xD800, '.', 'e', 'x', 'e'};
  s["calls"] = {{"TryGetMediaPropertiesAsync", {{"answer", "never"}}}};
  // A session before it whose playback info cannot be read is left out with a warning.
  json broken = song("Broken.exe");
  broken["unreadable"] = "0x80070005";
  scenario({{"sessions", {broken, s}}});
  auto& app = start_with_keyboard();
  // The engine's first listing waits for the properties until our limit, then cancels
  // them; a key pressed meanwhile would wait behind it and count as held.
  ASSERT_TRUE(velmora::testing::wait_until([&] { return !calls_of("Cancel").empty(); }, kStart));
  EXPECT_EQ(
      calls_of("Cancel").front(),
      (json{{"call", "Cancel"}, {"session", "Cadence.exe"}, {"of", "TryGetMediaPropertiesAsync"}}));
  tap(kNext);
  ASSERT_TRUE(wait_action("Cad\xEF\xBF\xBD.exe", "+30 s → 1:30")) << log_text();
  EXPECT_TRUE(std::regex_search(
      log_text(), std::regex("\\[WARN\\]\\[tunedock_lib::engine\\] skipping unreadable media "
                             "session: .*\\(0x80070005\\)")))
      << log_text();
  EXPECT_EQ(calls_of("TryChangePlaybackPositionAsync").size(), 1u);
  stop(app);
}

TEST_F(WineMediaTest, TheNowPlayingListCarriesTheSessionsWithTheirArtworkAsDataUrls) {
  json s = song("Cadence.exe");
  // The eight bytes of a PNG signature, typed by the stream.
  s["thumbnail"] = {{"base64", "iVBORw0KGgo="}, {"contentType", "image/png"}};
  scenario({{"sessions", {s}}});
  const std::string pipe = control_pipe_name();
  auto env = scenario_env();
  env["TUNEDOCK_CONTROL"] = pipe;
  auto& app = start({}, env);
  wait_started(app);
  ControlRelay relay(setup, pipe);
  ASSERT_TRUE(relay.connected()) << relay.child().err();

  const json listed =
      json::parse(relay.request(R"("op":"invoke","window":"mixer","cmd":"get_now_playing")"));
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  ASSERT_EQ(listed["ok"].size(), 1u) << listed.dump();
  const json& card = listed["ok"][0];
  EXPECT_EQ(card["appId"], "Cadence.exe");
  EXPECT_EQ(card["title"], "Harbour Lights");
  EXPECT_EQ(card["artist"], "The Tides");
  EXPECT_EQ(card["playing"], true);
  EXPECT_EQ(card["positionMs"], 60000);
  EXPECT_EQ(card["durationMs"], 180000);
  ASSERT_TRUE(card["artId"].is_string()) << card.dump();

  const json art = json::parse(
      relay.request(R"("op":"invoke","window":"mixer","cmd":"get_media_art","args":{"artId":")" +
                    card["artId"].get<std::string>() + "\"}"));
  EXPECT_EQ(art["ok"], "data:image/png;base64,iVBORw0KGgo=") << art.dump();
  relay.child().close_stdin();
  stop(app);
}

// The facility's readings through media_probe.exe, which asks it what tunedock.exe's
// engine would: one JSON object.
class WineMediaFacilityTest : public WineMediaTest {
 protected:
  json probe(const std::vector<std::string>& args) {
    std::filesystem::remove(scratch / "scenario.json.media.jsonl");
    std::vector<std::string> all{(setup.programs / "media_probe.exe").string()};
    all.insert(all.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(run(all, &out, scenario_env()), 0) << out;
    // Nothing of the stand-in's is left alive once the probe has ended.
    const auto log = calls();
    EXPECT_FALSE(log.empty());
    if (!log.empty()) {
      EXPECT_EQ(log.back(), (json{{"call", "unload"}, {"live", 0}}));
    }
    return json::parse(out);
  }
};

TEST_F(WineMediaFacilityTest, ReadsEverySessionAndDecodesTextsSafely) {
  json a = song("Cadence.exe");
  // "A", an unpaired low surrogate, "B".
  a["titleUtf16"] = {0x41, 0xDC00, 0x42};
  a["albumArtist"] = "Tides";
  a["albumTitle"] = "Shore";
  a["rate"] = 1.5;
  a["controls"] = {{"previous", false}, {"rate", false}};
  json broken = song("Broken.exe");
  broken["unreadable"] = "0x80070005";
  json silent = song("Quiet.exe");
  silent["status"] = "paused";
  silent.erase("rate");
  silent["calls"] = {
      {"TryGetMediaPropertiesAsync", {{"answer", "error"}, {"hresult", "0x80004005"}}}};
  scenario({{"current", "Quiet.exe"}, {"sessions", {a, broken, silent}}});

  const json got = probe({"list"});
  ASSERT_EQ(got["sessions"].size(), 3u) << got.dump();
  EXPECT_EQ(got["current"], "Quiet.exe");
  EXPECT_EQ(got["sessions"][0], (json{{"appId", "Cadence.exe"},
                                      {"status", 4},
                                      {"rate", 1.5},
                                      {"end", 1800000000},
                                      {"position", 600000000},
                                      {"controls",
                                       {{"play", true},
                                        {"pause", true},
                                        {"playPause", true},
                                        {"next", true},
                                        {"previous", false},
                                        {"position", true},
                                        {"rate", false}}},
                                      {"properties",
                                       {{"title",
                                         "A\xEF\xBF\xBD"
                                         "B"},
                                        {"artist", "The Tides"},
                                        {"albumArtist", "Tides"},
                                        {"albumTitle", "Shore"}}}}));
  EXPECT_TRUE(std::regex_match(got["sessions"][1]["error"].get<std::string>(),
                               std::regex(".*\\(0x80070005\\)")))
      << got["sessions"][1];
  // Properties that failed leave the session listed without them.
  EXPECT_EQ(got["sessions"][2]["appId"], "Quiet.exe");
  EXPECT_EQ(got["sessions"][2]["status"], 5);
  EXPECT_EQ(got["sessions"][2]["rate"], nullptr);
  EXPECT_EQ(got["sessions"][2]["properties"], nullptr);
}

TEST_F(WineMediaFacilityTest, ReadsAThumbnailWholeWithItsTypeWithinTheSizeAndTimeLimits) {
  // The eight bytes of a PNG signature.
  const json png = {{"base64", "iVBORw0KGgo="}, {"contentType", "image/png"}};
  json untyped = png;
  untyped["contentType"] = nullptr;
  struct Case {
    const char* name;
    json thumbnail;  // null: the session has none
    json calls;
    std::string max_bytes;
    std::string expected;  // the whole answer, or a regular expression for an error
  } cases[] = {
      {"read whole", png, json::object(), "100",
       R"({"size":8,"bytes":"89504e470d0a1a0a","contentType":"image/png"})"},
      {"no content type", untyped, json::object(), "8",
       R"({"size":8,"bytes":"89504e470d0a1a0a","contentType":null})"},
      {"larger than the limit: not read", png, json::object(), "7",
       R"({"size":8,"bytes":"","contentType":"image/png"})"},
      {"none", nullptr, json::object(), "100", R"({"thumbnail":null})"},
      {"opening fails",
       png,
       {{"OpenReadAsync", {{"answer", "error"}, {"hresult", "0x80070005"}}}},
       "100",
       R"re(\{"error":".*\(0x80070005\)"\})re"},
      {"opening never ends",
       png,
       {{"OpenReadAsync", {{"answer", "never"}}}},
       "100",
       R"re(\{"error":".*\(0x800705B4\)"\})re"},
      {"loading never ends",
       png,
       {{"LoadAsync", {{"answer", "never"}}}},
       "100",
       R"re(\{"error":".*\(0x800705B4\)"\})re"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json s = song("Cadence.exe");
    if (!c.thumbnail.is_null()) s["thumbnail"] = c.thumbnail;
    s["calls"] = c.calls;
    scenario({{"sessions", {s}}});
    const std::string got = probe({"thumbnail", "Cadence.exe", c.max_bytes}).dump();
    if (c.expected.front() == '{') {
      EXPECT_EQ(got, c.expected);
    } else {
      EXPECT_TRUE(std::regex_match(got, std::regex(c.expected))) << got;
    }
    // A stream that was opened is closed again.
    if (!calls_of("OpenReadAsync").empty() && got.find("error") == std::string::npos) {
      EXPECT_EQ(calls_of("Stream.Close").size(), 1u);
    }
  }
  // A session that is not there has no thumbnail.
  EXPECT_EQ(probe({"thumbnail", "Gone.exe", "100"}), (json{{"thumbnail", nullptr}}));
}

}  // namespace
}  // namespace tunedock::testing::wine
