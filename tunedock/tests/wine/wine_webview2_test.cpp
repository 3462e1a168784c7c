// tunedock.exe's pages under Wine: the real program with the stand-in WebView2Loader.dll
// (webview2_standin.cpp) put beside it, as the real loader is on Windows. The stand-in plays
// the runtime and the page: it records every call the program makes on it and does what a
// scenario says (the page's requests, its messages, navigations, crashes, failing calls), so
// these tests show what the program asks of WebView2 and how it answers the page, not that
// a page paints; only Windows with the runtime shows that.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/tray_windows/mixer_placement.hpp"
#include "settings/settings.hpp"
#include "tunedock_wine.hpp"

namespace tunedock::testing::wine {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using velmora::testing::Child;
using velmora::testing::wait_until;

constexpr char kRuntimeUrl[] = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// A playing song of 3 minutes at 1:00, for the media stand-in.
json song() {
  return {{"app", "Cadence.exe"}, {"title", "Harbour Lights"}, {"artist", "The Tides"},
          {"status", "playing"},  {"positionMs", 60000},       {"durationMs", 180000},
          {"rate", 1.0}};
}

// One text the page posts, in `window` ("*": both), at its first load unless `extra` says.
json post(const std::string& window, const std::string& text, json extra = json::object()) {
  json step{{"window", window}, {"post", text}};
  step.update(extra);
  return step;
}

json step(const std::string& window, const std::string& key, json value,
          json extra = json::object()) {
  json s{{"window", window}, {key, std::move(value)}};
  s.update(extra);
  return s;
}

class WineWebView2Test : public WineTunedockTest {
 protected:
  void SetUp() override {
    WineTunedockTest::SetUp();
    if (IsSkipped()) return;
    // The program's folder of this test: tunedock.exe, tabferry.exe and the stand-in loader.
    fs::create_directories(app_dir());
    for (const char* name : {"tunedock.exe", "tabferry.exe"})
      fs::copy_file(setup.exe.parent_path() / name, app_dir() / name,
                    fs::copy_options::overwrite_existing);
    loader(true);
  }

  void TearDown() override {
    WineTunedockTest::TearDown();
    if (!HasFailure()) return;
    // What the stand-in saw, for the reader of a failure.
    std::istringstream in(velmora::testing::read_text(scratch / "scenario.json.webview2.jsonl"));
    for (std::string line; std::getline(in, line);)
      std::cout << "stand-in: " << line.substr(0, 400) << "\n";
  }

  fs::path app_dir() const { return scratch / "app"; }
  fs::path exe() const { return app_dir() / "tunedock.exe"; }
  void loader(bool present) {
    if (present)
      fs::copy_file(setup.programs / "WebView2Loader.dll", app_dir() / "WebView2Loader.dll",
                    fs::copy_options::overwrite_existing);
    else
      fs::remove(app_dir() / "WebView2Loader.dll");
  }

  // The scenario of both stand-ins: the loader's and the media session manager's (one
  // playing song), and settings in place (no settings window at the start).
  void scenario(const json& webview2) {
    register_standin_manager();
    json w = webview2;
    w["windows"] = {{"Velmora Media Controller", "main"}, {"Volume", "mixer"}};
    velmora::testing::write_text(scenario_file(),
                                 json{{"webview2", w}, {"media", {{"sessions", {song()}}}}}.dump());
    fs::create_directories(roaming());
    velmora::testing::write_text(roaming() / "settings.json", settings::settings_file_text({}));
  }
  fs::path scenario_file() const { return scratch / "scenario.json"; }

  Child& start_app() {
    auto& app = start(exe(), {{"VELMORA_STANDIN_SCENARIO", windows_path(scenario_file())},
                              {"TUNEDOCK_CONTROL", pipe}});
    wait_started(app);
    return app;
  }

