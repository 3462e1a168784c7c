// The whole program as a user meets it: headless tunedock on a simulated desktop, its
// keys pressed and its pages' commands called through the control channel.

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "blackbox_support.hpp"

namespace {

using namespace blackbox;
using tunedock::ctl::ControlClient;

// A player in the middle of a song, paused so that its position stands still.
std::string player(const std::string& status = "paused", int end_ms = 241000,
                   const std::string& artist = "The Quiet Hours") {
  // Builds one session of the simulated scenario as JSON text; positionMs 37000 is the base of the
  // seek expectations below, so a 30 s step gives 67000 and a 45 s step 82000.
  return json{{"appId", "Cadence.exe"},
              {"status", status},
              {"endMs", end_ms},
              {"positionMs", 37000},
              {"rate", 1.0},
              {"properties", {{"title", "Northern Lights"}, {"artist", artist}}}}
      .dump();
}

// A session that shows a cover.
std::string player_with_cover() {
  // Reparses the playing player's text to add a thumbnail; its base64 is what get_media_art must
  // hand back inside a data URL in the mixer test.
  json p = json::parse(player("playing"));
  p["thumbnail"] = {{"type", "image/png"}, {"base64", "iVBORw0KGgoAAAANSUhEUg=="}};
  return p.dump();
}

std::string scenario_with(const std::string& session, const std::string& extra = "") {
  // The one session becomes the whole list with Cadence.exe as current; extra goes in after the
  // sessions object and before the outer closing brace, so it must begin with a comma, as the
  // audio strings do.
  return R"({"sessions":{"current":"Cadence.exe","list":[)" + session + "]}" + extra + "}";
}

// Presses a key down and up; `hold` keeps it down that long first.
void press(ControlClient& c, int vk,
           std::chrono::milliseconds hold = std::chrono::milliseconds(0)) {
  // A function-local counter shared by every call, so ids keep rising across presses; each press
  // uses two, one for the down and one for the up.
  static int id = 1000;
  request(c, key(++id, vk, true));
  // With a zero hold the up follows the down at once, which the tests treat as a tap.
  if (hold.count()) std::this_thread::sleep_for(hold);
  request(c, key(++id, vk, false));
}

bool is_call(const json& j, const std::string& call) {
  // value() with defaults lets lines that lack either key simply not match instead of throwing.
  return j.value("observe", "") == "call" && j.value("call", "") == call;
}

std::optional<json> wait_call(ControlClient& c, const std::string& call,
                              std::vector<json>* seen = nullptr) {
  // seen is handed on to wait_line; callers print it when the call never comes, to show what
  // arrived instead.
  return wait_line(
      c, [&](const json& j) { return is_call(j, call); }, seen);
}

std::optional<json> wait_event(ControlClient& c, const std::string& event,
                               const std::string& window) {
  return wait_line(c, [&](const json& j) {
    // Matches an event only for the named window, such as media-action sent to main.
    return j.value("event", "") == event && j.value("window", "") == window;
  });
}

json invoke(ControlClient& c, const std::string& window, const std::string& cmd,
            const json& args = json::object()) {
  // Ids start at 5001, above the ones press uses, and only the answer part, which holds ok or err,
  // is returned.
  static int id = 5000;
  return request_json(
             c,
             json{{"id", ++id}, {"op", "invoke"}, {"window", window}, {"cmd", cmd}, {"args", args}})
      .answer;
}

// Each case starts a fresh process with holdMs 200, so a 600 ms hold counts as a hold and a zero
// hold as a tap.
TEST(AppKeys, TapSeeksHoldSkipsRulesAndEpisodes) {
  struct Case {
    const char* name;
    std::string settings;
    std::string session;
    std::chrono::milliseconds hold;
    std::string call;                   // the call the press makes
    std::optional<std::int64_t> to_ms;  // for a seek: where to
    std::string summary;
  };
  // The opening object is left without its closing brace so that each case can close it or add
  // rules first.
  const std::string quick = R"({"holdMs":200)";
  const Case cases[] = {
      {"tap seeks forward by the global seconds", quick + "}", player(),
       std::chrono::milliseconds(0), "media_change_position", 67000, "+30 s → 1:07"},
      {"hold skips", quick + "}", player(), std::chrono::milliseconds(600), "media_skip_next",
       std::nullopt, "Next track"},
      {"a track rule makes a tap skip", quick + R"(,"rules":[{"app":"cadence","mode":"track"}]})",
       player(), std::chrono::milliseconds(0), "media_skip_next", std::nullopt, "Next track"},
      {"a track rule makes a hold seek", quick + R"(,"rules":[{"app":"cadence","mode":"track"}]})",
       player(), std::chrono::milliseconds(600), "media_change_position", 67000, "+30 s → 1:07"},
      {"an episode seeks on a tap whatever the rule",
       quick + R"(,"rules":[{"app":"cadence","mode":"track","forwardSeconds":45}]})",
       player("paused", 1500000), std::chrono::milliseconds(0), "media_change_position", 82000,
       "+45 s → 1:22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new process per case keeps one case's settings and state out of the next.
    Tunedock td(c.settings, scenario_with(c.session));
    ControlClient client;
    ASSERT_TRUE(td.connect(client));
    press(client, NEXT, c.hold);
    std::vector<json> seen;
    // seen gathers every line read while waiting, so a failure shows which calls were made
    // instead.
    auto call = wait_call(client, c.call, &seen);
    ASSERT_TRUE(call) << "lines: " << json(seen).dump();
    EXPECT_EQ(call->value("appId", ""), "Cadence.exe");
    // Only seek cases carry a target, e.g. 37000 plus the 30 s step gives 67000.
    if (c.to_ms) {
      EXPECT_EQ(call->value("positionMs", -1), *c.to_ms);
    }
    // The main page is told of each action with a summary; for a seek it shows the step and the
    // new position, 67000 ms written as 1:07.
    auto action = wait_event(client, "media-action", "main");
    ASSERT_TRUE(action);
    EXPECT_EQ(action->at("payload").value("appId", ""), "Cadence.exe");
    EXPECT_EQ(action->at("payload").value("summary", ""), c.summary);
    // The child must end with exit code 0 once stopped.
    EXPECT_EQ(td.stop(), 0);
  }
}

TEST(AppKeys, PlayPauseGoesToThePlayingSession) {
  // Radio.exe is current but paused while Cadence.exe plays, so the key goes to the playing
  // session and pauses it rather than following current.
  const std::string sessions =
      R"({"sessions":{"current":"Radio.exe","list":[)" +
      json{{"appId", "Radio.exe"}, {"status", "paused"}, {"endMs", 0}}.dump() + "," +
      player("playing") + "]}}";
  Tunedock td(std::nullopt, sessions);
  ControlClient client;
  ASSERT_TRUE(td.connect(client));
  press(client, PLAY_PAUSE);
  auto call = wait_call(client, "media_pause");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->value("appId", ""), "Cadence.exe");
  EXPECT_EQ(td.stop(), 0);
}

TEST(AppKeys, AnEngineThatEndsLeavesEveryKeyToTheSystemAsWhenDisabled) {
  // Nothing plays and another program's window is in front: play/pause asks that window
  // for its application id, and the lookup raises something that is no error of ours (as
  // an unimplemented system function does).
  const std::string scenario =
      R"({"sessions":{"list":[)" + player() +
      R"(]},"desktop":{"windows":[{"id":65552,"title":"Notes","pid":6300}],"foreground":65552},)"
      R"("failures":{"window_app_id":{"raise":true}}})";
  // An empty settings object, so the run is not a first run.
  Tunedock td(R"({})", scenario);
  ControlClient c;
  ASSERT_TRUE(td.connect(c));
  // That press was taken over before the engine ended: it is lost.
  EXPECT_EQ(request(c, key(1, PLAY_PAUSE, true)).answer["ok"]["passed"], false);
  const std::string line =
      "[ERROR][tunedock_lib::engine] media engine stopped: a fault that is not a program "
      "error; the media keys go to the system from now on";
  // Waits for the engine's stop line in the log, so the key-up below meets an engine that has
  // already ended.
  ASSERT_TRUE(wait_until([&] {
    return velmora::testing::read_text(td.log_file()).find(line) != std::string::npos;
  })) << velmora::testing::read_text(td.log_file());
  // The up of the press that was taken over stays unpassed like its down.
  EXPECT_EQ(request(c, key(2, PLAY_PAUSE, false)).answer["ok"]["passed"], false);

  // From now on every key reaches the system without our marker, as with "enabled" off
  // (and the volume keys with theirs off): none is swallowed and lost.
  int id = 10;
  // Both media and volume keys are checked, each as a down and an up.
  for (const int vk : {NEXT, PREV, PLAY_PAUSE, VOLUME_UP}) {
    SCOPED_TRACE(vk);
    for (const bool down : {true, false}) {
      // Each event must answer passed and yield exactly one passed observation, equal to
      // passed(vk, down) without a marker argument.
      const auto ex = request(c, key(++id, vk, down));
      EXPECT_EQ(ex.answer["ok"]["passed"], true);
      std::vector<json> passed_lines;
      for (const auto& j : ex.observed)
        if (j.value("observe", "") == "passed") passed_lines.push_back(j);
      EXPECT_EQ(passed_lines, std::vector<json>{passed(vk, down)});
    }
  }
  // Commands that need the engine answer with an error text instead of data.
  EXPECT_EQ(invoke(c, "mixer", "get_now_playing")["err"], "engine stopped");
  EXPECT_EQ(td.stop(), 0);
}

TEST(AppKeys, VolumeKeysChangeThePlayingApplicationOrPassOn) {
  // The string starts with a comma because scenario_with splices it in after the sessions object.
  const std::string audio = R"(,"audio":{"sessions":[{"name":"system","volume":1.0},)"
                            R"({"name":"C:\\Apps\\Cadence.exe","volume":0.5,"peak":0.3}]})";
  {
    SCOPED_TRACE("a playing application takes the step");
    // A step of 10 on a session at volume 0.5 gives 0.6.
    Tunedock td(R"({"volumeKeys":"playingApp","volumeStep":10})",
                scenario_with(player("playing"), audio));
    ControlClient client;
    ASSERT_TRUE(td.connect(client));
    press(client, VOLUME_UP);
    auto call = wait_call(client, "audio_set_volume");
    ASSERT_TRUE(call);
    // The set call names the session by its lower-cased path, though the scenario wrote
    // C:\\Apps\\Cadence.exe.
    EXPECT_EQ(call->value("name", ""), "c:\\apps\\cadence.exe");
    EXPECT_NEAR(call->value("volume", 0.0), 0.6, 1e-6);
    auto action = wait_event(client, "media-action", "main");
    ASSERT_TRUE(action);
    // The action payload names the application by its lower-cased file name rather than by the
    // media session's appId.
    EXPECT_EQ(action->at("payload").value("appId", ""), "cadence.exe");
    // A mute press on the playing application mutes it.
    press(client, VOLUME_MUTE);
    auto mute = wait_call(client, "audio_set_mute");
    ASSERT_TRUE(mute);
    EXPECT_EQ(mute->value("muted", false), true);
    EXPECT_EQ(td.stop(), 0);
  }
  {
    SCOPED_TRACE("nothing plays: the key goes to the system with the marker");
    // An empty scenario, so no session plays and the volume key has no application to change.
    Tunedock td(R"({"volumeKeys":"playingApp"})", "{}");
    ControlClient client;
    ASSERT_TRUE(td.connect(client));
    press(client, VOLUME_UP);
    std::vector<json> seen;
    // The third argument of passed, true, stands for the marker; both the down and the up must
    // arrive with it.
    auto down = wait_line(
        client, [](const json& j) { return j == passed(VOLUME_UP, true, true); }, &seen);
    ASSERT_TRUE(down) << json(seen).dump();
    EXPECT_TRUE(
        wait_line(client, [](const json& j) { return j == passed(VOLUME_UP, false, true); }));
    EXPECT_EQ(td.stop(), 0);
  }
}

TEST(AppCommands, SettingsStatusAndTheTrayMenu) {
  // Default construction, which the test below treats as a first run.
  Tunedock td;
  ControlClient c;
  ASSERT_TRUE(td.connect(c));
  // A first run shows the settings window.
  auto main_state = request(c, R"({"id":1,"op":"window","window":"main","action":"state"})").answer;
  EXPECT_EQ(main_state["ok"]["visible"], true);

  auto settings = invoke(c, "main", "get_settings");
  // 600 is the default hold.
  EXPECT_EQ(settings["ok"]["holdMs"], 600);
  // Out-of-range values are clamped rather than refused: backSeconds 0 becomes 1 and holdMs 99999
  // becomes 3000.
  auto changed =
      invoke(c, "main", "set_settings",
             {{"settings", {{"backSeconds", 0}, {"holdMs", 99999}, {"rules", json::array()}}}});
  EXPECT_EQ(changed["ok"]["backSeconds"], 1);
  EXPECT_EQ(changed["ok"]["holdMs"], 3000);
  // What get_settings reads back equals what set_settings answered, so the clamped values were
  // stored.
  EXPECT_EQ(invoke(c, "main", "get_settings")["ok"], changed["ok"]);

  auto status = invoke(c, "main", "get_status");
  // The status is compared whole, so any key added or dropped fails the test.
  EXPECT_EQ(status["ok"], (json{{"platform", "windows"},
                                {"hookError", nullptr},
                                {"needsAccessibility", false},
                                {"appVolume", true},
                                {"devBuild", false}}));

  // Bad calls are refused and change nothing.
  EXPECT_NE(invoke(c, "main", "set_settings", {{"settings", 5}})["err"].get<std::string>().find(
                "invalid args `settings` for command `set_settings`"),
            std::string::npos);
  // A wrong argument type is refused with an error naming both the argument and the command.
  EXPECT_NE(invoke(c, "main", "fit_mixer", {{"height", "tall"}})["err"].get<std::string>().find(
                "invalid args `height` for command `fit_mixer`"),
            std::string::npos);
  EXPECT_TRUE(invoke(c, "main", "no_such_command").contains("err"));
  // A known command invoked through the popup window is refused as well.
  EXPECT_TRUE(invoke(c, "popup", "get_settings").contains("err"));
  // The arguments reach the command as the line wrote them, as a page's do: a key given
  // twice is refused rather than read as its last value.
  EXPECT_EQ(
      request(
          c,
          R"({"id":3,"op":"invoke","window":"main","cmd":"fit_mixer","args":{"height":1,"height":2}})")
          .answer["err"],
      "invalid args `height` for command `fit_mixer`: command fit_mixer got key height twice");
  // None of the refused calls changed what set_settings stored.
  EXPECT_EQ(invoke(c, "main", "get_settings")["ok"], changed["ok"]);

  // The tray's "Enabled" item saves the settings and tells the pages.
  EXPECT_TRUE(
      request(c, R"({"id":2,"op":"tray","action":"menu","item":"enabled"})").answer.contains("ok"));
  EXPECT_TRUE(wait_event(c, "settings-changed", "main"));
  EXPECT_EQ(invoke(c, "main", "get_settings")["ok"]["enabled"], false);
  EXPECT_EQ(td.stop(), 0);
}

TEST(AppCommands, WhatTheUserPicksInTheTrayMenuIsLogged) {
  Tunedock td(R"({})");
  ControlClient c;
  ASSERT_TRUE(td.connect(c));
  const struct {
    const char* item;
    const char* line;
  } picks[] = {
      {"enabled", "[INFO][tunedock_lib] \"Enabled\" turned off in the tray menu\n"},
      {"enabled", "[INFO][tunedock_lib] \"Enabled\" turned on in the tray menu\n"},
      // The program ends on it: no answer to wait for.
      {"quit", "[INFO][tunedock_lib] \"Quit\" chosen in the tray menu\n"},
  };
  int id = 0;
  // Each pick is confirmed only by waiting for its log line; the two enabled picks flip the
  // setting off and then on again.
  for (const auto& p : picks) {
    SCOPED_TRACE(p.line);
    ASSERT_TRUE(
        c.send_line(json{{"id", ++id}, {"op", "tray"}, {"action", "menu"}, {"item", p.item}}.dump())
            .ok());
    EXPECT_TRUE(wait_until([&] {
      return velmora::testing::read_text(td.log_file()).find(p.line) != std::string::npos;
    })) << velmora::testing::read_text(td.log_file());
  }
  // Quit ends the child on its own, so it is waited for rather than stopped and must exit with 0.
  EXPECT_EQ(td.child().wait(kWait), 0);
}

TEST(AppCommands, TheMixerShowsWhatPlaysAndItsControlsWork) {
  const std::string audio =
      R"(,"audio":{"sessions":[{"name":"C:\\Apps\\Cadence.exe","volume":0.5,"peak":0.3}]})";
  Tunedock td(R"({"holdMs":600})", scenario_with(player_with_cover(), audio));
  ControlClient c;
  ASSERT_TRUE(td.connect(c));

  // A tray click shows the mixer, which starts polling.
  EXPECT_TRUE(request(c, R"({"id":1,"op":"tray","action":"click"})").answer.contains("ok"));
  EXPECT_TRUE(wait_event(c, "mixer-shown", "mixer"));
  // A fractional height is accepted; 320.4 is stored as 320.
  EXPECT_TRUE(invoke(c, "mixer", "fit_mixer", {{"height", 320.4}}).contains("ok"));
  auto mixer =
      request(c, R"({"id":2,"op":"window","window":"mixer","action":"state"})").answer["ok"];
  EXPECT_EQ(mixer["visible"], true);
  EXPECT_EQ(mixer["height"], 320);
  // Beside the icon, inside the work area above the taskbar.
  EXPECT_LE(mixer["x"].get<int>() + mixer["width"].get<int>(), 1920);
  EXPECT_LE(mixer["y"].get<int>() + mixer["height"].get<int>(), 1080 - 48);
  EXPECT_GT(mixer["y"].get<int>(), 1080 - 48 - 320 - 40);

  auto sessions = invoke(c, "mixer", "get_sessions")["ok"];
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["appId"], "Cadence.exe");

