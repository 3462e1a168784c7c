// tabferry.exe under Wine, seen as a browser on Windows sees it: frames on its standard
// streams, loopback WebSocket endpoints served natively, its exit codes and the files
// beside it. Where a Windows call cannot behave under Wine as on Windows, the test says so.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "bad_input_cases.hpp"
#include "bridge_process.hpp"
#include "framing.hpp"
#include "messages.hpp"
#include "velmora/case_mapping.hpp"
#include "wine_harness.hpp"
#include "ws_test_client.hpp"
#include "ws_test_server.hpp"

namespace tabferry::testing::wine {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// ---- framing, routing, presence and reconnection against native endpoints

struct Endpoints {
  WsTestServer app, trelvo, media;
  std::map<std::string, std::string> env() const {
    return {{"APP_WS", app.url()}, {"TRELVO_WS", trelvo.url()}, {"MEDIA_WS", media.url()}};
  }
};

class WineRelayTest : public WineTest {
 protected:
  void start_connected() {
    b = bridge(eps.env());
    ASSERT_TRUE(
        b->wait_frames([](auto& f) { return count_type(f, "presence.status") >= 3; }, kStart));
    ASSERT_TRUE(eps.app.wait_received(1) && eps.trelvo.wait_received(1) &&
                eps.media.wait_received(1));
  }
  Endpoints eps;
  std::unique_ptr<BridgeProcess> b;
};

TEST_F(WineRelayTest, AnnouncesItselfAndLogsInItsOwnLineForm) {
  start_connected();
  for (auto* ep : {&eps.app, &eps.trelvo, &eps.media}) {
    const auto first = ep->received(0).at(0);
    const auto j = json::parse(first);
    EXPECT_EQ(j["type"], "presence.status");
    EXPECT_EQ(j["payload"]["browser"], "Chrome");
    EXPECT_EQ(j["payload"]["sidecar"], "online");
    // The Windows process id, which Wine numbers itself.
    EXPECT_TRUE(std::regex_match(j["payload"]["connectionId"].get<std::string>(),
                                 std::regex("[0-9]+-[0-9]+")))
        << first;
  }
  const auto log = b->log();
  EXPECT_NE(log.find("INFO   [sidecar] Native window monitor started\n"), std::string::npos);
  // Line feeds alone: the log is written in binary, not in the C runtime's text mode.
  EXPECT_EQ(log.find('\r'), std::string::npos);
  const std::regex line(R"(\[\d{2,}:\d{2}:\d{2}\.\d{3}\] \([0-9a-f]+\) (ERROR |WARN  |INFO  ) .*)");
  std::istringstream lines(log);
  for (std::string l; std::getline(lines, l);) EXPECT_TRUE(std::regex_match(l, line)) << l;
  finish(*b);
}

TEST_F(WineRelayTest, RoutesBothWaysByteForByte) {
  start_connected();
  // Bytes that text mode would change or stop at: CR LF (here JSON white space), Ctrl-Z,
  // and a length whose low byte is a line feed (a body of 10 bytes).
  const std::string crlf = "{\"type\":\"media.x\",\r\n\"n\":1}";
  const std::string ctrl_z = "not json\r\n\x1a after";
  const std::string ten = R"({"a":"bc"})";
  b->send(crlf);
  b->send(ctrl_z);
  b->send(ten);
  ASSERT_TRUE(eps.media.wait_received(2));
  ASSERT_TRUE(eps.app.wait_received(3));
  ASSERT_TRUE(eps.trelvo.wait_received(3));
  EXPECT_EQ(eps.media.received(0).at(1), crlf);
  EXPECT_EQ(eps.app.received(0).at(1), ctrl_z);
  EXPECT_EQ(eps.app.received(0).at(2), ten);
  EXPECT_EQ(eps.trelvo.received(0).at(2), ten);

  const std::string req = "{\"id\":\"media-1\",\r\n\"type\":\"media.control\"}\r\n";
  eps.media.send_text(req);
  eps.trelvo.send_text(R"({"id":"t-9","type":"ask"})");
  eps.app.send_text(ten);
  ASSERT_TRUE(b->wait_frames([](auto& f) { return f.size() >= 6; }));
  const auto frames = b->frames();
  EXPECT_EQ(frames.size(), 6u);
  for (const auto& want : {req, ten})
    EXPECT_NE(std::find(frames.begin(), frames.end(), want), frames.end()) << want;

  b->send(R"({"id":"t-9","type":"media.reply"})");  // the id wins over the type
  b->send(R"({"id":"media-1","type":"ok"})");
  ASSERT_TRUE(eps.trelvo.wait_received(4));
  ASSERT_TRUE(eps.media.wait_received(3));
  EXPECT_EQ(eps.trelvo.received(0).at(3), R"({"id":"t-9","type":"media.reply"})");
  EXPECT_EQ(eps.media.received(0).at(2), R"({"id":"media-1","type":"ok"})");
  finish(*b);
}

TEST_F(WineRelayTest, ReconnectsAtOnceWithANewPresence) {
  start_connected();
  std::function<void()> endings[] = {
      [&] { eps.media.close(1000, ""); },
      [&] { eps.media.drop(); },
      [&] { eps.media.cut_mid_message(); },
  };
  int conn = 0;
  for (auto& end : endings) {
    end();
    ++conn;
    ASSERT_TRUE(eps.media.wait_for([&] { return !eps.media.received(conn).empty(); })) << conn;
    EXPECT_EQ(count_type({eps.media.received(conn).at(0)}, "presence.status"), 1u);
  }
  b->send(R"({"type":"media.after"})");
  ASSERT_TRUE(eps.media.wait_for([&] { return eps.media.received(3).size() >= 2; }));
  finish(*b);
}

TEST_F(WineRelayTest, MessagesAboveOneMiBAreNotWrittenToTheExtension) {
  start_connected();
  eps.media.send_text("\"" + std::string(1024 * 1024, 'x') + "\"");
  eps.media.send_text(R"({"type":"small"})");
  ASSERT_TRUE(b->wait_frames([](auto& f) { return count_type(f, "small") == 1; }));
  EXPECT_EQ(b->frames().size(), 4u);
  EXPECT_TRUE(b->wait_log("dropped a message of 1048578 bytes for the extension"));
  finish(*b);
}

TEST_F(WineRelayTest, ADownEndpointIsRetriedWithBackOffAndItsTextsDropped) {
  auto env = eps.env();
  env["APP_WS"] = kRefused;
  b = bridge(env);
  ASSERT_TRUE(b->wait_log("[sidecar] unable to connect to app ws ws://127.0.0.1:1: ", kStart));
  ASSERT_TRUE(b->wait_log("retrying in 2s", 10s)) << b->log();
  std::string input;
  for (int i = 0; i < 600; ++i) input += encode_frame(R"({"type":"for.app"})");
  input += encode_frame(R"({"type":"browser.name"})");
  b->send_raw(input);
  ASSERT_TRUE(b->wait_frames([](auto& f) { return count_type(f, "browser.name") == 1; }));
  EXPECT_TRUE(b->wait_log("[sidecar] app link not connected: dropped "));
  finish(*b);
}

TEST_F(WineRelayTest, TheDebugServerIsReachableFromLinux) {
  const auto port = free_port();
  auto env = eps.env();
  env["SIDE_CAR_DEBUG_WS"] = "1";
  env["DEBUG_WS_PORT"] = std::to_string(port);
  b = bridge(env);
  ASSERT_TRUE(
      b->wait_frames([](auto& f) { return count_type(f, "presence.status") >= 3; }, kStart));
  auto client = WsTestClient::connect_when_up(port);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->sync("hello"));
  // What the extension sends is mirrored; what the client sends reaches "app".
  b->send(R"({"type":"tabs.hello"})");
  EXPECT_TRUE(client->read_until(R"({"type":"tabs.hello"})"));
  client->send_text("from linux");
  EXPECT_TRUE(eps.app.wait_for([&] {
    auto got = eps.app.all_received();
    return std::find(got.begin(), got.end(), "from linux") != got.end();
  }));
  client->ping("abc");
  EXPECT_TRUE(client->read_until(R"({"payload":{"bytes":3},"type":"debug.ping","v":1})"));
  EXPECT_EQ(client->pongs(), std::vector<std::string>{"abc"});
  // Origin-carrying handshakes are refused here as on Linux.
  std::string error;
  EXPECT_FALSE(WsTestClient::connect(port, {{"Origin", "https://example.com"}}, &error));
  finish(*b);
}