  static std::vector<json> read_lines(const fs::path& file) {
    std::vector<json> out;
    std::istringstream in(velmora::testing::read_text(file));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(json::parse(line, nullptr, false));
    return out;
  }
  // Every call the stand-in loader recorded, in order.
  std::vector<json> calls() const { return read_lines(scratch / "scenario.json.webview2.jsonl"); }
  std::vector<json> calls_of(const std::string& name, const std::string& window = "") const {
    std::vector<json> out;
    for (auto& c : calls())
      if (c.value("call", "") == name && (window.empty() || c.value("window", "") == window))
        out.push_back(c);
    return out;
  }
  bool wait_calls(const std::string& name, const std::string& window, std::size_t n) {
    return wait_until([&] { return calls_of(name, window).size() >= n; }, kStart);
  }
  std::vector<json> media_calls_of(const std::string& name) const {
    std::vector<json> out;
    for (auto& c : read_lines(scratch / "scenario.json.media.jsonl"))
      if (c.value("call", "") == name) out.push_back(c);
    return out;
  }

  // The texts the program posted to a window's page, read as JSON.
  std::vector<json> delivered(const std::string& window) const {
    std::vector<json> out;
    for (auto& c : calls_of("PostWebMessageAsString", window))
      out.push_back(json::parse(c.value("text", ""), nullptr, false));
    return out;
  }
  // The answer to the page's request `id`, once it comes.
  std::optional<json> answer(const std::string& window, int id) {
    std::optional<json> found;
    wait_until(
        [&] {
          for (auto& d : delivered(window))
            if (d.is_object() && d.contains("id") && d["id"] == id) found = d;
          return found.has_value();
        },
        kStart);
    return found;
  }
  bool has_answer(const std::string& window, int id) const {
    for (auto& d : delivered(window))
      if (d.is_object() && d.contains("id") && d["id"] == id) return true;
    return false;
  }

  // Ends the program as the system asks it to; the stand-in is then unloaded with none of
  // its objects left alive (every reference the program took was released).
  void stop(Child& app) {
    EXPECT_EQ(taskkill(), 0);
    EXPECT_EQ(app.wait(kStart), 0) << app.out() << app.err();
    const auto all = calls();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), (json{{"call", "unload"}, {"live", 0}}));
    for (auto& c : all) EXPECT_NE(c.value("call", ""), "notImplemented") << c.dump();
    for (auto& c : all) EXPECT_FALSE(c.value("wrongThread", false)) << c.dump();
  }

  // The child windows' texts of the window titled `title`.
  std::string child_texts(const std::string& title) {
    std::string out;
    run({(setup.programs / "window_probe.exe").string(), title}, &out);
    return out;
  }

  // Whether a line of the log holds every one of `needles` (letters in either case, as
  // codes are written in hexadecimal).
  bool logged(const std::vector<std::string>& needles) const {
    auto lower = [](std::string s) {
      for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return s;
    };
    std::istringstream in(lower(log_text()));
    for (std::string line; std::getline(in, line);) {
      bool all = true;
      for (const auto& n : needles) all = all && line.find(lower(n)) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
  std::size_t count_in_log(const std::string& needle) const {
    const auto text = log_text();
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }

  // The program's local application-data folder as Windows programs name it.
  std::string local_windows() const {
    return "C:\\users\\" + user_dir().filename().string() +
           "\\AppData\\Local\\com.velmora.tunedock";
  }

  std::string pipe = control_pipe_name();
};

bool iequals_prefix(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// The runtime's wildcard filters ('*' any run, '?' one character).
bool filter_matches(const std::string& p, const std::string& u, std::size_t i = 0,
                    std::size_t j = 0) {
  if (i == p.size()) return j == u.size();
  if (p[i] == '*')
    return filter_matches(p, u, i + 1, j) || (j < u.size() && filter_matches(p, u, i, j + 1));
  return j < u.size() && (p[i] == '?' || p[i] == u[j]) && filter_matches(p, u, i + 1, j + 1);
}

std::string header(const std::string& headers, const std::string& name) {
  std::istringstream in(headers);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos || !iequals_prefix(line.substr(0, colon), name) ||
        colon != name.size())
      continue;
    auto v = line.substr(colon + 1);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    return v;
  }
  return {};
}