  auto cards = invoke(c, "mixer", "get_now_playing")["ok"];
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]["title"], "Northern Lights");
  EXPECT_EQ(cards[0]["artist"], "The Quiet Hours");
  // 30 is the global forward step, since no rule is set.
  EXPECT_EQ(cards[0]["forwardSeconds"], 30);
  EXPECT_EQ(cards[0]["keyTarget"], true);
  ASSERT_TRUE(cards[0]["artId"].is_string());
  // The artId from the card maps back to the thumbnail as a data URL built from its type and
  // base64.
  EXPECT_EQ(invoke(c, "mixer", "get_media_art", {{"artId", cards[0]["artId"]}})["ok"],
            "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==");
  // An id never handed out answers ok with null rather than an error.
  EXPECT_EQ(invoke(c, "mixer", "get_media_art", {{"artId", "0000000000000000"}})["ok"], nullptr);

  // The controls reach the session.
  auto done =
      invoke(c, "mixer", "tunedock",
             {{"appId", "Cadence.exe"}, {"control", {{"type", "seekTo"}, {"positionMs", 120000}}}});
  // Accepting the control answers ok with null; the seek itself shows up afterwards as an observed
  // call.
  EXPECT_TRUE(done.contains("ok") && done["ok"].is_null()) << done;
  auto seek = wait_call(c, "media_change_position");
  ASSERT_TRUE(seek);
  EXPECT_EQ(seek->value("positionMs", -1), 120000);
  auto refused =
      invoke(c, "mixer", "tunedock", {{"appId", "Nobody.exe"}, {"control", {{"type", "next"}}}});
  ASSERT_TRUE(refused.contains("err"));
  EXPECT_NE(refused["err"].get<std::string>().find("Nobody.exe"), std::string::npos) << refused;

  // Per-application volume.
  auto apps = invoke(c, "mixer", "get_audio_apps")["ok"];
  ASSERT_EQ(apps.size(), 1u);
  // exe is the lower-cased file name of the session's path.
  EXPECT_EQ(apps[0]["exe"], "cadence.exe");
  EXPECT_EQ(apps[0]["volume"], 0.5);
  EXPECT_TRUE(invoke(c, "mixer", "set_app_volume", {{"id", apps[0]["id"]}, {"volume", 0.25}})
                  .contains("ok"));
  auto vol = wait_call(c, "audio_set_volume");
  ASSERT_TRUE(vol);
  EXPECT_NEAR(vol->value("volume", 0.0), 0.25, 1e-6);
  EXPECT_TRUE(
      invoke(c, "mixer", "set_app_mute", {{"id", apps[0]["id"]}, {"muted", true}}).contains("ok"));
  EXPECT_TRUE(wait_call(c, "audio_set_mute"));
  // An id that no longer matches a session is refused with an error naming only its file name.
  auto gone = invoke(c, "mixer", "set_app_volume", {{"id", "c:\\gone\\x.exe"}, {"volume", 0.5}});
  EXPECT_EQ(gone["err"], "x.exe isn't playing audio anymore");

  // A dismissed card leaves the list; hiding the mixer and opening the settings.
  EXPECT_TRUE(invoke(c, "mixer", "dismiss_media", {{"appId", "Cadence.exe"}}).contains("ok"));
  // After the dismissal the now-playing list comes back empty.
  EXPECT_TRUE(invoke(c, "mixer", "get_now_playing")["ok"].empty());
  EXPECT_TRUE(invoke(c, "mixer", "hide_mixer").contains("ok"));
  EXPECT_EQ(request(c, R"({"id":3,"op":"window","window":"mixer","action":"state"})")
                .answer["ok"]["visible"],
            false);
  // open_settings from the mixer shows the main window, as the next request checks.
  EXPECT_TRUE(invoke(c, "mixer", "open_settings").contains("ok"));
  EXPECT_EQ(request(c, R"({"id":4,"op":"window","window":"main","action":"state"})")
                .answer["ok"]["visible"],
            true);
  // With needsAccessibility false, this command answers ok with null.
  EXPECT_EQ(invoke(c, "main", "request_accessibility")["ok"], nullptr);
  EXPECT_EQ(td.stop(), 0);
}