TEST_F(WineRelayTest, ATakenDebugPortIsLoggedAndTheBridgeRunsOn) {
  const auto port = free_port();
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor taken(ioc, {boost::asio::ip::make_address_v4("127.0.0.1"), port});
  auto env = eps.env();
  env["SIDE_CAR_DEBUG_WS"] = "1";
  env["DEBUG_WS_PORT"] = std::to_string(port);
  b = bridge(env);
  EXPECT_TRUE(b->wait_log("INFO   [sidecar] debug ws failed: binding debug ws on 127.0.0.1:" +
                              std::to_string(port) + ": ",
                          kStart))
      << b->log();
  b->send(R"({"type":"browser.name"})");
  EXPECT_TRUE(b->wait_frames([](auto& f) { return count_type(f, "browser.name") == 1; }));
  finish(*b);
}

// ---- exit codes, broken input and the files beside the executable

TEST_F(WineTest, EndsOfInputEndTheBridgeWithCodeZero) {
  for (const auto& c : end_of_input_cases()) {
    SCOPED_TRACE(c.what);
    auto b = bridge(refused_env());
    b->send_raw(c.input);
    b->close_input();
    EXPECT_EQ(b->wait_exit(kStart), 0);
    EXPECT_TRUE(b->wait_log(c.log_line)) << b->log();
    EXPECT_EQ(b->err().find("Error: "), std::string::npos) << b->err();
  }
}