TEST_F(WineWebView2Test, StartsOneEnvironmentAndAViewPerWindowReadyBeforeItsPageLoads) {
  scenario(json::object());
  auto& app = start_app();
  ASSERT_TRUE(wait_calls("Navigate", "main", 1) && wait_calls("Navigate", "mixer", 1))
      << log_text();

  const auto envs = calls_of("CreateCoreWebView2EnvironmentWithOptions");
  ASSERT_EQ(envs.size(), 1u);
  const auto& env = envs[0];
  EXPECT_EQ(env["apartment"], "sta");
  // Under the program's local application data, never beside the program.
  const std::string folder = env.value("userDataFolder", "");
  EXPECT_TRUE(iequals_prefix(folder, local_windows() + "\\")) << folder;
  EXPECT_FALSE(iequals_prefix(folder, windows_path(app_dir()))) << folder;
  // The program's own scheme, secure with an authority part, its own origin allowed.
  json scheme;
  for (auto& s : env.value("schemes", json::array()))
    if (s.value("name", "") == "tunedock") scheme = s;
  ASSERT_TRUE(scheme.is_object()) << env.dump();
  EXPECT_EQ(scheme["secure"], true);
  EXPECT_EQ(scheme["authority"], true);
  const auto origins = scheme.value("origins", json::array());
  EXPECT_NE(std::find(origins.begin(), origins.end(), "tunedock://localhost"), origins.end())
      << scheme.dump();

  // A view per window, on its window.
  std::size_t controllers = calls_of("CreateCoreWebView2Controller").size() +
                            calls_of("CreateCoreWebView2ControllerWithOptions").size();
  EXPECT_EQ(controllers, 2u);
  for (auto name : {"CreateCoreWebView2Controller", "CreateCoreWebView2ControllerWithOptions"})
    for (auto& c : calls_of(name)) EXPECT_EQ(c["parentIsWindow"], true) << c.dump();

  for (const std::string window : {"main", "mixer"}) {
    SCOPED_TRACE(window);
    const auto nav = calls_of("Navigate", window).front();
    EXPECT_TRUE(nav.value("uri", "").starts_with("tunedock://localhost/")) << nav.dump();
    // The bridge's script is in place before the page is asked for, and posts through the
    // runtime's own channel.
    EXPECT_GE(nav.value("scripts", 0), 1) << nav.dump();
    const auto scripts = calls_of("AddScriptToExecuteOnDocumentCreated", window);
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts[0]["postsWithChromeWebview"], true);
    EXPECT_EQ(scripts[0]["label"], window);
    // What the page may not have, as in the GTK shell.
    const json& s = nav["settings"];
    for (const char* off :
         {"AreDefaultContextMenusEnabled", "AreDevToolsEnabled", "IsStatusBarEnabled",
          "IsZoomControlEnabled", "AreBrowserAcceleratorKeysEnabled", "AreHostObjectsAllowed"})
      EXPECT_EQ(s[off], false) << off;
    for (const char* on : {"IsScriptEnabled", "IsWebMessageEnabled"}) EXPECT_EQ(s[on], true) << on;
    // The page's own address goes through the program's resource filter.
    bool filtered = false;
    for (auto name :
         {"AddWebResourceRequestedFilter", "AddWebResourceRequestedFilterWithRequestSourceKinds"})
      for (auto& f : calls_of(name, window))
        filtered = filtered || filter_matches(f.value("uri", ""), nav.value("uri", ""));
    EXPECT_TRUE(filtered);
  }
  EXPECT_TRUE(calls_of("AddHostObjectToScript").empty());
  EXPECT_TRUE(calls_of("OpenDevToolsWindow").empty());

  // The page's background is the view's from its first frame, given at its creation (no
  // white frame first).
  std::size_t with_background = 0;
  for (auto& c : calls_of("CreateCoreWebView2ControllerWithOptions"))
    with_background += c.contains("background");
  EXPECT_TRUE(with_background == 2u || env.contains("backgroundVariable")) << env.dump();
  stop(app);
}

