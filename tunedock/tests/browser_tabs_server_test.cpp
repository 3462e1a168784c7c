#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "browser_tabs/handshake.hpp"
#include "browser_tabs/tab_ids.hpp"
#include "browser_tabs/tab_requests.hpp"
#include "browser_tabs/tabs_server.hpp"
#include "tab_test_client.hpp"
#include "tab_test_log.hpp"
#include "velmora/testing.hpp"

namespace tunedock::browser_tabs {
namespace {

using namespace testing;
using velmora::testing::wait_until;

std::string presence(const std::string& browser) {
  return nlohmann::json{
      {"v", 1},
      {"type", "presence.status"},
      {"payload",
       {{"sidecar", "online"}, {"timestamp", 1}, {"connectionId", "c1"}, {"browser", browser}}}}
      .dump();
}

std::string tabs_report(const std::string& browser, std::vector<std::int64_t> ids) {
  nlohmann::json tabs = nlohmann::json::array();
  for (auto id : ids) {
    tabs.push_back({{"tabId", id},
                    {"url", "https://m.example/w"},
                    {"title", "Song"},
                    {"playing", true},
                    {"positionMs", 10},
                    {"durationMs", 1000},
                    {"updatedAt", 1},
                    {"canSeek", true},
                    {"canNext", true},
                    {"canPrev", true}});
  }
  return nlohmann::json{
      {"v", 1}, {"type", "media.tabs"}, {"payload", {{"browser", browser}, {"tabs", tabs}}}}
      .dump();
}

struct ServerFixture : ::testing::Test {
  ScopedLog log;
  std::shared_ptr<TabsState> state = std::make_shared<TabsState>();
  std::unique_ptr<TabsServer> server;

  void SetUp() override { start({}); }

  void start(TabsServerOptions o) {
    o.port = 0;
    o.handshake_timeout = std::chrono::milliseconds(2000);
    if (o.max_message_bytes == TabsServerOptions{}.max_message_bytes) o.max_message_bytes = 4096;
    if (o.closing_timeout == TabsServerOptions{}.closing_timeout) o.closing_timeout = 500ms;
    server.reset();
    server = std::make_unique<TabsServer>(state, o);
    server->start();
    ASSERT_TRUE(server->wait_listening(5s));
  }

  std::uint16_t port() const { return server->port(); }