TEST_F(WineTest, BadFramesFromTheExtensionAreRoutedLikeAnyOther) {
  Endpoints eps;
  auto b = bridge(eps.env());
  // Every link up first: texts for an endpoint not yet connected are dropped.
  ASSERT_TRUE(eps.app.wait_received(1, kStart) && eps.trelvo.wait_received(1, kStart) &&
              eps.media.wait_received(1, kStart));
  b->send("");  // empty frame: no route, so trelvo and app
  b->send(R"({"type":"media."})");
  b->send("\"just a string\"");
  ASSERT_TRUE(eps.app.wait_received(3));
  EXPECT_EQ(eps.app.received(0).at(1), "");
  EXPECT_EQ(eps.app.received(0).at(2), "\"just a string\"");
  ASSERT_TRUE(eps.trelvo.wait_received(3));
  ASSERT_TRUE(eps.media.wait_received(2));
  finish(*b);
}

TEST_F(WineTest, ReadsTheEnvironmentAsUnicode) {
  // Wine hands the Linux environment over in UTF-16 when its locale is UTF-8. The narrow
  // getenv would see "Vivaldi ? ??" here: the value in the ANSI code page.
  const std::string name = "Vivaldi \xe2\x9c\x93 \xe6\x9d\xb1\xe4\xba\xac";  // ✓ 東京
  auto env = refused_env();
  env["LC_ALL"] = "C.UTF-8";
  env["BRIDGE_BROWSER"] = name;
  auto b = bridge(env);
  b->send(R"({"type":"browser.name"})");
  ASSERT_TRUE(b->wait_frames([](auto& f) { return count_type(f, "browser.name") == 1; }, kStart));
  EXPECT_EQ(b->frames().at(0), browser_name_answer(name));
  finish(*b);
}

TEST_F(WineTest, WritesWhatIsQueuedBeforeExiting) {
  const std::string name(2000, 'n');
  auto env = refused_env();
  env["BRIDGE_BROWSER"] = name;
  auto b = bridge(env);
  std::string input;
  for (int i = 0; i < 200; ++i) input += encode_frame(R"({"type":"browser.name"})");
  b->send_raw(input);
  b->close_input();
  EXPECT_EQ(b->wait_exit(kStart), 0);
  const auto frames = b->frames();
  EXPECT_EQ(count_type(frames, "browser.name"), 200u);
  for (const auto& f : frames) EXPECT_EQ(f, browser_name_answer(name));
}

