// The audio sessions under Wine, against the stand-in device enumerator (audio_standin.dll)
// registered for the current user in place of Wine's own, which lists no sessions: what
// the facility lists of real processes, how it sets volumes and mute states, how each
// failing call ends up as the platform's text, and the volume keys through the real
// tunedock.exe. Every run ends with the stand-in counting no live object: no reference is
// kept past the program's end, on any path. The stand-in shares the program's
// declarations, so this cannot show they match Windows' own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "platform/keyboard.hpp"
#include "settings/settings.hpp"
#include "tunedock_wine.hpp"
#include "velmora/text.hpp"

namespace tunedock::testing::wine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using velmora::testing::Child;

constexpr unsigned kVolumeMute = 173, kVolumeDown = 174, kVolumeUp = 175;

std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A platform error's text for `code`: the system's message and the code in parentheses, or
// the code alone where Wine has no message for it.
std::string platform_text(const std::string& code) {
  return "(.+ \\(" + code + "\\)|" + code + ")";
}

std::string marker_hex() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx",
                static_cast<unsigned long long>(platform::INJECTED_KEY_MARKER));
  return buf;
}

class WineAudioTest : public WineTunedockTest {
 protected:
  // A program standing for an application that plays audio, run from `file` under the
  // scratch folder: its process id and the id its sessions are listed under.
  struct App {
    std::unique_ptr<Child> child;
    std::uint32_t pid = 0;
    std::string id;
  };

  void SetUp() override {
    WineTunedockTest::SetUp();
    if (IsSkipped()) return;
    register_audio_standin();
  }

  void TearDown() override {
    for (auto& a : apps_) {
      a->close_stdin();
      a->wait(kStart);
    }
    WineTunedockTest::TearDown();
  }

  App start_app(const std::string& file) {
    const fs::path path = scratch / file;
    fs::create_directories(path.parent_path());
    // Copied once: a second process of the same image runs the same file.
    if (!fs::exists(path)) fs::copy_file(setup.programs / "audio_app.exe", path);
    App a;
    a.child = std::make_unique<Child>(setup.wine, std::vector<std::string>{path.string()});
    std::string out;
    EXPECT_TRUE(a.child->wait_out(
        [&](const std::string& o) {
          out = o;
          return o.find('\n') != std::string::npos;
        },
        kStart))
        << a.child->err();
    std::sscanf(out.c_str(), "pid %u", &a.pid);
    a.id = lower_ascii(windows_path(path));
    return a;
  }
  // Keeps the application running until the test ends.
  void keep(App& a) { apps_.push_back(std::move(a.child)); }

  fs::path scenario() const { return scratch / "scenario.json"; }
  std::map<std::string, std::string> scenario_env() const {
    return {{"VELMORA_STANDIN_SCENARIO", windows_path(scenario())}};
  }
  // A new scenario for the next program; the record of the calls starts over.
  void write_scenario(const Json& audio) {
    velmora::testing::write_text(scenario(), Json{{"audio", audio}}.dump(2));
    std::error_code ec;
    fs::remove(record_path(), ec);
  }
  fs::path record_path() const { return scratch / "scenario.json.audio.jsonl"; }
  // Every call the stand-in recorded, in order.
  std::vector<Json> calls() const {
    std::vector<Json> out;
    std::istringstream in(velmora::testing::read_text(record_path()));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(Json::parse(line));
    return out;
  }
  std::vector<Json> calls_named(const std::string& name) const {
    std::vector<Json> out;
    for (auto& c : calls())
      if (c.value("call", "") == name) out.push_back(c);
    return out;
  }
  // The stand-in's last word: every object it made has been released.
  void expect_nothing_live() {
    ASSERT_TRUE(velmora::testing::wait_until(
        [&] {
          auto u = calls_named("unload");
          return !u.empty();
        },
        kStart));
    const auto u = calls_named("unload");
    EXPECT_EQ(u.back()["live"], 0) << velmora::testing::read_text(record_path());
  }