TEST_F(WineWebView2Test, ThePagesRequestsAreAnsweredFromTheEmbeddedAssetsAndNothingElse) {
  const std::string base = "tunedock://localhost/";
  scenario({{"page",
             {step("mixer", "request", base + "no/such/page"),
              step("mixer", "request", base + "assets/%2e%2e/%2e%2e/settings.json"),
              step("mixer", "request", base + "assets/..%2f..%2findex.html"),
              step("mixer", "request", base + "index.html%00.js"),
              step("mixer", "request", "https://example.com/index.html")}}});
  auto& app = start_app();
  ASSERT_TRUE(wait_calls("response", "mixer", 8)) << log_text();
  const fs::path dist = TUNEDOCK_PAGE_DIST;
  const auto index_size = fs::file_size(dist / "index.html");
  std::map<std::string, json> by_uri;
  for (auto& r : calls_of("response", "mixer")) by_uri[r.value("uri", "")] = r;

  // The document and what it names, each with its content type.
  const auto page = calls_of("Navigate", "mixer").front().value("uri", "");
  ASSERT_TRUE(by_uri.count(page)) << page;
  EXPECT_EQ(by_uri[page]["status"], 200);
  EXPECT_EQ(by_uri[page]["bytes"], index_size);
  EXPECT_TRUE(header(by_uri[page].value("headers", ""), "Content-Type").starts_with("text/html"))
      << by_uri[page].dump();
  int assets = 0;
  for (const auto& e : fs::directory_iterator(dist / "assets")) {
    const auto name = e.path().filename().string();
    const auto uri = base + "assets/" + name;
    SCOPED_TRACE(uri);
    ASSERT_TRUE(by_uri.count(uri));
    const auto& r = by_uri[uri];
    EXPECT_EQ(r["status"], 200);
    EXPECT_EQ(r["bytes"], fs::file_size(e.path()));
    const auto type = header(r.value("headers", ""), "Content-Type");
    EXPECT_TRUE(type.starts_with(name.ends_with(".js") ? "text/javascript" : "text/css")) << type;
    ++assets;
  }
  EXPECT_GE(assets, 2);

  // A path that names no asset gets the page.
  ASSERT_TRUE(by_uri.count(base + "no/such/page"));
  EXPECT_EQ(by_uri[base + "no/such/page"]["status"], 200);
  EXPECT_EQ(by_uri[base + "no/such/page"]["bytes"], index_size);
  // A path that climbs out or hides a NUL gets neither a file nor the page.
  for (const auto& bad : {base + "assets/%2e%2e/%2e%2e/settings.json",
                          base + "assets/..%2f..%2findex.html", base + "index.html%00.js"}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(by_uri.count(bad));
    const auto& r = by_uri[bad];
    EXPECT_TRUE(r.value("none", false) || r.value("status", 0) >= 400) << r.dump();
  }
  // Another address is not the program's to answer.
  ASSERT_TRUE(by_uri.count("https://example.com/index.html"));
  const auto& other = by_uri["https://example.com/index.html"];
  EXPECT_TRUE(!other.value("filtered", true) || other.value("none", false)) << other.dump();
  stop(app);
}