TEST(AppStart, ASecondStartHandsOverAndShowsTheSettings) {
  Tunedock td(R"({})");
  ControlClient c;
  ASSERT_TRUE(td.connect(c));
  // Not a first run: nothing shown.
  EXPECT_EQ(request(c, R"({"id":1,"op":"window","window":"main","action":"state"})")
                .answer["ok"]["visible"],
            false);
  // The second start uses the first's config, state and runtime directories, so it finds the
  // running instance, exits with 0, and the first then shows its settings.
  Child second(TUNEDOCK_BIN, {"--whatever"},
               {{"XDG_CONFIG_HOME", (td.dir() / "config").string()},
                {"XDG_STATE_HOME", (td.dir() / "state").string()},
                {"XDG_RUNTIME_DIR", td.dir().string()},
                {"TUNEDOCK_SHELL", "headless"}});
  EXPECT_EQ(second.wait(kWait), 0);
  EXPECT_TRUE(wait_until([&] {
    return request(c, R"({"id":2,"op":"window","window":"main","action":"state"})")
               .answer["ok"]["visible"] == true;
  }));
  EXPECT_EQ(td.stop(), 0);
}

TEST(AppStart, AnEngineThatCannotStartIsReportedAndCommandsSaySo) {
  Tunedock td(
      R"({})",
      R"({"failures":{"media_open":{"code":"0x80040154","message":"Class not registered"}}})");
  ControlClient c;
  ASSERT_TRUE(td.connect(c));
  // The reported text joins the message and the code in parentheses.
  const std::string want = "media session manager unavailable: Class not registered (0x80040154)";
  EXPECT_EQ(invoke(c, "main", "get_status")["ok"]["hookError"], want);
  EXPECT_EQ(invoke(c, "mixer", "get_now_playing")["err"], "engine stopped");
  EXPECT_EQ(request(c, R"({"id":1,"op":"window","window":"main","action":"state"})")
                .answer["ok"]["visible"],
            true);
  // The keys are left to the system.
  auto ex = request(c, key(2, NEXT, true));
  // With no engine the key is passed to the system.
  EXPECT_EQ(ex.answer["ok"]["passed"], true);
  EXPECT_EQ(td.stop(), 0);
  // The error line is looked for in the child's output, read after it stopped.
  EXPECT_NE(td.child().out().find("[ERROR][tunedock_lib] media keys not intercepted: " + want),
            std::string::npos);
}

}  // namespace