TEST_F(WineTest, AClosedStandardOutputIsLoggedAndSurvived) {
  Endpoints eps;
  // The output pipe's reader is gone; Wine reports the failed write as Windows would
  // (ERROR_NO_DATA or ERROR_BROKEN_PIPE). The exit code comes back on standard error.
  BridgeProcess b(
      eps.env(), "/bin/sh",
      {"-c", "{ \"$0\" \"$1\"; echo \"rc=$?\" >&2; } | true", setup.wine, setup.exe.string()});
  ASSERT_TRUE(eps.app.wait_for([&] { return eps.app.connections() == 1; }, kStart));
  ASSERT_TRUE(velmora::testing::wait_until([&] {
    eps.app.send_text(R"({"type":"for.extension"})");
    return b.log().find("[sidecar] stdout write failed: ") != std::string::npos;
  }));
  const std::string text = R"({"type":"still.relayed"})";
  ASSERT_TRUE(velmora::testing::wait_until([&] {
    b.send(text);
    auto got = eps.app.all_received();
    return std::find(got.begin(), got.end(), text) != got.end();
  }));
  b.close_input();
  EXPECT_EQ(b.wait_exit(kStart), 0) << b.log();
  EXPECT_NE(b.err().find("rc=0"), std::string::npos) << b.err();
}

TEST_F(WineTest, AWindowMonitorThatCannotBeInstalledEndsTheBridge) {
  GTEST_SKIP() << "SetWinEventHook cannot be made to fail from outside the process, under "
                  "Wine or on Windows; exit code 1 and its log are covered by the Linux tests "
                  "against the fake desktop";
}

TEST_F(WineTest, TheLogAndTheConfigLieBesideTheExecutable) {
  WsTestServer app;
  const std::string exe_bytes = velmora::testing::read_text(setup.exe);
  const std::string config = R"({"appWs":")" + app.url() + R"(","manifestName":"x"})";
  const std::map<std::string, std::string> refused = {{"TRELVO_WS", kRefused},
                                                      {"MEDIA_WS", kRefused}};
  {
    // Started from its own folder, as a browser starts its host: the log file and the
    // configuration are both there.
    auto b = std::make_unique<BridgeProcess>(
        refused, setup.wine, std::vector<std::string>{"tabferry.exe"},
        std::map<std::string, std::string>{{"tabferry.exe", exe_bytes},
                                           {"bridge-config.json", config}});
    EXPECT_TRUE(app.wait_for([&] { return app.connections() == 1; }, kStart));
    EXPECT_TRUE(b->wait_log("[sidecar] Connection ID: "));
    finish(*b);
  }
  {
    // APP_WS, even empty, wins over the file.
    auto env = refused;
    env["APP_WS"] = "";
    auto b = std::make_unique<BridgeProcess>(
        env, setup.wine, std::vector<std::string>{"tabferry.exe"},
        std::map<std::string, std::string>{{"tabferry.exe", exe_bytes},
                                           {"bridge-config.json", config}});
    EXPECT_TRUE(b->wait_log("[sidecar] unable to connect to app ws : ", kStart)) << b->log();
    finish(*b);
  }
  {
    // Started from another folder: the log goes to the working directory, and a
    // configuration there is not read.
    velmora::testing::TempDir exe_dir;
    fs::copy_file(setup.exe, exe_dir / "tabferry.exe");
    auto b = std::make_unique<BridgeProcess>(
        refused, setup.wine, std::vector<std::string>{(exe_dir / "tabferry.exe").string()},
        std::map<std::string, std::string>{{"bridge-config.json", config}});
    ASSERT_TRUE(b->wait_log("[sidecar] unable to connect to app ws ws://127.0.0.1:17342: ", kStart))
        << b->log();
    finish(*b);
    for (const auto& e : fs::directory_iterator(exe_dir.path()))
      EXPECT_FALSE(e.path().filename().string().starts_with("log")) << e.path();
  }
  EXPECT_EQ(app.connections(), 1);
}

// ---- the Windows case mapping (no ICU there) against ICU's

// Each case through case_mapping_probe.exe in `mode` ("lower" or "upper"), line by line
// against `icu`.
void expect_probe_maps_as(const WineSetup& setup, const std::string& mode,
                          const std::vector<std::string>& cases,
                          std::string (*icu)(std::string_view)) {
  std::string input;
  for (const auto& c : cases) input += c + "\n";
  velmora::testing::Child probe(
      setup.wine, {(setup.fake_browser.parent_path() / "case_mapping_probe.exe").string(), mode});
  probe.write_stdin(input);
  probe.close_stdin();
  ASSERT_EQ(probe.wait(kStart), 0) << probe.err();
  std::istringstream got(probe.out());
  for (const auto& c : cases) {
    std::string g;
    std::getline(got, g);
    EXPECT_EQ(g, icu(c)) << mode << " " << c;
  }
}

