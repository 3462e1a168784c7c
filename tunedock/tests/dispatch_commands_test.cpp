/*
 * Drives the program's command dispatch through the test Bridge, as the two windows would. Each
 * test checks a command's exact answer text and its effects on settings, windows, the autostart
 * entry, audio and the engine channel. Immediate commands act on shared state directly. Engine
 * commands post a message to the engine and wait for its reply within the Bridge's limit. Audio
 * commands go through the fake audio facility and not through the engine. ScriptedEngine or a
 * custom handler stands behind FakeEngine, so a test can make the engine answer, ignore, hold or
 * delay messages and then see what it was asked.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/tray_windows/events.hpp"
#include "dispatch_test_support.hpp"

namespace tunedock::app {
namespace {

using namespace std::chrono_literals;
using testing::Bridge;
using testing::err;
using testing::FakeAudio;
using testing::FakeEngine;
using testing::ok;
using testing::overloaded;

// An engine that answers every request from fixed data and records what it was asked.
struct ScriptedEngine {
  // Answered as is to ListTargets.
  std::vector<engine::MediaTarget> targets;
  // Answered as is to ListSessions.
  std::vector<engine::NowPlayingSession> sessions;
  // Posted as every control's reply: nullopt means the control succeeded, and a string becomes the
  // command's error text.
  std::optional<std::string> control_error;
  // Answered to every GetArt regardless of its art id; nullopt becomes JSON null.
  std::optional<std::string> art;
  // Guards log, because the handler and asked() may run on different threads.
  std::mutex mu;
  std::vector<std::string> log;

  // Every message the handler sees is logged, so a test can assert that nothing reached the
  // engine.
  FakeEngine::Handler handler() {
    // Request messages are logged and answered from the fixed data. Dismiss is only logged, since
    // it carries no reply. Any other message is logged as `other`. The kept list, which a handler
    // can use to hold messages unanswered, is left untouched.
    return [this](engine::EngineMessage& m, std::vector<engine::EngineMessage>&) {
      std::lock_guard lk(mu);
      std::visit(overloaded{
                     [&](engine::msg::ListTargets& r) {
                       log.push_back("targets");
                       r.reply.post(targets);
                     },
                     [&](engine::msg::ListSessions& r) {
                       log.push_back("sessions");
                       r.reply.post(sessions);
                     },
                     [&](engine::msg::ControlRequest& r) {
                       // The control type is logged as its enum value, position and rate as
                       // numbers, so the expectations below compare them as text.
                       log.push_back(fmt::format("control {} {} {} {}", r.app_id,
                                                 static_cast<int>(r.control.type),
                                                 r.control.position_ms, r.control.rate));
                       r.reply.post(control_error);
                     },
                     [&](engine::msg::GetArt& r) {
                       log.push_back("art " + r.art_id);
                       r.reply.post(art);
                     },
                     [&](engine::msg::Dismiss& r) { log.push_back("dismiss " + r.app_id); },
                     [&](auto&) { log.push_back("other"); },
                 },
                 m);
    };
  }
  // Returns a copy, so the caller reads it without holding the lock while the engine may still
  // log.
  std::vector<std::string> asked() {
    std::lock_guard lk(mu);
    return log;
  }
};

TEST(Dispatch, NamesAreExactAndOnlyTheTwoWindowsMayCall) {
  Bridge b;
  // Names match exactly, with no case folding and no trimming of a trailing space.
  EXPECT_EQ(b.call("Get_settings"), err("Command Get_settings not found"));
  EXPECT_EQ(b.call("get_settings "), err("Command get_settings  not found"));
  // Declared, but answered by the page host only: the control channel's `invoke` reaches
  // the program's commands alone.
  EXPECT_EQ(b.call("event_listen", R"({"event":"mixer-shown"})"),
            err("Command event_listen not found"));
  // The window is checked against those allowed for the command, and the call is refused whatever
  // its arguments.
  EXPECT_EQ(b.call("get_settings", "{}", "devtools"),
            err("Command get_settings not allowed in window devtools"));
  // An empty window name is refused like any unknown one.
  EXPECT_EQ(b.call("set_settings", R"({"settings":{"backSeconds":5}})", ""),
            err("Command set_settings not allowed in window "));
  EXPECT_EQ(b.h.state->settings->get(), settings::Settings{}) << "a refused call changes nothing";
  // The mixer window is allowed to call get_settings.
  EXPECT_TRUE(b.call("get_settings", "{}", "mixer").ok);
}

struct RefusalCase {
  const char* command;
  const char* args;
  const char* error;
};

// Every command refuses what it cannot decode before doing anything.
class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// A refused call must change nothing and ask the engine nothing.
TEST_P(Refusals, AnswerTheArgumentErrorAndChangeNothing) {
  const auto& c = GetParam();
  Bridge b;
  ScriptedEngine engine;
  FakeEngine e(*b.h.state, engine.handler());
  // Stores a known mixer height first, so a refusal that still stored a new height would show.
  b.h.mixer.content_height.set(111);

  EXPECT_EQ(b.call(c.command, c.args), err(c.error));
  EXPECT_TRUE(engine.asked().empty());
  EXPECT_EQ(b.h.state->settings->get(), settings::Settings{});
  // No settings file may have been written.
  EXPECT_FALSE(std::filesystem::exists(b.h.state->config_dir / "settings.json"));
  EXPECT_EQ(b.h.mixer.content_height.get(), 111.0);
  EXPECT_TRUE(b.audio->volumes.empty());
  EXPECT_TRUE(b.audio->mutes.empty());
  EXPECT_TRUE(b.run_key.values.empty());
  EXPECT_TRUE(b.h.events().empty());
  EXPECT_FALSE(b.h.win("main").visible);
}

// Build the exact argument-error texts for a missing or an undeclared key, so each case names only
// the command and the key.
#define MISSING(cmd, key) \
  "invalid args `" key "` for command `" cmd "`: command " cmd " missing required key " key
#define EXTRA(cmd, key) \
  "invalid args `" key "` for command `" cmd "`: command " cmd " has no key " key

// Cases are named by index and command, because one command appears in several rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        // Missing.
        RefusalCase{"set_settings", "{}", MISSING("set_settings", "settings")},
        RefusalCase{"tunedock", R"({"control":{"type":"next"}})", MISSING("tunedock", "appId")},
        RefusalCase{"tunedock", R"({"appId":"a"})", MISSING("tunedock", "control")},
        RefusalCase{"dismiss_media", "{}", MISSING("dismiss_media", "appId")},
        RefusalCase{"get_media_art", "{}", MISSING("get_media_art", "artId")},
        RefusalCase{"set_app_volume", R"({"id":"x"})", MISSING("set_app_volume", "volume")},
        RefusalCase{"set_app_mute", R"({"muted":true})", MISSING("set_app_mute", "id")},
        RefusalCase{"fit_mixer", "{}", MISSING("fit_mixer", "height")},
        RefusalCase{"set_autostart_enabled", "{}", MISSING("set_autostart_enabled", "on")},
        // Mistyped.
        RefusalCase{"tunedock", R"({"appId":7,"control":{"type":"next"}})",
                    "invalid args `appId` for command `tunedock`: invalid type: integer `7`, "
                    "expected a string"},
        RefusalCase{"tunedock", R"({"appId":"a","control":{}})",
                    "invalid args `control` for command `tunedock`: missing field `type`"},
        RefusalCase{"tunedock", R"({"appId":"a","control":{"type":"seekTo","positionMs":-1}})",
                    "invalid args `control` for command `tunedock`: invalid value: integer "
                    "`-1`, expected u64"},
        RefusalCase{"dismiss_media", R"({"appId":null})",
                    "invalid args `appId` for command `dismiss_media`: invalid type: null, "
                    "expected a string"},
        RefusalCase{"get_media_art", R"({"artId":["x"]})",
                    "invalid args `artId` for command `get_media_art`: invalid type: sequence, "
                    "expected a string"},
        RefusalCase{"set_app_volume", R"({"id":"x","volume":"0.5"})",
                    "invalid args `volume` for command `set_app_volume`: invalid type: string "
                    "\"0.5\", expected f32"},
        RefusalCase{"set_app_mute", R"({"id":"x","muted":1})",
                    "invalid args `muted` for command `set_app_mute`: invalid type: integer "
                    "`1`, expected a boolean"},
        RefusalCase{"fit_mixer", R"({"height":"300"})",
                    "invalid args `height` for command `fit_mixer`: invalid type: string "
                    "\"300\", expected f64"},
        RefusalCase{"set_autostart_enabled", R"({"on":"yes"})",
                    "invalid args `on` for command `set_autostart_enabled`: invalid type: "
                    "string \"yes\", expected a boolean"},
        // Extra.
        RefusalCase{"get_settings", R"({"all":true})", EXTRA("get_settings", "all")},
        RefusalCase{"get_status", R"({"x":1})", EXTRA("get_status", "x")},
        RefusalCase{"get_sessions", R"({"x":1})", EXTRA("get_sessions", "x")},
        RefusalCase{"get_now_playing", R"({"x":1})", EXTRA("get_now_playing", "x")},
        RefusalCase{"get_audio_apps", R"({"x":1})", EXTRA("get_audio_apps", "x")},
        RefusalCase{"hide_mixer", R"({"x":1})", EXTRA("hide_mixer", "x")},
        RefusalCase{"open_settings", R"({"x":1})", EXTRA("open_settings", "x")},
        RefusalCase{"request_accessibility", R"({"x":1})", EXTRA("request_accessibility", "x")},
        RefusalCase{"dismiss_media", R"({"appId":"a","pinned":true})",
                    EXTRA("dismiss_media", "pinned")},
        RefusalCase{"fit_mixer", R"({"height":300,"width":340})", EXTRA("fit_mixer", "width")},
        RefusalCase{"set_app_mute", R"({"id":"x","muted":true,"volume":1})",
                    EXTRA("set_app_mute", "volume")},
        RefusalCase{"tunedock", R"({"appId":"a","control":{"type":"next"},"appId":"b"})",
                    "invalid args `appId` for command `tunedock`: command tunedock got key appId "
                    "twice"},
        RefusalCase{"get_settings", "[]",
                    "invalid args `args` for command `get_settings`: invalid type: sequence, "
                    "expected a map of arguments"}),
    [](const auto& info) { return std::to_string(info.index) + "_" + info.param.command; });

// Only the prefix naming the argument is pinned; the text after it comes from decoding the
// settings object.
TEST(Refusal, SettingsThatAreNotASettingsObjectNameTheArgument) {
  Bridge b;
  auto a = b.call("set_settings", R"({"settings":"all"})");
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.body.rfind("invalid args `settings` for command `set_settings`: ", 0), 0u) << a.body;
  EXPECT_EQ(b.h.state->settings->get(), settings::Settings{});
}

// The status fields must come in a fixed order. hookError is null until a hook error is set and
// then carries its text.
TEST(ImmediateCommands, StatusAnswersTheHookErrorInItsOrder) {
  Bridge b;
  EXPECT_EQ(b.call("get_status"),
            ok(R"({"platform":"windows","hookError":null,"needsAccessibility":false,)"
               R"("appVolume":true,"devBuild":false})"));
  b.h.state->hook_error.set("engine thread died");
  EXPECT_EQ(b.call("get_status").body,
            R"({"platform":"windows","hookError":"engine thread died","needsAccessibility":false,)"
            R"("appVolume":true,"devBuild":false})");
}

TEST(ImmediateCommands, SetSettingsClampsSavesAppliesAndEmitsNothing) {
  Bridge b;
  // backSeconds 0 must be clamped to 1 and the unknown key x dropped. enabled false must be both
  // saved and applied to the live hook flags.
  auto a = b.call("set_settings", R"({"settings":{"backSeconds":0,"enabled":false,"x":1}})");
  ASSERT_TRUE(a.ok) << a.body;
  settings::Settings want;
  want.back_seconds = 1;
  want.enabled = false;
  EXPECT_EQ(a.body, settings::respond_settings(want));
  EXPECT_EQ(b.h.state->settings->get(), want);
  EXPECT_FALSE(b.h.state->hook_flags->enabled.load());
  EXPECT_FALSE(b.h.checked()) << "a save from the settings view sets the tray's mark";
  // Saving settings must emit no event to either window.
  EXPECT_TRUE(b.h.events().empty());
  // A later read returns the clamped settings, not the request as sent.
  EXPECT_EQ(b.call("get_settings"), ok(settings::respond_settings(want)));
}

TEST(ImmediateCommands, SetSettingsWhoseSaveFailsAnswersTheErrorAndChangesNothing) {
  Bridge b;
  velmora::testing::write_text(b.h.dir.path() / "file", "x");
  // Points the config directory below a regular file, so creating it fails. Settings and hook
  // flags must stay as they were, which needs the save to happen before anything is applied.
  b.h.state->config_dir = b.h.dir.path() / "file" / "config";
  auto a = b.call("set_settings", R"({"settings":{"enabled":false}})");
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(a.body.empty());
  EXPECT_EQ(b.h.state->settings->get(), settings::Settings{});
  EXPECT_TRUE(b.h.state->hook_flags->enabled.load());
  EXPECT_TRUE(b.h.checked());
}

TEST(ImmediateCommands, DismissQueuesWithoutWaitingOrAnswersEngineStopped) {
  Bridge b;
  // Nobody serves the channel: the answer must not depend on the engine.
  auto [tx, rx] = velmora::channel<engine::EngineMessage>();
  b.h.state->engine = tx;
  EXPECT_EQ(b.call("dismiss_media", R"({"appId":"Spotify.exe"})"), ok("null"));
  engine::EngineMessage m;
  // receive_until with the current time does not wait, so the Dismiss must already be queued when
  // the call has returned.
  ASSERT_EQ(rx.receive_until(std::chrono::steady_clock::now(), m), velmora::RecvStatus::Message);
  ASSERT_TRUE(std::holds_alternative<engine::msg::Dismiss>(m));
  EXPECT_EQ(std::get<engine::msg::Dismiss>(m).app_id, "Spotify.exe");

  // Once the engine is gone, even a message that expects no reply is refused.
  testing::engine_gone(*b.h.state);
  EXPECT_EQ(b.call("dismiss_media", R"({"appId":"Spotify.exe"})"), err("engine stopped"));
}

TEST(ImmediateCommands, FitMixerStoresTheHeightAndPlacesOnlyOnceTheIconIsKnown) {
  Bridge b;
  // Before the tray icon has been clicked, the height is only stored and the window keeps its
  // initial position and height.
  EXPECT_EQ(b.call("fit_mixer", R"({"height":300})", "mixer"), ok("null"));
  EXPECT_EQ(b.h.mixer.content_height.get(), 300.0);
  auto before = b.h.win("mixer");
  EXPECT_EQ(std::tie(before.x, before.y, before.height), std::make_tuple(0, 0, 240u));

  // Two clicks show and then hide the mixer. After that, a fit places the window even though it
  // stays hidden.
  ASSERT_TRUE(b.h.shell.deliver_tray_click(testing::kIcon));
  ASSERT_TRUE(b.h.shell.deliver_tray_click(testing::kIcon));  // hidden again
  ASSERT_FALSE(b.h.win("mixer").visible);
  EXPECT_EQ(b.call("fit_mixer", R"({"height":200.5})", "mixer"), ok("null"));
  auto after = b.h.win("mixer");
  EXPECT_FALSE(after.visible);
  // A height of 200.5 must give a window height of 201.
  EXPECT_EQ(std::tie(after.x, after.y, after.width, after.height),
            std::make_tuple(1568, 820, 340u, 201u));
  // A height no window can take is stored as given and placed within the work area.
  for (auto [height, y, h] : {std::tuple{"-1e308", 1019, 1u}, std::tuple{"0", 1019, 1u},
                              std::tuple{"1e308", 12, 1008u}}) {
    // Doubled braces are fmt's escape for literal braces, so this sends {"height":-1e308} and the
    // like.
    EXPECT_EQ(b.call("fit_mixer", fmt::format(R"({{"height":{}}})", height), "mixer"), ok("null"));
    auto w = b.h.win("mixer");
    EXPECT_EQ(std::tie(w.y, w.height), std::make_tuple(y, h)) << height;
  }
}

TEST(ImmediateCommands, HideMixerAndOpenSettings) {
  Bridge b;
  ASSERT_TRUE(b.h.shell.deliver_tray_click(testing::kIcon));
  // hide_mixer must hide the mixer after a tray click has shown it.
  EXPECT_EQ(b.call("hide_mixer", "{}", "mixer"), ok("null"));
  EXPECT_FALSE(b.h.win("mixer").visible);

  ASSERT_TRUE(b.h.shell.deliver_tray_click(testing::kIcon));
  // open_settings must hide the mixer and both show and focus the main window.
  EXPECT_EQ(b.call("open_settings", "{}", "mixer"), ok("null"));
  EXPECT_FALSE(b.h.win("mixer").visible);
  EXPECT_TRUE(b.h.win("main").visible);
  EXPECT_TRUE(b.h.win("main").focused);
  EXPECT_EQ(b.call("request_accessibility"), ok("null"));
}

TEST(ImmediateCommands, AutostartSwitchWritesAndRemovesTheEntry) {
  Bridge b;
  EXPECT_EQ(b.call("set_autostart_enabled", R"({"on":true})"), ok("null"));
  // The entry's value is the program path wrapped in double quotes.
  EXPECT_EQ(b.run_key.values.at("Velmora Media Controller"), "\"/opt/velmora/tunedock\"");
  EXPECT_EQ(b.call("set_autostart_enabled", R"({"on":false})"), ok("null"));
  EXPECT_TRUE(b.run_key.values.empty());
  EXPECT_EQ(b.call("autostart_is_enabled", "{}", "mixer"), ok("false"));
  ASSERT_EQ(b.call("set_autostart_enabled", R"({"on":true})"), ok("null"));
  EXPECT_EQ(b.call("autostart_is_enabled"), ok("true"));
  // autostart_is_enabled takes no arguments, so even the key its setter uses is refused.
  EXPECT_EQ(b.call("autostart_is_enabled", R"({"on":true})"),
            err("invalid args `on` for command `autostart_is_enabled`: command "
                "autostart_is_enabled has no key on"));
  // autostart_is_enabled is allowed from mixer and the default window, but not from a window named
  // other.
  EXPECT_EQ(b.call("autostart_is_enabled", "{}", "other"),
            err("Command autostart_is_enabled not allowed in window other"));
  // A failed write must be answered with the failure's text unchanged.
  b.run_key.fail_write = "Access is denied. (0x80070005)";
  EXPECT_EQ(b.call("set_autostart_enabled", R"({"on":true})"),
            err("Access is denied. (0x80070005)"));
}

TEST(EngineCommands, AnswerTheEnginesRecordsAsCompactJson) {
  Bridge b;
  ScriptedEngine engine;
  engine::MediaTarget t;
  t.id = "Spotify.exe";
  t.title = "Song \"A\"";
  t.playing = true;
  t.can_seek = true;
  t.position_ms = 1500;
  engine.targets = {t};
  engine.art = "data:image/png;base64,AAAA";
  FakeEngine e(*b.h.state, engine.handler());

  // Targets are answered as compact JSON with camelCase keys and escaped quotes. An unset duration
  // becomes null and unset flags become false.
  EXPECT_EQ(b.call("get_sessions"),
            ok(R"([{"appId":"Spotify.exe","title":"Song \"A\"","playing":true,"canSeek":true,)"
               R"("canSkip":false,"positionMs":1500,"durationMs":null,"isCurrent":false,)"
               R"("episode":false}])"));
  // With no sessions scripted, get_now_playing answers an empty array.
  EXPECT_EQ(b.call("get_now_playing", "{}", "mixer"), ok("[]"));
  // The art is answered as a JSON string, or as null once the engine has none.
  EXPECT_EQ(b.call("get_media_art", R"({"artId":"00ff"})", "mixer"),
            ok(R"("data:image/png;base64,AAAA")"));
  engine.art.reset();
  EXPECT_EQ(b.call("get_media_art", R"({"artId":"url:x"})", "mixer"), ok("null"));
}

TEST(EngineCommands, ControlReachesTheEngineDecodedAndAnswersItsOutcome) {
  Bridge b;
  ScriptedEngine engine;
  FakeEngine e(*b.h.state, engine.handler());
  EXPECT_EQ(
      b.call("tunedock",
             R"({"appId":"chrome!tab7","control":{"type":"seekTo","positionMs":90000}})", "mixer"),
      ok("null"));
  EXPECT_EQ(b.call("tunedock", R"({"appId":"a","control":{"type":"setRate","rate":2}})", "mixer"),
            ok("null"));
  engine.control_error = "Spotify.exe has no media session anymore";
  EXPECT_EQ(b.call("tunedock", R"({"appId":"Spotify.exe","control":["next"]})", "mixer"),
            err("Spotify.exe has no media session anymore"));
  // Each control reached the engine in call order with its decoded type, position and rate. The
  // array form ["next"] decodes the same as the object form, with defaults of position 0 and rate
  // 1.
  EXPECT_EQ(engine.asked(),
            (std::vector<std::string>{"control chrome!tab7 5 90000 1", "control a 6 0 2",
                                      "control Spotify.exe 1 0 1"}));
}

TEST(EngineCommands, AnEngineThatHasEndedAnswersEngineStoppedAtOnce) {
  Bridge b;  // a 30 s reply limit: only an immediate answer passes
  // With the engine gone, each engine command must fail at once; waiting for a reply would overrun
  // the limit.
  testing::engine_gone(*b.h.state);
  for (auto [cmd, args] : {std::pair{"get_sessions", "{}"},
                           {"get_now_playing", "{}"},
                           {"tunedock", R"({"appId":"a","control":{"type":"next"}})"},
                           {"get_media_art", R"({"artId":"x"})"}})
    EXPECT_EQ(b.call(cmd, args), err("engine stopped")) << cmd;
  // The audio commands do not go through the engine.
  EXPECT_EQ(b.call("get_audio_apps"), ok("[]"));
}

TEST(EngineCommands, ARequestDroppedUnansweredEndsTheWaitAtOnce) {
  Bridge b;
  // The handler drops each message without replying. The dropped reply must end the wait at once
  // with the timeout text, instead of waiting out the 30 s limit.
  FakeEngine e(*b.h.state, [](engine::EngineMessage&, std::vector<engine::EngineMessage>&) {});
  EXPECT_EQ(b.call("get_now_playing"), err("media sessions did not respond"));
  EXPECT_EQ(b.call("get_media_art", R"({"artId":"x"})"), err("media sessions did not respond"));
}

// A control that the engine reaches only after its asker gave up must not be carried out.
TEST(EngineCommands, ABusyEngineRunsOutTheWaitAndALateReplyFindsNobody) {
  Bridge b(200ms);
  std::mutex gate;
  gate.lock();  // the engine is stuck on an earlier message until the gate opens
  // Counts controls seen by the engine; the checks on a stale control run on the engine's thread.
  std::atomic<int> controls{0};
  FakeEngine e(*b.h.state, [&](engine::EngineMessage& m, std::vector<engine::EngineMessage>&) {
    if (std::holds_alternative<engine::msg::Key>(m)) {
      std::lock_guard lk(gate);
    }
    if (auto* c = std::get_if<engine::msg::ControlRequest>(&m)) {
      ++controls;
      // The asker gave up first, so the engine must not be able to claim the control.
      EXPECT_FALSE(c->claim.take()) << "its asker gave it up, so the engine may not act";
      EXPECT_FALSE(c->reply.post(std::nullopt)) << "nobody waits for this reply any more";
    }
  });
  // Sent first, so the engine is stuck on this message before the control is queued behind it.
  b.h.state->send_to_engine(engine::msg::Key{});
  EXPECT_EQ(b.call("tunedock", R"({"appId":"a","control":{"type":"playPause"}})"),
            err("media sessions did not respond"));
  // When the answer arrives, the engine has not yet seen the control.
  EXPECT_EQ(controls.load(), 0);
  gate.unlock();
  // Once the gate opens, the stale control is still delivered, exactly once.
  EXPECT_TRUE(velmora::testing::wait_until([&] { return controls.load() == 1; }));
}

// A control the engine took just before its asker's wait ran out is carried out: its own
// result, late as it is, is the answer, never "did not respond" for a control that happened.
TEST(EngineCommands, AControlTakenBeforeTheWaitRanOutAnswersItsOwnLateResult) {
  Bridge b(200ms);
  // The app reads the real steady clock, so the deadline the handler sleeps past is a real point
  // in time.
  b.h.app.now = [] { return std::chrono::steady_clock::now(); };
  FakeEngine e(*b.h.state, [](engine::EngineMessage& m, std::vector<engine::EngineMessage>&) {
    auto* c = std::get_if<engine::msg::ControlRequest>(&m);
    if (!c) return;
    // The claim is taken before the deadline. From then on, the asker must wait for this reply,
    // even after its own wait has run out.
    ASSERT_TRUE(c->claim.take());
    // The action runs on past the asker's wait, as a slow media session would make it.
    std::this_thread::sleep_until(c->deadline + 300ms);
    c->reply.post(std::string("a has no media session anymore"));
  });
  EXPECT_EQ(b.call("tunedock", R"({"appId":"a","control":{"type":"next"}})"),
            err("a has no media session anymore"));
  // A second control, also claimed in time and answered late, again answers its own result.
  EXPECT_EQ(b.call("tunedock", R"({"appId":"a","control":{"type":"playPause"}})"),
            err("a has no media session anymore"));
}

// A command's wait counts from its call, not from the start of its job: a job that the
// pool starts only once that wait has run out answers at once and asks the engine nothing.
TEST(EngineCommands, AJobStartedAfterItsWaitRanOutAnswersAndAsksTheEngineNothing) {
  Bridge b(3s);
  ScriptedEngine engine;
  FakeEngine e(*b.h.state, engine.handler());
  // Read by the fake clock below; storing 3 makes the app's clock jump by the full 3 s limit
  // without any real waiting.
  auto moved_on = std::make_shared<std::atomic<int>>(0);  // seconds added to the clock
  b.h.app.now = [moved_on] {
    return std::chrono::steady_clock::now() + std::chrono::seconds(moved_on->load());
  };
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  // Four jobs blocked on the gate fill the pool, so the next two calls are queued with their call
  // time already recorded.
  for (int i = 0; i < 4; ++i) b.pool.post([opened] { opened.wait(); });  // the whole pool
  auto list = b.start("get_now_playing", "{}", "mixer");
  auto control = b.start("tunedock", R"({"appId":"a","control":{"type":"next"}})", "mixer");
  // Moves the clock past the calls' wait before any of their jobs can start.
  moved_on->store(3);
  gate.set_value();
  // Both jobs start after their wait has run out and must answer the timeout without sending
  // anything to the engine.
  EXPECT_EQ(list.get(), err("media sessions did not respond"));
  EXPECT_EQ(control.get(), err("media sessions did not respond"));
  EXPECT_EQ(b.call("get_sessions"), ok("[]"));  // a call in time is served
  // Only the later get_sessions reached the engine; the two expired jobs asked it nothing.
  EXPECT_EQ(engine.asked(), (std::vector<std::string>{"targets"}));
}

TEST(EngineCommands, AnEngineThatNeverAnswersTimesOutEachPendingCall) {
  Bridge b(200ms);
  // Keeps every message unanswered in kept, so each pending call has to run out its own 200 ms
  // wait.
  FakeEngine e(*b.h.state, [](engine::EngineMessage& m, std::vector<engine::EngineMessage>& kept) {
    kept.push_back(std::move(m));
  });
  // Both calls are started before either result is read, so their waits run at the same time.
  auto f1 = b.start("get_sessions", "{}");
  auto f2 = b.start("get_now_playing", "{}", "mixer");
  EXPECT_EQ(f1.get(), err("media sessions did not respond"));
  EXPECT_EQ(f2.get(), err("media sessions did not respond"));
}

TEST(AudioCommands, ListAndSetThroughTheAudioFacility) {
  Bridge b;
  // Fields per app, in order: id, name, exe, icon, volume, muted and peak, as the expected JSON
  // below shows.
  b.audio->apps = {
      {"c:\\apps\\player.exe", "Player", "player.exe", std::nullopt, 0.57f, false, 0.25f},
      {"system", "System sounds", "system", std::nullopt, 1.0f, true, 0.0f}};
  // 0.57f is written as 0.57 and 1.0f as 1.0, so float values are printed in their short float
  // form and not as widened doubles.
  EXPECT_EQ(b.call("get_audio_apps", "{}", "mixer"),
            ok(R"([{"id":"c:\\apps\\player.exe","name":"Player","exe":"player.exe","icon":null,)"
               R"("volume":0.57,"muted":false,"peak":0.25},{"id":"system","name":"System sounds",)"
               R"("exe":"system","icon":null,"volume":1.0,"muted":true,"peak":0.0}])"));

  EXPECT_EQ(b.call("set_app_volume", R"({"id":"system","volume":1})"), ok("null"));
  // A volume of 1.5, above 1, is passed to the facility as given, not clamped.
  EXPECT_EQ(b.call("set_app_volume", R"({"id":"system","volume":1.5})"), ok("null"));
  EXPECT_EQ(b.call("set_app_mute", R"({"id":"system","muted":true})"), ok("null"));
  EXPECT_EQ(b.audio->volumes,
            (std::vector<std::pair<std::string, float>>{{"system", 1.0f}, {"system", 1.5f}}));
  EXPECT_EQ(b.audio->mutes, (std::vector<std::pair<std::string, bool>>{{"system", true}}));

  // Once the facility fails, both setting and listing answer its message as the error.
  b.audio->fail = "system isn't playing audio anymore";
  EXPECT_EQ(b.call("set_app_mute", R"({"id":"system","muted":false})"),
            err("system isn't playing audio anymore"));
  EXPECT_EQ(b.call("get_audio_apps"), err("system isn't playing audio anymore"));
}

TEST(Events, MediaActionGoesToBothWindowsWithNullsForAbsentValues) {
  testing::ShellHarness h;
  auto sink = make_ui_sink(h.shell);
  // An absent appId becomes null, and the event goes to both windows.
  sink(engine::MediaAction{std::nullopt, std::string("Song"), "Seek +30s"});
  EXPECT_EQ(h.events(), testing::to_both("media-action",
                                         R"({"appId":null,"title":"Song","summary":"Seek +30s"})"));
  // With the main window's calls failing, only the mixer receives the event.
  h.shell.fail_window_calls("main", true);
  h.clear_events();
  sink(engine::MediaAction{std::string("a"), std::nullopt, "x"});
  EXPECT_EQ(h.events().size(), 1u) << "a window that cannot take the event is skipped";
}

// Audio calls that never come back must not keep the engine's commands from answering.
TEST(EngineCommands, HungAudioCallsDoNotStarveTheEngineCommands) {
  Bridge b(1s);
  ScriptedEngine engine;
  FakeEngine e(*b.h.state, engine.handler());
  // Every audio call now blocks inside the fake until the hang is released.
  b.audio->set_hung(true);
  // Releases the hang when the test ends, so pool threads stuck in audio calls can return before
  // the Bridge and fake audio go away.
  struct Release {
    FakeAudio& audio;
    ~Release() { audio.set_hung(false); }  // also when an assertion ends the test early
  } release{*b.audio};
  std::vector<std::future<CommandAnswer>> audio_calls;
  // Twelve hung listings, more than the four the test waits to see in progress.
  for (int i = 0; i < 12; ++i) audio_calls.push_back(b.start("get_audio_apps", "{}", "mixer"));
  // Four listings in progress show that hung audio calls are holding threads.
  ASSERT_TRUE(velmora::testing::wait_until([&] {
    std::lock_guard lk(b.audio->mu);
    return b.audio->listings >= 4;
  }));
  auto sessions = b.start("get_sessions", "{}", "mixer");
  auto control = b.start("tunedock", R"({"appId":"a","control":{"type":"next"}})", "mixer");
  // Engine commands must still answer within 5 s while those audio calls hang.
  ASSERT_EQ(sessions.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(sessions.get(), ok("[]"));
  ASSERT_EQ(control.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(control.get(), ok("null"));
  // Releasing the hang lets every queued listing finish with an empty list.
  b.audio->set_hung(false);
  for (auto& f : audio_calls) {
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), ok("[]"));
  }
}

}  // namespace
}  // namespace tunedock::app
