// The built bridge between a fake browser (its standard streams) and three loopback
// WebSocket endpoints.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "bad_input_cases.hpp"
#include "bridge_process.hpp"
#include "framing.hpp"
#include "messages.hpp"
#include "ws_test_server.hpp"

namespace tabferry::testing {
namespace {

using namespace std::chrono_literals;

// A port on which nothing listens.
std::string refused_url() {
  return "ws://127.0.0.1:1";
}

struct Endpoints {
  WsTestServer app, trelvo, media;
  std::map<std::string, std::string> env() const {
    return {{"APP_WS", app.url()}, {"TRELVO_WS", trelvo.url()}, {"MEDIA_WS", media.url()}};
  }
  bool all_connected(int n = 1) const {
    return app.connections() >= n && trelvo.connections() >= n && media.connections() >= n;
  }
};

class BridgeTest : public ::testing::Test {
 protected:
  void start(std::map<std::string, std::string> extra = {}) {
    auto env = eps.env();
    for (auto& [k, v] : extra) env[k] = v;
    bridge = std::make_unique<BridgeProcess>(env);
  }
  // Waits until every link is relaying (its presence reached the extension).
  void start_connected() {
    start();
    ASSERT_TRUE(bridge->wait_frames([](auto& f) { return count_type(f, "presence.status") >= 3; }));
    ASSERT_TRUE(eps.app.wait_received(1) && eps.trelvo.wait_received(1) &&
                eps.media.wait_received(1));
  }
  void finish() {
    bridge->close_input();
    EXPECT_EQ(bridge->wait_exit(), 0);
  }
  Endpoints eps;
  std::unique_ptr<BridgeProcess> bridge;
};

TEST_F(BridgeTest, PresenceComesFirstOnEveryEndpointAndReachesTheExtension) {
  start_connected();
  const auto pid = bridge->child().pid();
  for (auto* ep : {&eps.app, &eps.trelvo, &eps.media}) {
    auto first = ep->received(0).at(0);
    auto j = nlohmann::json::parse(first);
    EXPECT_EQ(j["type"], "presence.status");
    EXPECT_EQ(j["v"], 1);
    EXPECT_EQ(j["payload"]["browser"], "Chrome");
    EXPECT_EQ(j["payload"]["sidecar"], "online");
    EXPECT_TRUE(j["payload"]["timestamp"].is_number_unsigned());
    const std::string id = j["payload"]["connectionId"];
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9]+-" + std::to_string(pid)))) << id;
    EXPECT_EQ(first.find("{\"payload\":{\"browser\":\"Chrome\",\"connectionId\":"), 0u) << first;
  }
  // The log is named after the connection id and starts with it.
  auto log = bridge->log();
  EXPECT_NE(log.find("INFO   [sidecar] Connection ID: "), std::string::npos) << log;
  EXPECT_NE(log.find("INFO   [sidecar] Browser: Chrome\n"), std::string::npos) << log;
  const std::regex line(R"(\[\d{2,}:\d{2}:\d{2}\.\d{3}\] \([0-9a-f]+\) (ERROR |WARN  |INFO  ) .*)");
  std::istringstream lines(log);
  for (std::string l; std::getline(lines, l);) EXPECT_TRUE(std::regex_match(l, line)) << l;
  finish();
}

TEST_F(BridgeTest, TheHandshakeIsThePlainOneWithoutOrigin) {
  start_connected();
  auto fields = eps.media.handshake_fields();
  std::sort(fields.begin(), fields.end());
  EXPECT_EQ(fields, (std::vector<std::string>{"connection", "host", "sec-websocket-key",
                                              "sec-websocket-version", "upgrade"}));
  finish();
}

TEST_F(BridgeTest, RoutesBothWays) {
  start_connected();
  // Extension -> endpoints.
  bridge->send(R"({"type":"media.tabs","payload":{"tabs":[]}})");
  bridge->send(R"({"type":"tabs.hello"})");
  bridge->send("not json at all");
  ASSERT_TRUE(eps.media.wait_received(2));
  ASSERT_TRUE(eps.app.wait_received(3));
  ASSERT_TRUE(eps.trelvo.wait_received(3));
  EXPECT_EQ(eps.media.received(0).at(1), R"({"type":"media.tabs","payload":{"tabs":[]}})");
  EXPECT_EQ(eps.app.received(0).at(1), R"({"type":"tabs.hello"})");
  EXPECT_EQ(eps.app.received(0).at(2), "not json at all");
  EXPECT_EQ(eps.trelvo.received(0).at(2), "not json at all");

  // Endpoint requests reach the extension byte for byte; replies go back by id.
  const std::string req = R"({"id":"media-1",  "type":"media.control","payload":{"tabId":3}})";
  eps.media.send_text(req);
  eps.trelvo.send_text(R"({"id":"t-9","type":"ask"})");
  eps.app.send_text(R"({"id":7,"type":"numeric"})");
  ASSERT_TRUE(bridge->wait_frames([](auto& f) { return f.size() >= 6; }));
  auto frames = bridge->frames();
  EXPECT_NE(std::find(frames.begin(), frames.end(), req), frames.end());

  bridge->send(R"({"id":"t-9","type":"media.reply"})");  // the id wins over the type
  bridge->send(R"({"id":"media-1","type":"ok"})");
  bridge->send(R"({"id":7,"type":"reply"})");          // numeric ids are never remembered
  bridge->send(R"({"id":"media-1","type":"again"})");  // taken once only
  ASSERT_TRUE(eps.trelvo.wait_received(6));
  ASSERT_TRUE(eps.media.wait_received(3));
  ASSERT_TRUE(eps.app.wait_received(5));
  EXPECT_EQ(eps.trelvo.received(0).at(3), R"({"id":"t-9","type":"media.reply"})");
  EXPECT_EQ(eps.media.received(0).at(2), R"({"id":"media-1","type":"ok"})");
  EXPECT_EQ(eps.app.received(0).at(3), R"({"id":7,"type":"reply"})");
  EXPECT_EQ(eps.app.received(0).at(4), R"({"id":"media-1","type":"again"})");
  EXPECT_EQ(eps.media.received(0).size(), 3u);
  finish();
}

TEST_F(BridgeTest, RemembersTheNewest512RequestIds) {
  start_connected();
  for (int i = 0; i < 513; ++i)
    eps.media.send_text(R"({"id":"m-)" + std::to_string(i) + R"(","type":"media.control"})");
  ASSERT_TRUE(bridge->wait_frames([](auto& f) { return count_type(f, "media.control") >= 513; }));
  bridge->send(R"({"id":"m-0","type":"ok"})");  // forgotten: no route, so app and trelvo
  bridge->send(R"({"id":"m-1","type":"ok"})");  // still remembered
  ASSERT_TRUE(eps.app.wait_received(2));
  ASSERT_TRUE(eps.media.wait_received(2));
  EXPECT_EQ(eps.app.received(0).at(1), R"({"id":"m-0","type":"ok"})");
  EXPECT_EQ(eps.media.received(0).at(1), R"({"id":"m-1","type":"ok"})");
  finish();
}

TEST_F(BridgeTest, ReconnectsAtOnceWithANewPresence) {
  start_connected();
  // Each way a connection can end; the next connection must open and announce itself.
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
  ASSERT_TRUE(bridge->wait_frames([](auto& f) { return count_type(f, "presence.status") >= 6; }));
  // Still relaying on the newest connection.
  bridge->send(R"({"type":"media.after"})");
  ASSERT_TRUE(eps.media.wait_for([&] { return eps.media.received(3).size() >= 2; }));
  finish();
}

TEST_F(BridgeTest, ControlFramesAndBinaryAreNotRelayed) {
  start_connected();
  eps.app.send_binary("12345");
  eps.app.ping("abc");
  eps.app.send_text(R"({"type":"after"})");
  ASSERT_TRUE(bridge->wait_frames([](auto& f) { return count_type(f, "after") == 1; }));
  EXPECT_EQ(bridge->frames().size(), 4u);  // three presences and the text
  EXPECT_EQ(eps.app.connections(), 1);
  finish();
}

TEST_F(BridgeTest, BadInputFromTheExtension) {
  start_connected();
  bridge->send("");  // empty frame: no route, so trelvo and app
  bridge->send(R"({"type":"media."})");
  bridge->send("\"just a string\"");
  ASSERT_TRUE(eps.app.wait_received(3));
  EXPECT_EQ(eps.app.received(0).at(1), "");
  EXPECT_EQ(eps.app.received(0).at(2), "\"just a string\"");
  ASSERT_TRUE(eps.trelvo.wait_received(3));
  EXPECT_EQ(eps.trelvo.received(0).at(1), "");
  ASSERT_TRUE(eps.media.wait_received(2));
  finish();
}

TEST(BridgeConfig, AppUrlFromTheConfigBesideTheExecutable) {
  namespace fs = std::filesystem;
  WsTestServer app;
  velmora::testing::TempDir exe_dir;
  auto copy = exe_dir / "tabferry";
  fs::copy_file(TABFERRY_BIN, copy);
  velmora::testing::write_text(
      exe_dir / "bridge-config.json",
      R"({"appWs":")" + app.url() + R"(","manifestName":"so.velmora.bridge"})");
  const std::map<std::string, std::string> refused = {{"TRELVO_WS", "ws://127.0.0.1:1"},
                                                      {"MEDIA_WS", "ws://127.0.0.1:1"}};
  {
    BridgeProcess b(refused, copy.string());
    EXPECT_TRUE(app.wait_for([&] { return app.connections() == 1; }));
    b.close_input();
    EXPECT_EQ(b.wait_exit(), 0);
  }
  {
    // APP_WS, even empty, wins over the file.
    auto env = refused;
    env["APP_WS"] = "";
    BridgeProcess b(env, copy.string());
    ASSERT_TRUE(b.wait_log("[sidecar] unable to connect to app ws : "));
    b.close_input();
    EXPECT_EQ(b.wait_exit(), 0);
  }
  {
    // A config in the working directory is not read.
    BridgeProcess b(refused, TABFERRY_BIN, {},
                    {{"bridge-config.json", R"({"appWs":")" + app.url() + R"("})"}});
    ASSERT_TRUE(b.wait_log("[sidecar] unable to connect to app ws ws://127.0.0.1:17342: "));
    b.close_input();
    EXPECT_EQ(b.wait_exit(), 0);
  }
  EXPECT_EQ(app.connections(), 1);
}

TEST(BridgeExit, EndsOfInput) {
  for (const auto& c : end_of_input_cases()) {
    SCOPED_TRACE(c.what);
    BridgeProcess b(
        {{"APP_WS", refused_url()}, {"TRELVO_WS", refused_url()}, {"MEDIA_WS", refused_url()}});
    b.send_raw(c.input);
    b.close_input();
    EXPECT_EQ(b.wait_exit(), 0);
    EXPECT_NE(b.log().find(c.log_line), std::string::npos) << b.log();
    EXPECT_EQ(b.err(), "");
  }
}

TEST(BridgeExit, AWindowMonitorThatCannotBeInstalledEndsTheBridge) {
  Endpoints eps;
  auto env = eps.env();
  env["TABFERRY_SIM_WINDOW_MONITOR"] = "fail";
  BridgeProcess b(env);
  EXPECT_EQ(b.wait_exit(), 1);
  EXPECT_EQ(b.err().rfind("Error: ", 0), 0u) << b.err();
  auto log = b.log();
  EXPECT_NE(log.find("[sidecar] Connection ID: "), std::string::npos);
  EXPECT_NE(log.find("[sidecar] Browser: Chrome"), std::string::npos);
  EXPECT_EQ(log.find("Native window monitor started"), std::string::npos);
  EXPECT_EQ(eps.app.tcp_accepts() + eps.trelvo.tcp_accepts() + eps.media.tcp_accepts(), 0);
}

// GCC says so with a macro of its own, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TABFERRY_TESTS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABFERRY_TESTS_UNDER_ASAN 1
#endif
#endif

TEST(BridgeExit, NoDescriptorsForTheRuntimeEndsWith101) {
#if defined(TABFERRY_TESTS_UNDER_ASAN)
  // The sanitizers' run-time needs descriptors of its own: without them its type check
  // misreads the runtime's error category and ends the program first.
  GTEST_SKIP() << "not meaningful without free descriptors for the sanitizers";
#endif
  // Standard input, output and error, and one more (for the loader to open libraries):
  // too few for the I/O runtime. Descriptors the test itself inherited are closed first, or
  // the loader would find none free.
  BridgeProcess b(
      {{"APP_WS", refused_url()}, {"TRELVO_WS", refused_url()}, {"MEDIA_WS", refused_url()}},
      "/bin/bash",
      {"-c", std::string("for fd in $(ls /proc/$$/fd); do [ \"$fd\" -gt 2 ] && "
                         "eval \"exec $fd>&-\"; done; ulimit -n 4 && exec ") +
                 TABFERRY_BIN});
  EXPECT_EQ(b.wait_exit(), 101) << b.err();
  EXPECT_EQ(b.err().rfind("Failed building the Runtime: ", 0), 0u) << b.err();
}

TEST(BridgeShutdown, WritesWhatIsQueuedBeforeExiting) {
  // 200 answers of ~2 KiB: far more than a pipe holds, so most are still queued when the
  // input ends.
  const std::string name(2000, 'n');
  BridgeProcess b({{"BRIDGE_BROWSER", name},
                   {"APP_WS", refused_url()},
                   {"TRELVO_WS", refused_url()},
                   {"MEDIA_WS", refused_url()}});
  std::string input;
  for (int i = 0; i < 200; ++i) input += encode_frame(R"({"type":"browser.name"})");
  b.send_raw(input);
  b.close_input();
  auto code = b.wait_exit();
  EXPECT_EQ(code, 0);
  auto frames = b.frames();
  EXPECT_EQ(count_type(frames, "browser.name"), 200u);
  for (const auto& f : frames) EXPECT_EQ(f, browser_name_answer(name));
}

TEST(BridgeStreams, RegularFilesAreReadAndWrittenWithoutTheLoop) {
  // The loop cannot wait for a regular file (epoll refuses it): such a stream gets a
  // thread of its own, and the bridge relays just the same.
  std::string input;
  for (int i = 0; i < 50; ++i) input += encode_frame(R"({"type":"browser.name"})");
  struct Case {
    const char* what;
    std::string redirections;
  } cases[] = {
      {"both files", "< in.bin > out.bin"},
      {"output only", "> out.bin"},
      {"input only", "< in.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BridgeProcess b(
        {{"APP_WS", refused_url()}, {"TRELVO_WS", refused_url()}, {"MEDIA_WS", refused_url()}},
        "/bin/bash", {"-c", "exec \"$0\" " + c.redirections, TABFERRY_BIN}, {{"in.bin", input}});
    if (c.redirections.find("< in.bin") == std::string::npos) b.send_raw(input);
    b.close_input();
    EXPECT_EQ(b.wait_exit(), 0) << b.err();
    const auto out = c.redirections.find("> out.bin") == std::string::npos
                         ? b.frames()
                         : decode_frames(velmora::testing::read_text(b.dir() / "out.bin"));
    EXPECT_EQ(count_type(out, "browser.name"), 50u);
  }
}

TEST(BridgeStreams, TheStandardDescriptorsAreLeftBlockingAsTheyCame) {
  // The loop makes the descriptors non-blocking, which the open file they share with
  // whoever started the bridge (a shell on a terminal) would keep: they are given back.
  BridgeProcess b(
      {{"APP_WS", refused_url()}, {"TRELVO_WS", refused_url()}, {"MEDIA_WS", refused_url()}},
      "/bin/bash",
      {"-c", "\"$0\"; for fd in 0 1; do grep flags /proc/$$/fdinfo/$fd >&2; done", TABFERRY_BIN});
  b.send(R"({"type":"browser.name"})");
  ASSERT_TRUE(b.wait_frames([](auto& f) { return count_type(f, "browser.name") == 1; }));
  b.close_input();
  EXPECT_EQ(b.wait_exit(), 0);
  std::istringstream lines(b.err());
  std::string word, octal;
  int seen = 0;
  while (lines >> word >> octal) {
    ++seen;
    EXPECT_EQ(std::stoi(octal, nullptr, 8) & 04000, 0) << b.err();  // O_NONBLOCK
  }
  EXPECT_EQ(seen, 2) << b.err();
}

TEST(BridgeLinks, FailedAttemptsBackOffFromOneSecondDoubling) {
  Endpoints eps;
  auto env = eps.env();
  env["APP_WS"] = refused_url();
  BridgeProcess b(env);
  ASSERT_TRUE(b.wait_log("retrying in 4s", 15s)) << b.log();
  auto log = b.log();
  const std::string stem = "[sidecar] unable to connect to app ws ws://127.0.0.1:1: ";
  auto p1 = log.find(stem);
  ASSERT_NE(p1, std::string::npos);
  auto one = log.find("retrying in 1s", p1);
  auto two = log.find("retrying in 2s", one);
  auto four = log.find("retrying in 4s", two);
  EXPECT_TRUE(one != std::string::npos && two != std::string::npos && four != std::string::npos)
      << log;
  b.close_input();
  EXPECT_EQ(b.wait_exit(), 0);
}

TEST(BridgeLinks, ARefusedHandshakeIsAFailedAttempt) {
  WsTestServer refusing(WsTestServer::Mode::RefuseHandshake);
  Endpoints eps;
  auto env = eps.env();
  env["MEDIA_WS"] = refusing.url();
  BridgeProcess b(env);
  ASSERT_TRUE(b.wait_log("[sidecar] unable to connect to media ws " + refusing.url()));
  EXPECT_NE(b.log().find("retrying in 1s"), std::string::npos);
  b.close_input();
  EXPECT_EQ(b.wait_exit(), 0);
}

TEST(BridgeLinks, TextsForADownLinkAreDroppedWithoutHoldingUpTheInput) {
  Endpoints eps;
  auto env = eps.env();
  env["APP_WS"] = refused_url();
  BridgeProcess b(env);
  ASSERT_TRUE(b.wait_log("unable to connect to app"));
  // Far more than the app inbox holds; a blocked reader would never answer below.
  std::string input;
  for (int i = 0; i < 2000; ++i) input += encode_frame(R"({"type":"for.app"})");
  input += encode_frame(R"({"type":"browser.name"})");
  b.send_raw(input);
  ASSERT_TRUE(b.wait_frames([](auto& f) { return count_type(f, "browser.name") == 1; }, 5s));
  ASSERT_TRUE(b.wait_log("[sidecar] app link not connected: dropped "));
  b.close_input();
  EXPECT_EQ(b.wait_exit(), 0);
}

TEST(BridgeLinks, MessagesAboveOneMiBAreNotWrittenToTheExtension) {
  Endpoints eps;
  BridgeProcess b(eps.env());
  ASSERT_TRUE(b.wait_frames([](auto& f) { return count_type(f, "presence.status") >= 3; }));
  eps.media.send_text("\"" + std::string(1024 * 1024, 'x') + "\"");
  eps.media.send_text(R"({"type":"small"})");
  ASSERT_TRUE(b.wait_frames([](auto& f) { return count_type(f, "small") == 1; }));
  EXPECT_EQ(b.frames().size(), 4u);
  EXPECT_NE(b.log().find("dropped a message of 1048578 bytes for the extension"),
            std::string::npos);
  b.close_input();
  EXPECT_EQ(b.wait_exit(), 0);
}

TEST(BridgeLinks, AClosedStandardOutputIsLoggedAndSurvived) {
  Endpoints eps;
  auto env = eps.env();
  env["BRIDGE_BROWSER"] = "Chrome";
  // The bridge's output goes into a pipe whose reader has already gone; its exit code
  // comes back on standard error.
  BridgeProcess b(env, "/bin/sh", {"-c", "{ \"$0\"; echo \"rc=$?\" >&2; } | true", TABFERRY_BIN});
  // The reader of the pipe may not have gone yet when the first frames are written, so
  // the endpoint keeps sending until a write fails.
  ASSERT_TRUE(eps.app.wait_for([&] { return eps.app.connections() == 1; }));
  ASSERT_TRUE(velmora::testing::wait_until([&] {
    eps.app.send_text(R"({"type":"for.extension"})");
    return b.log().find("[sidecar] stdout write failed: ") != std::string::npos;
  }));
  // The extension's texts still reach the endpoint (sent again while the link, which
  // lost its way to the extension, reconnects).
  const std::string text = R"({"type":"still.relayed"})";
  ASSERT_TRUE(velmora::testing::wait_until([&] {
    b.send(text);
    auto got = eps.app.all_received();
    return std::find(got.begin(), got.end(), text) != got.end();
  }));
  b.close_input();
  EXPECT_EQ(b.wait_exit(), 0);
  EXPECT_NE(b.err().find("rc=0"), std::string::npos) << b.err();
}

}  // namespace
}  // namespace tabferry::testing