TEST_F(WineWebView2Test, ThePageTalksToTheProgramThroughTheGateAndTheMixerShowsWhereItAsks) {
  const std::string too_long_head = R"({"id":5,"cmd":"get_settings","args":{)";
  scenario({{"page",
             {post("mixer", R"({"id":1,"cmd":"get_now_playing","args":{}})"),
              post("mixer", R"({"id":9,"cmd":"get_now_playing","args":{}})", {{"afterMs", 3000}}),
              post("mixer", R"({"id":2,"cmd":"event_listen","args":{"event":"mixer-shown"}})"),
              post("mixer", R"({"id":3,"cmd":"no_such_command","args":{}})"),
              // Another document: a frame of another site, or a page the view was led to.
              post("mixer", R"({"id":4,"cmd":"get_settings","args":{}})",
                   {{"source", "https://frame.example/"}}),
              // A child frame of the page's own: its messages are its frame's, which the
              // program never listens to.
              post("mixer", R"({"id":8,"cmd":"get_settings","args":{}})", {{"frame", true}}),
              // What the bridge posts in place of a text over the limit, and such a text
              // posted past the bridge.
              step("mixer", "postJson", {{"tooLong", 2000000}, {"head", too_long_head}}),
              post("mixer", R"({"id":6,"cmd":"get_settings","args":{}})", {{"padTo", 1100000}}),
              // Not a text at all.
              step("mixer", "postJson", 42),
              post("mixer", R"({"id":7,"cmd":"fit_mixer","args":{"height":300}})",
                   {{"afterMs", 500}})}}});
  auto& app = start_app();

  // The page asks for what plays as it loads, and again later: both are answered.
  for (int id : {1, 9}) {
    SCOPED_TRACE(id);
    const auto playing = answer("mixer", id);
    EXPECT_TRUE(playing) << log_text();
    if (!playing) continue;
    ASSERT_TRUE(playing->contains("ok")) << playing->dump();
    ASSERT_TRUE((*playing)["ok"].is_array() && !(*playing)["ok"].empty()) << playing->dump();
    EXPECT_EQ((*playing)["ok"][0]["appId"], "Cadence.exe");
    EXPECT_EQ((*playing)["ok"][0]["title"], "Harbour Lights");
  }
  EXPECT_EQ(answer("mixer", 2), (json{{"id", 2}, {"ok", 1}}));
  EXPECT_EQ(answer("mixer", 3), (json{{"id", 3}, {"err", "Command no_such_command not allowed"}}));
  EXPECT_EQ(answer("mixer", 5),
            (json{{"id", 5}, {"err", "request too long: more than 1048576 bytes"}}));
  EXPECT_EQ(answer("mixer", 6),
            (json{{"id", 6}, {"err", "request too long: 1100000 bytes (at most 1048576)"}}));
  EXPECT_EQ(answer("mixer", 7), (json{{"id", 7}, {"ok", nullptr}}));
  // The message of another document and the one that is no text: logged, unanswered.
  EXPECT_FALSE(has_answer("mixer", 4));
  // The child frame's: the program holds no frame's events, so none of it reaches the
  // bridge.
  const auto framed = calls_of("message", "mixer");
  const auto from_frame = std::find_if(framed.begin(), framed.end(),
                                       [](const json& m) { return m.value("frame", false); });
  ASSERT_NE(from_frame, framed.end());
  EXPECT_EQ((*from_frame)["frameListeners"], 0) << from_frame->dump();
  EXPECT_FALSE(has_answer("mixer", 8));
  EXPECT_GE(count_in_log("window mixer: ignored a"), 2u) << log_text();
  // Nothing reached the settings window's page.
  EXPECT_TRUE(delivered("main").empty());

  // A real click on the tray icon shows the mixer beside it at the height its page asked,
  // its view visible, and tells the page, which listens.
  const auto t = tray();
  ASSERT_TRUE(t);
  const int cx = t->x + 8, cy = t->y + 8;
  ASSERT_EQ(xdotool({"mousemove", std::to_string(cx), std::to_string(cy), "click", "1"}), 0);
  ASSERT_TRUE(wait_until([&] { return shown(kMixerTitle); }, kStart)) << log_text();
  const shell::Monitor monitor{{0, 0, 1280, 800}, {0, 0, 1280, 800}, 1.0};
  const auto p = app::place_mixer_on({double(cx), double(cy), 1, 1, false}, 300, monitor);
  const auto mixer = x_windows(kMixerTitle, true);
  ASSERT_EQ(mixer.size(), 1u);
  EXPECT_EQ(mixer[0].x, p.px);
  EXPECT_EQ(mixer[0].y, p.py);
  EXPECT_EQ(mixer[0].width, int(p.pwidth));
  EXPECT_EQ(mixer[0].height, int(p.pheight));
  const json shown_event{{"event", "mixer-shown"}, {"payload", nullptr}};
  EXPECT_TRUE(wait_until(
      [&] {
        auto d = delivered("mixer");
        return std::find(d.begin(), d.end(), shown_event) != d.end();
      },
      kStart));
  auto visibility = [&](const std::string& window) {
    auto v = calls_of("put_IsVisible", window);
    return v.empty() ? std::optional<bool>() : std::optional<bool>(v.back()["value"] == true);
  };
  EXPECT_TRUE(wait_until([&] { return visibility("mixer") == true; }, kStart));
  // The view of a window never shown is invisible (the runtime makes views visible).
  EXPECT_EQ(visibility("main"), false);

  // Another window taking the activation (the settings window, brought up by a second
  // start) hides the mixer, and its view is made invisible.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  auto& second = start(exe(), {{"VELMORA_STANDIN_SCENARIO", windows_path(scenario_file())}});
  EXPECT_EQ(second.wait(kStart), 0);
  EXPECT_TRUE(wait_until([&] { return shown(kMainTitle); }, kStart));
  EXPECT_TRUE(wait_until([&] { return !shown(kMixerTitle); }, kStart));
  EXPECT_TRUE(wait_until([&] { return visibility("mixer") == false; }, kStart));
  EXPECT_TRUE(wait_until([&] { return visibility("main") == true; }, kStart));
  stop(app);
}