// Ill-formed UTF-8 of every kind: each maximal ill-formed part is one U+FFFD.
const std::vector<std::string> kIllFormed = {
    "a\xff",             // ill-formed bytes
    "\xe2\x82",          // a cut sequence
    "\xed\xa0\x80",      // an encoded surrogate
    "\xc0\x80",          // an overlong zero
    "\xf4\x90\x80\x80",  // beyond U+10FFFF
    "\xe0\x80\x80x",
};

TEST_F(WineTest, LowerCasesAsICUDoes) {
  std::vector<std::string> cases = {
      "CHROME.EXE",
      "\xc3\x80\xc3\x89\xc3\x8e\xc3\x95\xc3\x9c.EXE",  // ÀÉÎÕÜ
      "\xc4\xb0STANBUL.EXE",                           // İ: i and a combining dot
      "\xce\x9f\xce\x94\xce\xa5\xce\xa3\xce\xa3\xce\x95\xce\xa5\xce\xa3",  // ΟΔΥΣΣΕΥΣ
      "\xce\xa3\xce\x91\xce\xa3.EXE",  // ΣΑΣ.EXE: the point does not end the word
      "\xce\xa3",                      // Σ alone
      "A\xce\xa3",                     // AΣ
      "A\xce\xa3'",                    // AΣ'
      "A\xce\xa3'B",                   // AΣ'B
      "A\xce\xa3\xcc\x81",             // AΣ and a combining acute
      "A\xce\xa3 B",                   // AΣ B
      "\xd0\x9c\xd0\x9e\xd0\xa1\xd0\x9a\xd0\x92\xd0\x90",  // МОСКВА
      "\xc7\x85",                                          // ǅ
      "\xe1\xba\x9e",                                      // ẞ
      "\xe2\x84\xa6\xe2\x84\xaa\xe2\x84\xab",              // Ω K Å signs
      "\xf0\x90\x90\x80",                                  // Deseret 𐐀
  };
  cases.insert(cases.end(), kIllFormed.begin(), kIllFormed.end());
  expect_probe_maps_as(setup, "lower", cases, velmora::lower_case_full);
}

TEST_F(WineTest, UpperCasesAsICUDoes) {
  std::vector<std::string> cases = {
      "chrome",
      "\xc3\xa0\xc3\xa9\xc3\xae\xc3\xb5\xc3\xbc",  // àéîõü
      "stra\xc3\x9f"
      "e",                                                 // straße: ß becomes SS
      "\xef\xac\x81",                                      // ﬁ: the ligature becomes FI
      "\xc5\x89",                                          // ŉ: two characters
      "\xce\x90",                                          // ΐ: three characters
      "\xe1\xbe\xb3",                                      // ᾳ: with the iota subscript
      "\xc7\x86\xc7\x85",                                  // ǆ ǅ
      "\xc4\xb1i",                                         // ı and i
      "\xd0\xbc\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0",  // москва
      "\xf0\x90\x90\xa8",                                  // Deseret 𐐨
      "\xc2\xb5",                                          // µ becomes Greek MU
  };
  cases.insert(cases.end(), kIllFormed.begin(), kIllFormed.end());
  expect_probe_maps_as(setup, "upper", cases, velmora::upper_case_full);
}

// ---- the Windows helper layer both programs share, on the system itself

TEST_F(WineTest, TheWindowsHelperLayerHoldsOnTheSystem) {
  velmora::testing::Child probe(
      setup.wine, {(setup.fake_browser.parent_path() / "windows_layer_probe.exe").string()});
  probe.close_stdin();
  EXPECT_EQ(probe.wait(kStart), 0) << probe.err();
  // Its standard output is in text mode: the line ends in CR LF.
  EXPECT_EQ(probe.out(), "ok\r\n") << probe.err();
}

}  // namespace
}  // namespace tabferry::testing::wine