  std::size_t connections() {
    std::lock_guard lk(state->mu);
    return state->connections.size();
  }
  bool logged(const std::string& line) {
    return wait_until([&] { return log->count(line) > 0; }, 5s);
  }
  bool logged_prefix(const std::string& prefix) {
    return wait_until([&] { return log->count_prefix(prefix) > 0; }, 5s);
  }
  // A bridge-like client that has announced itself and reported tabs.
  std::unique_ptr<WsClient> bridge(const std::string& browser, std::vector<std::int64_t> ids) {
    auto c = std::make_unique<WsClient>(port());
    c->send(presence(browser));
    c->send(tabs_report(browser, ids));
    auto want = engine::tab_target_id(browser, ids.empty() ? 0 : ids.front());
    EXPECT_TRUE(wait_until([&] {
      for (const auto& t : tab_targets(*state))
        if (t.id == want) return true;
      return ids.empty();
    }));
    return c;
  }
};

TEST_F(ServerFixture, OpeningRequests) {
  struct Case {
    const char* name;
    std::string request;
    std::optional<std::string> answer;  // exact bytes; nullopt: starts with "HTTP/1.1 101"
    const char* log_prefix;
  };
  const std::string refusal(kRefusalBytes);
  const std::vector<Case> cases = {
      {"extension origin", upgrade_request("Origin: chrome-extension://abcdef\r\n"), refusal,
       "refused a browser tabs connection: answered 403 Forbidden"},
      {"web page origin", upgrade_request("Origin: https://evil.example\r\n"), refusal,
       "refused a browser tabs connection: answered 403 Forbidden"},
      {"empty origin", upgrade_request("Origin:\r\n"), refusal,
       "refused a browser tabs connection: answered 403 Forbidden"},
      {"plain GET", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "",
       "refused a browser tabs connection: not a WebSocket upgrade"},
      {"POST upgrade", upgrade_request("", "/", "POST"), "",
       "refused a browser tabs connection: not a WebSocket upgrade"},
      {"old version", upgrade_request("", "/", "GET", "8"), "",
       "refused a browser tabs connection: not a WebSocket upgrade"},
      {"not HTTP", "hello\r\n\r\n", "", "refused a browser tabs connection: "},
      {"upgrade without Host", upgrade_request_without_host(), "",
       "refused a browser tabs connection: not a WebSocket upgrade"},
  };
  for (const auto& c : cases) {
    log->clear();
    RawClient raw(port());
    raw.write(c.request);
    auto got = raw.read_until_closed();
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, *c.answer) << c.name;
    EXPECT_TRUE(logged_prefix(c.log_prefix)) << c.name;
    EXPECT_EQ(connections(), 0u) << c.name;
  }
}

TEST_F(ServerFixture, UpgradeWithoutOriginIsAcceptedOnAnyPath) {
  RawClient raw(port());
  raw.write(upgrade_request("", "/some/path?x=1"));
  EXPECT_TRUE(wait_until([&] { return connections() == 1; }));
  auto got = raw.read_until_closed(200ms);  // stays open
  EXPECT_FALSE(got);
  EXPECT_TRUE(raw.received().starts_with("HTTP/1.1 101 ")) << raw.received();
  EXPECT_TRUE(wait_until([&] { return connections() == 0; }));
}

TEST_F(ServerFixture, RequestsTravelAsControlFramesAndAnswersComeBack) {
  auto c = bridge("edge", {381});
  EXPECT_TRUE(logged("edge connected"));
  EXPECT_TRUE(logged("edge: 1 tab(s) with media (1 reported)"));
  struct Case {
    nlohmann::json payload;
    std::string answer;  // JSON with ID for the request's id
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {{{"action", "seekTo"}, {"positionMs", 90000}}, R"({"type":"ok","id":"ID"})", std::nullopt},
      {{{"action", "next"}},
       R"({"type":"error","id":"ID","payload":{"error":"no_handler"}})",
       "the page has no previous / next track"},
      {{{"action", "play"}}, R"(["error","ID",{"error":"other text"}])", "other text"},
  };
  for (const auto& cs : cases) {
    auto result = std::async(std::launch::async,
                             [&] { return send_tab_command(*state, "msedge!tab381", cs.payload); });
    auto req = c->read();
    ASSERT_TRUE(req);
    auto j = nlohmann::json::parse(*req);
    std::string id = j["id"];
    EXPECT_TRUE(id.starts_with("media-"));
    EXPECT_EQ(*req, control_frame_text(id, [&] {
      auto p = cs.payload;
      p["tabId"] = 381;
      return p;
    }()));
    std::string answer = cs.answer;
    answer.replace(answer.find("ID"), 2, id);
    c->send(answer);
    auto r = result.get();
    EXPECT_EQ(r.ok(), !cs.error);
    if (cs.error) {
      EXPECT_EQ(r.error(), *cs.error);
    }
  }
}

TEST_F(ServerFixture, ConnectionEndsMidRequest) {
  struct Case {
    bool close_handshake;
    bool logs_closed_line;
  };
  for (const Case cs : {Case{true, false}, Case{false, true}}) {
    log->clear();
    auto c = bridge("Chrome", {1});
    auto result = std::async(std::launch::async, [&] {
      return send_tab_command(*state, "Chrome!tab1", {{"action", "pause"}}, 500ms);
    });
    ASSERT_TRUE(c->read());
    if (cs.close_handshake)
      c->close();
    else
      c->drop();
    auto r = result.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the tab didn't answer");
    EXPECT_TRUE(logged("Chrome disconnected"));
    EXPECT_EQ(log->count_prefix("browser tabs connection closed: ") > 0, cs.logs_closed_line);
    EXPECT_EQ(connections(), 0u);
    std::lock_guard lk(state->mu);
    EXPECT_TRUE(state->pending.empty());
  }
}

TEST_F(ServerFixture, BadInputIsLoggedAndSurvived) {
  auto other = bridge("Brave", {5});
  auto c = bridge("Chrome", {1});
  const std::string long_text(500, 'x');
  c->send_binary("\x01\x02 binary");
  c->send("{not json");
  c->send(long_text);
  c->send(R"({"type":"media.unknown","payload":{}})");
  c->send(R"({"type":"ok","id":"media-999"})");
  c->send(R"({"type":"error"})");
  c->send(R"({"type":"presence.status","type":"presence.status","payload":{"browser":"X"}})");
  c->send(R"({"type":"presence.status","payload":{"browser":"Chrome\nforged"}})");
  EXPECT_TRUE(logged("Chrome\\nforged connected"));
  EXPECT_EQ(log->count("unreadable frame from the browser: " + long_text.substr(0, 200)), 1u);
  EXPECT_EQ(log->count_prefix("unreadable frame from the browser: "), 3u);
  EXPECT_EQ(log->count("X connected"), 0u);
  // A message over the size limit ends only its own connection.
  c->send(std::string(5000, ' ') + "{}");
  EXPECT_TRUE(c->wait_closed());
  EXPECT_TRUE(logged_prefix("browser tabs connection closed: "));
  EXPECT_TRUE(logged("Chrome\\nforged disconnected"));
  other->send(presence("Brave"));
  EXPECT_TRUE(wait_until([&] { return log->count("Brave connected") == 2; }));
  EXPECT_EQ(connections(), 1u);
}

TEST_F(ServerFixture, UnmaskedAndInvalidTextFramesEndTheConnection) {
  struct Case {
    const char* name;
    std::string frame;
  };
  const Case cases[] = {
      {"unmasked text frame", std::string("\x81\x02{}", 4)},
      {"text that is not UTF-8", std::string("\x81\x82\0\0\0\0\xff\xfe", 8)},
  };
  for (const auto& c : cases) {
    log->clear();
    RawClient raw(port());
    raw.write(upgrade_request());
    ASSERT_TRUE(wait_until([&] { return connections() == 1; })) << c.name;
    raw.write(c.frame);
    EXPECT_TRUE(raw.read_until_closed()) << c.name;
    EXPECT_TRUE(logged_prefix("browser tabs connection closed: ")) << c.name;
    EXPECT_TRUE(wait_until([&] { return connections() == 0; })) << c.name;
  }
}

TEST_F(ServerFixture, BytesSentWithTheOpeningRequestAreRead) {
  RawClient raw(port());
  raw.write(upgrade_request() + masked_frame(0x81, presence("Opera")) +
            masked_frame(0x81, tabs_report("Opera", {4})));
  EXPECT_TRUE(logged("Opera connected"));
  EXPECT_TRUE(logged("Opera: 1 tab(s) with media (1 reported)"));
}

// A peer that keeps its TCP end open after a Close or a protocol error must not keep its
// connection, and its tabs, for ever.
TEST_F(ServerFixture, PeersThatKeepTheirEndOpenAreStillEnded) {
  struct Case {
    const char* name;
    std::string frame;
    bool logs_closed_line;
  };
  const Case cases[] = {
      {"Close", masked_frame(0x88, std::string("\x03\xe8", 2)), false},
      {"unmasked text frame", std::string("\x81\x02{}", 4), true},
      {"text that is not UTF-8", masked_frame(0x81, "\xff\xfe"), true},
  };
  for (const auto& c : cases) {
    log->clear();
    RawClient raw(port());
    raw.write(upgrade_request());
    ASSERT_TRUE(wait_until([&] { return connections() == 1; })) << c.name;
    raw.write(masked_frame(0x81, presence("Kept")) + masked_frame(0x81, tabs_report("Kept", {9})));
    ASSERT_TRUE(wait_until([&] { return !tab_targets(*state).empty(); }, 5s)) << c.name;
    raw.write(c.frame);
    // The client neither reads nor closes; the server must end the connection anyway.
    EXPECT_TRUE(wait_until([&] { return log->count("Kept disconnected") == 1; }, 10s)) << c.name;
    EXPECT_EQ(connections(), 0u) << c.name;
    EXPECT_TRUE(tab_targets(*state).empty()) << c.name;
    EXPECT_EQ(log->count_prefix("browser tabs connection closed: ") > 0, c.logs_closed_line)
        << c.name;
  }
}

TEST_F(ServerFixture, ConnectionsThatNeverAnnounceThemselvesAreClosed) {
  TabsServerOptions o;
  o.announce_timeout = std::chrono::milliseconds(300);
  start(o);
  auto bridge_client = bridge("Edge", {1});
  RawClient silent(port());
  silent.write(upgrade_request());
  WsClient talks_but_never_announces(port());
  talks_but_never_announces.send(R"({"type":"ok","id":"media-1"})");
  EXPECT_TRUE(silent.read_until_closed(5s));
  EXPECT_TRUE(talks_but_never_announces.wait_closed());
  EXPECT_EQ(log->count("browser tabs connection closed: no presence or tab report within 300 ms"),
            2u);
  // The bridge that announced itself stays.
  EXPECT_EQ(connections(), 1u);
  bridge_client->send(presence("Edge"));
  EXPECT_TRUE(wait_until([&] { return log->count("Edge connected") == 2; }));
}

TEST_F(ServerFixture, ConnectionsFromOtherUsersProgramsAreRefused) {
  struct Case {
    const char* name;
    velmora::Expected<bool> answer;
    const char* log_line;
  };
  const Case cases[] = {
      {"another user", false,
       "refused a browser tabs connection: it comes from another user's program"},
      {"owner unknown", velmora::Error{"its socket is not in the system's TCP table"},
       "refused a browser tabs connection: its owner cannot be told (its socket is not in the "
       "system's TCP table)"},
  };
  for (const auto& c : cases) {
    log->clear();
    TabsServerOptions o;
    std::optional<std::pair<velmora::Ipv4End, velmora::Ipv4End>> asked;
    std::mutex mu;
    o.peer_check = [&](velmora::Ipv4End ours, velmora::Ipv4End theirs) {
      std::lock_guard lk(mu);
      asked.emplace(ours, theirs);
      return c.answer;
    };
    start(o);
    RawClient raw(port());
    raw.write(upgrade_request());
    EXPECT_EQ(raw.read_until_closed(), "") << c.name;
    EXPECT_TRUE(logged(c.log_line)) << c.name;
    EXPECT_EQ(connections(), 0u) << c.name;
    std::lock_guard lk(mu);
    ASSERT_TRUE(asked) << c.name;
    EXPECT_EQ(asked->first, (velmora::Ipv4End{0x7F000001, port()})) << c.name;
    EXPECT_EQ(asked->second.address, 0x7F000001u) << c.name;
  }
}

// The platform's own check, with a real client of another user: needs the right to change
// user, so only as root (as CI runs).
TEST_F(ServerFixture, ARealClientOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const auto p = port();
  const std::string req = upgrade_request();  // made before the fork: no allocation after it
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only plain system calls between fork and _exit.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(p);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(4);
    if (write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) _exit(5);
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);  // the answer, or the end
    _exit(n == 0 ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's client got an answer";
  EXPECT_TRUE(logged("refused a browser tabs connection: it comes from another user's program"));
  // A client of this user, as every other test makes, is still welcome.
  auto mine = bridge("Mine", {1});
  EXPECT_TRUE(logged("Mine connected"));
}

TEST_F(ServerFixture, UnreadableFramesAreLoggedWithoutUrlSecrets) {
  auto c = bridge("Chrome", {1});
  const std::string secret_url = "https://user:secret@m.example/w?session=abc#t=5";
  const std::string frames[] = {
      R"({"type":"media.tabs","payload":{"tabs":[{"url":")" + secret_url + R"("}]}} trailing)",
      R"({"type":"x","payload":"https:\/\/user:secret@m.example\/w?session=abc"} trailing)",
      // The URL begins inside the first 200 characters and ends after them.
      std::string(190, ' ') + secret_url + " trailing",
  };
  for (const auto& f : frames) c->send(f);
  ASSERT_TRUE(wait_until(
      [&] { return log->count_prefix("unreadable frame from the browser: ") == 3; }, 5s));
  for (const auto& l : log->lines()) {
    if (!l.text.starts_with("unreadable frame from the browser: ")) continue;
    EXPECT_EQ(l.text.find("secret"), std::string::npos) << l.text;
    EXPECT_EQ(l.text.find("session"), std::string::npos) << l.text;
    EXPECT_EQ(l.text.find("user"), std::string::npos) << l.text;
  }
  EXPECT_TRUE(logged(
      R"(unreadable frame from the browser: {"type":"media.tabs","payload":{"tabs":[{"url":"https://m.example/w"}]}} trailing)"));
}

TEST_F(ServerFixture, SilentAndEndlessOpeningRequestsAreCut) {
  TabsServerOptions o;
  o.max_connections = 4;
  start(o);
  {
    RawClient silent(port());
    EXPECT_TRUE(silent.read_until_closed(10s));  // the 2 s handshake limit of the fixture
    EXPECT_TRUE(logged_prefix("refused a browser tabs connection: no complete opening handshake"));
  }
  {
    RawClient endless(port());
    endless.write("GET / HTTP/1.1\r\nX-Filler: " + std::string(64 * 1024, 'a'));
    EXPECT_TRUE(endless.read_until_closed());
    EXPECT_TRUE(logged("refused a browser tabs connection: header limit exceeded"));
  }
  EXPECT_TRUE(wait_until([&] { return server->live_connections() == 0; }));
}

TEST_F(ServerFixture, ConnectionsBeyondTheCapAreRefused) {
  TabsServerOptions o;
  o.max_connections = 2;
  start(o);
  auto a = bridge("A", {1});
  auto b = bridge("B", {1});
  RawClient third(port());
  EXPECT_EQ(third.read_until_closed(), "");
  EXPECT_TRUE(logged("refused a browser tabs connection: already 2 connections open"));
  a->close();
  ASSERT_TRUE(wait_until([&] { return server->live_connections() == 1; }));
  auto c = bridge("C", {7});
  EXPECT_EQ(connections(), 2u);
}

TEST(TabsServerPort, TakenPortIsRetriedAndWarnedOnce) {
  ScopedLog log;
  asio::io_context ioc;
  tcp::acceptor holder(ioc, loopback(0));
  auto taken = holder.local_endpoint().port();
  TabsServerOptions o;
  o.port = taken;
  o.bind_retry = 50ms;
  TabsServer server(std::make_shared<TabsState>(), o);
  server.start();
  auto warn = "browser tabs unavailable, port " + std::to_string(taken) + " is taken (";
  ASSERT_TRUE(wait_until([&] { return log->count_prefix(warn) == 1; }));
  EXPECT_FALSE(server.wait_listening(300ms));  // several silent retries meanwhile
  holder.close();
  ASSERT_TRUE(server.wait_listening(5s));
  EXPECT_EQ(server.port(), taken);
  EXPECT_EQ(log->count_prefix(warn), 1u);
  EXPECT_EQ(log->count("waiting for browser tabs on 127.0.0.1:" + std::to_string(taken)), 1u);
}

TEST(TabsServerPort, ProgramThreadServesOnTheOverriddenPort) {
  ScopedLog log;
  velmora::testing::ScopedEnv env("TUNEDOCK_TABS_PORT", "0");
  auto state = std::make_shared<TabsState>();
  ASSERT_TRUE(start_tabs_thread(state).ok());
  // The thread serves for the rest of this test process, as it does in the program.
  const std::string prefix = "waiting for browser tabs on 127.0.0.1:";
  ASSERT_TRUE(wait_until([&] { return log->count_prefix(prefix) == 1; }));
  std::uint16_t port = 0;
  for (const auto& l : log->lines())
    if (l.text.starts_with(prefix))
      port = static_cast<std::uint16_t>(std::stoi(l.text.substr(prefix.size())));
  ASSERT_NE(port, 0);
  WsClient c(port);
  c.send(presence("Vivaldi"));
  EXPECT_TRUE(wait_until([&] { return log->count("Vivaldi connected") == 1; }));
}

TEST(TabsServerPort, PortOverride) {
  EXPECT_EQ(tabs_port_from(std::nullopt), 17348);
  EXPECT_EQ(tabs_port_from("0"), 0);
  EXPECT_EQ(tabs_port_from("65535"), 65535);
  for (const char* bad : {"", "65536", "-1", "12a", " 80", "123456"})
    EXPECT_EQ(tabs_port_from(bad), std::nullopt) << bad;
}

// Random frames from several clients at once: every one is logged or ignored, and the
// server still serves a well-behaved bridge afterwards.
TEST_F(ServerFixture, RandomFramesDoNotHurtTheServer) {
  std::mt19937 rng(20261214);
  const std::vector<std::string> seeds = {tabs_report("Chrome", {1, 2}), presence("Chrome"),
                                          R"({"type":"ok","id":"media-1"})",
                                          R"(["error","media-2",{"error":"no_media"}])",
                                          R"({"type":"media.tabs","payload":{"tabs":[[1]]}})"};
  auto mutate = [&](std::string s) {
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < edits && !s.empty(); ++k) {
      std::size_t at = rng() % s.size();
      switch (rng() % 4) {
        case 0:
          s[at] = static_cast<char>(0x20 + rng() % 0x5f);
          break;
        case 1:
          s.erase(at, 1 + rng() % 4);
          break;
        case 2:
          s.insert(at, s.substr(rng() % s.size(), rng() % 16));
          break;
        case 3:
          s.insert(at, 1, "{}[]\",:0-e."[rng() % 11]);
          break;
      }
    }
    return s;
  };
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int k = 0; k < 3; ++k) clients.push_back(std::make_unique<WsClient>(port()));
  for (int n = 0; n < 600; ++n) {
    auto& c = *clients[rng() % clients.size()];
    std::string s = mutate(seeds[rng() % seeds.size()]);
    if (rng() % 10 == 0) {
      std::string bytes(rng() % 64, '\0');
      for (auto& b : bytes) b = static_cast<char>(rng());
      c.send_binary(bytes);
    } else {
      c.send(s);
    }
  }
  for (auto& c : clients) c->close();
  ASSERT_TRUE(wait_until([&] { return connections() == 0; }));
  auto good = bridge("Edge", {3});
  auto result = std::async(std::launch::async, [&] {
    return send_tab_command(*state, "Edge!tab3", {{"action", "focus"}});
  });
  auto req = good->read();
  ASSERT_TRUE(req);
  good->send(R"({"type":"ok","id":)" + nlohmann::json::parse(*req)["id"].dump() + "}");
  EXPECT_TRUE(result.get().ok());
}

}  // namespace
}  // namespace tunedock::browser_tabs