  // audio_probe.exe with these steps: its lines.
  std::vector<std::string> probe(const std::vector<std::string>& steps) {
    std::vector<std::string> args{(setup.programs / "audio_probe.exe").string()};
    args.insert(args.end(), steps.begin(), steps.end());
    std::string out;
    EXPECT_EQ(run(args, &out, scenario_env()), 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  // The keyboard process (its hook older than tunedock's) and tunedock.exe with the
  // settings' volume-key mode, the stand-in media manager and the scenario.
  Child& start_keyboard() {
    keyboard_ = std::make_unique<Child>(
        setup.wine, std::vector<std::string>{(setup.programs / "key_sender.exe").string()});
    EXPECT_TRUE(keyboard_->wait_out(
        [](const std::string& o) { return o.find("ready\n") != std::string::npos; }, kStart))
        << keyboard_->err();
    return *keyboard_;
  }
  Child& start_tunedock(settings::VolumeKeyTarget mode) {
    settings::Settings s;
    s.volume_keys = mode;
    s.volume_step = 5;
    fs::create_directories(roaming());
    velmora::testing::write_text(roaming() / "settings.json", settings::settings_file_text(s));
    register_standin_manager();
    auto& app = start({}, scenario_env());
    wait_started(app);
    EXPECT_EQ(app.out().find("media keys not intercepted"), std::string::npos) << app.out();
    return app;
  }
  bool wait_log_matching(const std::string& pattern) const {
    const std::regex re(pattern);
    return velmora::testing::wait_until([&] { return std::regex_search(log_text(), re); }, kStart);
  }
  // Ends tunedock.exe; when it made audio calls, the stand-in sees them all released, else
  // it has not been loaded at all.
  void stop_tunedock(Child& app, bool audio_used = true) {
    EXPECT_EQ(taskkill(), 0);
    EXPECT_EQ(app.wait(kStart), 0);
    if (audio_used) {
      expect_nothing_live();
    } else {
      EXPECT_TRUE(calls().empty()) << velmora::testing::read_text(record_path());
    }
    if (keyboard_) {
      keyboard_->close_stdin();
      EXPECT_EQ(keyboard_->wait(kStart), 0);
    }
  }

  std::unique_ptr<Child> keyboard_;

 private:
  std::vector<std::unique_ptr<Child>> apps_;
};

TEST_F(WineAudioTest, ListsTheLiveSessionsOfRenderEndpointsMergedByImageAndSetsEachOne) {
  auto first = start_app("apps/Player.exe");
  auto second = start_app("apps/Player.exe");
  auto other = start_app("other/Player.exe");
  auto quiet = start_app("Quiet.exe");
  const Json quiet_session = {{"pid", quiet.pid}, {"peak", 0.6}};
  write_scenario({
      {"devices",
       {
           {{"sessions",
             {
                 {{"pid", first.pid}, {"volume", 0.456}, {"peak", 0.2}, {"muted", true}},
                 {{"system", true}, {"peak", 0.9}},
                 {{"pid", second.pid}, {"volume", 0.3}, {"peak", 0.5}},
                 {{"pid", other.pid}, {"state", "inactive"}, {"volume", 0.8}, {"peak", nullptr}},
                 {{"pid", quiet.pid}, {"state", "expired"}, {"peak", 0.6}},
                 {{"pid", 4000000}, {"peak", 0.6}},  // no such process
                 {{"pid", quiet.pid}, {"peak", 0.6}, {"fail", {{"GetProcessId", "0x80004005"}}}},
                 {{"pid", quiet.pid}, {"peak", 0.6}, {"fail", {{"GetMasterVolume", "0x80004005"}}}},
             }}},
           {{"flow", "capture"}, {"sessions", {quiet_session}}},
           {{"active", false}, {"sessions", {quiet_session}}},
           {{"sessions",
             {{{"pid", "self"}, {"volume", 0.25}, {"refuse", {"IAudioMeterInformation"}}}}}},
       }},
  });
  const std::string gone = "z:\\nowhere\\gone.exe";
  const auto lines = probe({"list", "volume", first.id, "1.5", "mute", first.id, "1", "volume",
                            quiet.id, "0.5", "volume", gone, "0.5", "list"});
  ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);

  const std::string probe_id = lower_ascii(windows_path(setup.programs / "audio_probe.exe"));
  auto app = [](const std::string& id, const std::string& name, const std::string& exe,
                double volume, bool muted, double peak) {
    return Json{{"id", id},         {"name", name},   {"exe", exe},
                {"volume", volume}, {"muted", muted}, {"peak", peak}};
  };
  auto without_icons = [](const std::string& line) {
    EXPECT_EQ(line.rfind("list ", 0), 0u) << line;
    Json list = Json::parse(line.substr(5));
    for (auto& a : list) {
      if (a["id"] == "system") {
        EXPECT_TRUE(a["icon"].is_null());
      }
      a.erase("icon");
    }
    return list;
  };
  // Audible first, the system sounds after the others of their kind, then by name; the two
  // processes of one image are one application (the larger volume, muted only if both
  // are, the larger peak); a session without a meter counts 0.
  EXPECT_EQ(without_icons(lines[0]),
            (Json{app(first.id, "player", "player.exe", 0.46, false, 0.5),
                  app("system", "System sounds", "system", 1, false, 0.9),
                  app(probe_id, "audio_probe", "audio_probe.exe", 0.25, false, 0),
                  app(other.id, "player", "player.exe", 0.8, false, 0)}));
  EXPECT_EQ(lines[1], "ok");
  EXPECT_EQ(lines[2], "ok");
  // Not listed, as its volume cannot be read, but still a session of the application.
  EXPECT_EQ(lines[3], "ok");
  EXPECT_EQ(lines[4], "error gone.exe isn't playing audio anymore");
  EXPECT_EQ(without_icons(lines[5])[0], app(first.id, "player", "player.exe", 1, true, 0.5));

  // Both sessions of the image, clamped, without an event context; of the quiet program
  // only its one live session on an active render endpoint.
  const auto set = calls_named("SetMasterVolume");
  ASSERT_EQ(set.size(), 3u) << Json(set).dump();
  EXPECT_EQ(
      set[0],
      (Json{
          {"call", "SetMasterVolume"}, {"pid", first.pid}, {"level", 1.0}, {"context", nullptr}}));
  EXPECT_EQ(set[1]["pid"], second.pid);
  EXPECT_EQ(set[2]["pid"], quiet.pid);
  const auto mute = calls_named("SetMute");
  ASSERT_EQ(mute.size(), 2u);
  EXPECT_EQ(
      mute[1],
      (Json{{"call", "SetMute"}, {"pid", second.pid}, {"muted", true}, {"context", nullptr}}));
  // Active render endpoints only, each asked for its session manager in process or out.
  for (const auto& e : calls_named("EnumAudioEndpoints"))
    EXPECT_EQ(e, (Json{{"call", "EnumAudioEndpoints"}, {"flow", 0}, {"mask", 1}}));
  for (const auto& a : calls_named("Activate"))
    EXPECT_EQ(a, (Json{{"call", "Activate"},
                       {"iid", "IAudioSessionManager2"},
                       {"context", 23},
                       {"params", nullptr}}));
  expect_nothing_live();
  for (auto* a : {&first, &second, &other, &quiet}) keep(*a);
}

TEST_F(WineAudioTest, AFailingCallEndsTheListingOrTheChangeWithItsTextAndReleasesEverything) {
  auto player = start_app("Player.exe");
  keep(player);
  const Json good = {{"pid", player.pid}, {"peak", 0.5}};
  auto session = [&](const Json& extra) {
    Json s = {{"pid", player.pid}, {"peak", 0.5}};
    s.update(extra);
    return s;
  };
  struct Case {
    std::string what;
    Json audio;
    std::string code;  // of the listing's failure; empty: only the change fails
  } cases[] = {
      {"device enumerator",
       {{"fail", {{"CreateInstance", "0x80070005"}}}, {"sessions", {good}}},
       "0x80070005"},
      {"endpoints",
       {{"fail", {{"EnumAudioEndpoints", "0x8007000E"}}}, {"sessions", {good}}},
       "0x8007000E"},
      {"endpoint", {{"fail", {{"Item", "0x80070490"}}}, {"sessions", {good}}}, "0x80070490"},
      {"session manager",
       {{"devices", {{{"sessions", {good}}}, {{"fail", {{"Activate", "0x88890004"}}}}}}},
       "0x88890004"},
      {"session enumerator",
       {{"devices",
         {{{"sessions", {good}}}, {{"fail", {{"GetSessionEnumerator", "0x80004001"}}}}}}},
       "0x80004001"},
      {"session",
       {{"devices", {{{"sessions", {good, good}}, {"fail", {{"GetSession", "0x80004005"}}}}}}},
       "0x80004005"},
      {"state",
       {{"sessions", {good, session({{"fail", {{"GetState", "0x8000FFFF"}}}})}}},
       "0x8000FFFF"},
      {"session control",
       {{"sessions", {good, session({{"refuse", {"IAudioSessionControl2"}}})}}},
       "0x80004002"},
      {"volume control",
       {{"sessions", {good, session({{"refuse", {"ISimpleAudioVolume"}}})}}},
       "0x80004002"},
      {"setting the volume",
       {{"sessions", {session({{"fail", {{"SetMasterVolume", "0x80070005"}}}}), good}}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_scenario(c.audio);
    const auto lines = probe({"list", "volume", player.id, "0.5"});
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    const std::regex failed("error " + platform_text(c.code.empty() ? "0x80070005" : c.code));
    if (c.code.empty()) {
      EXPECT_EQ(lines[0].rfind("list [", 0), 0u) << lines[0];
      EXPECT_TRUE(std::regex_match(lines[1], failed)) << lines[1];
      // The change stops at the session that failed.
      EXPECT_EQ(calls_named("SetMasterVolume").size(), 1u);
    } else {
      EXPECT_TRUE(std::regex_match(lines[0], failed)) << lines[0];
      EXPECT_TRUE(std::regex_match(lines[1], failed)) << lines[1];
      EXPECT_TRUE(calls_named("SetMasterVolume").empty());
    }
    expect_nothing_live();
  }
}

// The mixer's audio commands through the control channel reach the stand-in's sessions:
// the listing as the page gets it, a volume and a mute for one application.
TEST_F(WineAudioTest, TheMixersAudioCommandsListAndSetTheApplicationsSessions) {
  auto player = start_app("Player.exe");
  keep(player);
  write_scenario({{"sessions", {{{"pid", player.pid}, {"volume", 0.25}, {"peak", 0.5}}}}});
  const std::string pipe = control_pipe_name();
  auto env = scenario_env();
  env["TUNEDOCK_CONTROL"] = pipe;
  register_standin_manager();
  auto& app = start({}, env);
  wait_started(app);
  ControlRelay relay(setup, pipe);
  ASSERT_TRUE(relay.connected()) << relay.child().err();
  auto invoke = [&](const std::string& cmd, const std::string& args) {
    return Json::parse(
        relay.request(R"("op":"invoke","window":"mixer","cmd":")" + cmd + R"(","args":)" + args));
  };

  const Json listed = invoke("get_audio_apps", "{}");
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  const Json* found = nullptr;
  for (const auto& a : listed["ok"])
    if (a["id"] == player.id) found = &a;
  ASSERT_NE(found, nullptr) << listed.dump();
  EXPECT_EQ((*found)["exe"], "player.exe");
  EXPECT_EQ((*found)["volume"], 0.25);
  EXPECT_EQ((*found)["muted"], false);

  const std::string id = Json(player.id).dump();
  for (const auto& [cmd, args] :
       {std::pair{"set_app_volume", R"({"id":)" + id + R"(,"volume":0.75})"},
        std::pair{"set_app_mute", R"({"id":)" + id + R"(,"muted":true})"}}) {
    const Json answer = invoke(cmd, args);
    EXPECT_TRUE(answer.contains("ok") && answer["ok"].is_null()) << cmd << " " << answer.dump();
  }
  std::vector<Json> changes;
  for (const auto& c : calls())
    if (c["call"] == "SetMute" || c["call"] == "SetMasterVolume") changes.push_back(c);
  EXPECT_EQ(
      changes,
      (std::vector<Json>{
          {{"call", "SetMasterVolume"}, {"pid", player.pid}, {"level", 0.75}, {"context", nullptr}},
          {{"call", "SetMute"}, {"pid", player.pid}, {"muted", true}, {"context", nullptr}}}));
  relay.child().close_stdin();
  stop_tunedock(app);
}

TEST_F(WineAudioTest, VolumeKeysStepAndMuteTheSoundingApplicationInPlayingAppMode) {
  auto player = start_app("Player.exe");
  auto quiet = start_app("Quiet.exe");
  write_scenario({{"sessions",
                   {{{"pid", quiet.pid}, {"volume", 0.9}, {"peak", 0.0}},
                    {{"pid", player.pid}, {"volume", 0.47}, {"muted", true}, {"peak", 0.4}},
                    // Never chosen, however loud.
                    {{"system", true}, {"peak", 0.9}}}}});
  auto& keyboard = start_keyboard();
  auto& app = start_tunedock(settings::VolumeKeyTarget::PlayingApp);

  struct Step {
    unsigned vk;
    std::string summary;
    std::vector<Json> changes;  // the calls that change the session, in order
  } steps[] = {
      // Muted: unmuted first, then up to the next multiple of the step.
      {kVolumeUp,
       "Volume 50%",
       {{{"call", "SetMute"}, {"pid", player.pid}, {"muted", false}, {"context", nullptr}},
        {{"call", "SetMasterVolume"}, {"pid", player.pid}, {"level", 0.5}, {"context", nullptr}}}},
      {kVolumeDown,
       "Volume 45%",
       {{{"call", "SetMasterVolume"}, {"pid", player.pid}, {"level", 0.45}, {"context", nullptr}}}},
      {kVolumeMute,
       "Muted",
       {{{"call", "SetMute"}, {"pid", player.pid}, {"muted", true}, {"context", nullptr}}}},
  };
  std::size_t seen_changes = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.summary);
    keyboard.write_stdin("press " + std::to_string(s.vk) + "\n");
    ASSERT_TRUE(wait_log("player.exe: " + s.summary)) << log_text();
    std::vector<Json> changes;
    for (const auto& c : calls())
      if (c["call"] == "SetMute" || c["call"] == "SetMasterVolume") changes.push_back(c);
    ASSERT_EQ(changes.size(), seen_changes + s.changes.size()) << Json(changes).dump();
    EXPECT_EQ(std::vector<Json>(changes.begin() + seen_changes, changes.end()), s.changes);
    seen_changes = changes.size();
  }
  // Taken by tunedock's hook: none reached the older one.
  for (unsigned vk : {kVolumeMute, kVolumeDown, kVolumeUp})
    EXPECT_EQ(keyboard.out().find("seen " + std::to_string(vk) + " "), std::string::npos)
        << keyboard.out();
  stop_tunedock(app);
  keep(player);
  keep(quiet);
}

TEST_F(WineAudioTest, AVolumeKeyNoApplicationTakesGoesToTheSystem) {
  auto player = start_app("Player.exe");
  keep(player);
  struct Case {
    std::string what;
    settings::VolumeKeyTarget mode;
    Json audio;
    std::string reaches;  // what the older hook sees
  } cases[] = {
      {"system mode: not taken",
       settings::VolumeKeyTarget::System,
       {{"sessions", {{{"pid", player.pid}, {"peak", 0.4}}}}},
       "seen 175 down 0\n"},
      {"nothing sounding: sent on with the marker",
       settings::VolumeKeyTarget::PlayingApp,
       {{"sessions", {{{"pid", player.pid}, {"peak", 0.0}}, {{"system", true}, {"peak", 0.9}}}}},
       "seen 175 down " + marker_hex() + "\n"},
      {"listing failed: sent on with the marker",
       settings::VolumeKeyTarget::PlayingApp,
       {{"fail", {{"EnumAudioEndpoints", "0x8007000E"}}},
        {"sessions", {{{"pid", player.pid}, {"peak", 0.4}}}}},
       "seen 175 down " + marker_hex() + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_scenario(c.audio);
    auto& keyboard = start_keyboard();
    auto& app = start_tunedock(c.mode);
    keyboard.write_stdin("press 175\n");
    ASSERT_TRUE(keyboard.wait_out(
        [&](const std::string& o) { return o.find(c.reaches) != std::string::npos; }, kStart))
        << keyboard.out();
    EXPECT_TRUE(calls_named("SetMasterVolume").empty());
    EXPECT_TRUE(calls_named("SetMute").empty());
    if (c.audio.contains("fail")) {
      EXPECT_TRUE(
          wait_log_matching("listing audio sessions failed: " + platform_text("0x8007000E")))
          << log_text();
    }
    stop_tunedock(app, c.mode == settings::VolumeKeyTarget::PlayingApp);
  }
}

TEST_F(WineAudioTest, AFailedVolumeChangeIsReportedAndTheNextKeyStillWorks) {
  auto player = start_app("Player.exe");
  keep(player);
  write_scenario({{"sessions",
                   {{{"pid", player.pid},
                     {"volume", 0.5},
                     {"peak", 0.4},
                     {"fail", {{"SetMasterVolume", "0x80070005"}}}}}}});
  auto& keyboard = start_keyboard();
  auto& app = start_tunedock(settings::VolumeKeyTarget::PlayingApp);
  keyboard.write_stdin("press 175\n");
  EXPECT_TRUE(
      wait_log_matching("player\\.exe: Volume change failed: " + platform_text("0x80070005")))
      << log_text();
  keyboard.write_stdin("press 173\n");
  EXPECT_TRUE(wait_log("player.exe: Muted")) << log_text();
  EXPECT_EQ(calls_named("SetMute").size(), 1u);
  stop_tunedock(app);
}

}  // namespace
}  // namespace tunedock::testing::wine