TEST_F(WineWebView2Test, ThePageCannotLeaveItsWindowNorOpenAnother) {
  // The navigation last: one that went through would end the page and its later steps.
  scenario({{"page",
             {step("*", "newWindow", "https://example.com/popup"),
              step("*", "moveFocus", "next", {{"afterMs", 200}}),
              step("*", "navigate", "https://example.com/", {{"afterMs", 400}})}}});
  auto& app = start_app();
  for (const std::string window : {"main", "mixer"}) {
    SCOPED_TRACE(window);
    std::optional<json> away;
    EXPECT_TRUE(wait_until(
        [&] {
          for (auto& n : calls_of("navigation", window))
            if (n["uri"] == "https://example.com/") away = n;
          return away.has_value();
        },
        kStart))
        << log_text();
    if (away) {
      EXPECT_EQ((*away)["cancelled"], true);
    }
    const auto windows = calls_of("newWindow", window);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]["opened"], false);
    // Tabbing past the page's last control comes back into the page.
    const auto focus = calls_of("moveFocus", window);
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus[0]["handled"], true);
  }
  stop(app);
}

TEST_F(WineWebView2Test, AnEndedProcessBringsThePageBackAndTheFourthInARowGivesUp) {
  struct Case {
    const char* name;
    json page;
    // Each window's page loads at least this often.
    std::size_t main_loads, mixer_loads;
  } cases[] = {
      {"a render process that exited: the page is loaded again",
       {step("mixer", "processFailed", "render-exited")},
       1,
       2},
      {"the browser process exited: both views are made again",
       {step("mixer", "processFailed", "browser-exited")},
       2,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(local());
    fs::remove(scratch / "scenario.json.webview2.jsonl");
    scenario({{"page", c.page}});
    auto& app = start_app();
    for (auto [window, loads] : {std::pair{"main", c.main_loads}, {"mixer", c.mixer_loads}}) {
      SCOPED_TRACE(window);
      EXPECT_TRUE(wait_until(
          [&] {
            std::size_t pages = 0;
            for (auto& r : calls_of("response", window))
              pages += r.value("uri", "").starts_with("tunedock://localhost/") &&
                       r.value("status", 0) == 200 && !r.value("uri", "").ends_with(".js") &&
                       !r.value("uri", "").ends_with(".css");
            return pages >= loads;
          },
          kStart))
          << log_text();
    }
    stop(app);
  }

  // The settings window's page ends at every load: after the fourth in a row the window
  // says so in a line and the log has why; the next show tries again.
  fs::remove_all(local());
  fs::remove(scratch / "scenario.json.webview2.jsonl");
  scenario({{"page", {step("main", "processFailed", "render-exited", {{"everyLoad", true}})}}});
  auto& app = start_app();
  ASSERT_TRUE(wait_log("window main: the page's web process ended 4 times in a row")) << log_text();
  const auto failed = calls_of("processFailed", "main").size();
  EXPECT_EQ(failed, 4u);
  auto& second = start(exe(), {{"VELMORA_STANDIN_SCENARIO", windows_path(scenario_file())}});
  EXPECT_EQ(second.wait(kStart), 0);
  EXPECT_TRUE(wait_until([&] { return shown(kMainTitle); }, kStart));
  EXPECT_TRUE(wait_until([&] { return calls_of("processFailed", "main").size() > failed; }, kStart))
      << "the page is loaded again when the window is shown";
  stop(app);
}

TEST_F(WineWebView2Test, WithoutTheRuntimeEachWindowSaysWhatItNeedsAndTheKeysStillWork) {
  struct Case {
    const char* name;
    bool loader;
    json webview2;
    std::vector<std::string> line;
  } cases[] = {
      {"no WebView2Loader.dll beside the program",
       false,
       json::object(),
       {"WebView2Loader.dll", "0x8007007E"}},
      {"no runtime installed",
       true,
       {{"fail", {{"CreateCoreWebView2EnvironmentWithOptions", "0x80070002"}}}},
       {"0x80070002"}},
      // A runtime that never answers: nothing fails, so only the program's own watch on
      // each step of the start can tell, after its limit.
      {"the environment never comes",
       true,
       {{"never", {"CreateCoreWebView2EnvironmentWithOptions"}}},
       {"web views:", "WebView2 environment has not come 30 s after"}},
      {"the views never come",
       true,
       {{"never", {"CreateCoreWebView2Controller", "CreateCoreWebView2ControllerWithOptions"}}},
       {"window main:", "web view has not come 30 s after"}},
      {"the bridge's script never completes",
       true,
       {{"never", {"AddScriptToExecuteOnDocumentCreated"}}},
       {"window main:", "bridge has not been added 30 s after"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(local());
    fs::remove(scratch / "scenario.json.webview2.jsonl");
    fs::remove(scratch / "scenario.json.media.jsonl");
    loader(c.loader);
    scenario(c.webview2);
    Child keyboard(setup.wine,
                   std::vector<std::string>{(setup.programs / "key_sender.exe").string()});
    ASSERT_TRUE(keyboard.wait_out(
        [](const std::string& o) { return o.find("ready\n") != std::string::npos; }, kStart));
    auto& app = start_app();
    EXPECT_TRUE(wait_until([&] { return logged(c.line); }, kStart)) << log_text();

    // The settings window, shown by a second start, says in its one line what it needs and
    // where to get it; the log has the link too.
    EXPECT_TRUE(logged({kRuntimeUrl})) << log_text();
    auto& second = start(exe(), {{"VELMORA_STANDIN_SCENARIO", windows_path(scenario_file())}});
    EXPECT_EQ(second.wait(kStart), 0);
    EXPECT_TRUE(wait_until([&] { return shown(kMainTitle); }, kStart));
    const auto texts = child_texts("Velmora Media Controller");
    EXPECT_NE(texts.find("Microsoft Edge WebView2 Runtime"), std::string::npos) << texts;
    EXPECT_NE(texts.find(kRuntimeUrl), std::string::npos) << texts;

    // The media keys go on: a Next tap seeks the playing session.
    keyboard.write_stdin("press " + std::to_string(kNext) + "\n");
    EXPECT_TRUE(wait_until(
        [&] { return !media_calls_of("TryChangePlaybackPositionAsync").empty(); }, kStart))
        << log_text();
    EXPECT_EQ(taskkill(), 0);
    EXPECT_EQ(app.wait(kStart), 0);
    keyboard.close_stdin();
    EXPECT_EQ(keyboard.wait(kStart), 0);
    if (c.loader) {
      const auto all = calls();
      ASSERT_FALSE(all.empty());
      EXPECT_EQ(all.back(), (json{{"call", "unload"}, {"live", 0}}));
    }
  }
}

TEST_F(WineWebView2Test, ACallThatFailsOrNeverCompletesIsLoggedWithItsCodeAndNothingLeaks) {
  struct Case {
    const char* name;
    json webview2;
    const char* code;  // in the log (calls that never complete are held above)
  } cases[] = {
      {"a thread without COM",
       {{"fail", {{"CreateCoreWebView2EnvironmentWithOptions", "0x800401F0"}}}},
       "0x800401F0"},
      {"a multithreaded apartment",
       {{"fail", {{"CreateCoreWebView2EnvironmentWithOptions", "0x80010106"}}}},
       "0x80010106"},
      {"the runtime cannot start",
       {{"failLater", {{"CreateCoreWebView2EnvironmentWithOptions", "0x80004005"}}}},
       "0x80004005"},
      {"a view cannot be made",
       {{"failLater",
         {{"CreateCoreWebView2Controller", "0x8007000E"},
          {"CreateCoreWebView2ControllerWithOptions", "0x8007000E"}}}},
       "0x8007000E"},
      {"the bridge's script is refused",
       {{"fail", {{"AddScriptToExecuteOnDocumentCreated", "0x80070057"}}}},
       "0x80070057"},
      {"the page cannot be asked for", {{"fail", {{"Navigate", "0x80004004"}}}}, "0x80004004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(local());
    fs::remove(scratch / "scenario.json.webview2.jsonl");
    scenario(c.webview2);
    auto& app = start_app();
    EXPECT_TRUE(wait_until([&] { return logged({c.code}); }, kStart)) << log_text();
    // The program goes on: a window still shows when asked. (What the second start ends
    // with is the single-instance hand-over's, not the pages': not held here.)
    auto& second = start(exe(), {{"VELMORA_STANDIN_SCENARIO", windows_path(scenario_file())}});
    second.wait(kStart);
    EXPECT_TRUE(wait_until([&] { return shown(kMainTitle); }, kStart));
    stop(app);
  }
}

}  // namespace
}  // namespace tunedock::testing::wine
