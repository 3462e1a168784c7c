// Headless tunedock with a client that behaves like the bridge program on its tab link:
// a reported tab becomes a media target, Next is carried to it as a seek, and the tab's
// answer (or its silence) becomes what the windows are told.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "blackbox_support.hpp"
#include "tab_test_client.hpp"
#include "velmora/time.hpp"

namespace {

using namespace blackbox;
using tunedock::browser_tabs::testing::RawClient;
using tunedock::browser_tabs::testing::upgrade_request;
using tunedock::browser_tabs::testing::WsClient;

constexpr std::int64_t kTabId = 42;
constexpr const char* kTargetId = "Chrome!tab42";

// The tab link's port, from its start-up line.
std::optional<std::uint16_t> tabs_port(Tunedock& td) {
  static const std::regex line(R"(waiting for browser tabs on 127\.0\.0\.1:(\d+))");
  std::smatch m;
  std::string out;
  td.child().wait_out([&](const std::string& s) {
    out = s;
    return std::regex_search(out, m, line);
  });
  if (!std::regex_search(out, m, line)) return std::nullopt;
  return static_cast<std::uint16_t>(std::stoul(m[1].str()));
}

std::string presence(const std::string& browser) {
  return json{{"v", 1},
              {"type", "presence.status"},
              {"payload",
               {{"sidecar", "online"},
                {"timestamp", velmora::unix_now_ms()},
                {"connectionId", "bb-1"},
                {"browser", browser}}}}
      .dump();
}

// One playing tab, four minutes long, one minute in as of `updated_at`.
std::string playing_tab_report(std::int64_t updated_at) {
  json tab{{"tabId", kTabId},
           {"url", "https://music.example/listen?session=secret"},
           {"title", "Harbour Song"},
           {"artist", "The Pilots"},
           {"artworkUrl", nullptr},
           {"playing", true},
           {"positionMs", 60000},
           {"durationMs", 240000},
           {"playbackRate", 1.0},
           {"updatedAt", updated_at},
           {"lastPlayedAt", updated_at},
           {"canSeek", true},
           {"canNext", true},
           {"canPrev", true}};
  return json{{"v", 1},
              {"type", "media.tabs"},
              {"payload", {{"browser", "Chrome"}, {"tabs", json::array({tab})}}}}
      .dump();
}

// How a summary shows a position under an hour.
std::string minutes_seconds(std::uint64_t ms) {
  const auto s = ms / 1000;
  return std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
}

bool is_main_media_action(const json& j) {
  return j.value("event", "") == "media-action" && j.value("window", "") == "main";
}

// Headless tunedock with a bridge-like client that has announced Chrome and reported one
// playing tab, and the tab link has taken the report in.
struct LinkedTab {
  Tunedock td;
  tunedock::ctl::ControlClient control;
  std::uint16_t port = 0;
  std::optional<WsClient> bridge;
  std::int64_t reported_at = 0;

  ::testing::AssertionResult open() {
    if (auto r = td.connect(control); !r) return r;
    auto p = tabs_port(td);
    if (!p)
      return ::testing::AssertionFailure() << "no tab link line; stdout: " << td.child().out();
    port = *p;
    bridge.emplace(port);
    bridge->send(presence("Chrome"));
    reported_at = velmora::unix_now_ms();
    bridge->send(playing_tab_report(reported_at));
    if (!td.child().wait_out([](const std::string& s) {
          return s.find("Chrome: 1 tab(s) with media (1 reported)") != std::string::npos;
        }))
      return ::testing::AssertionFailure() << "report not taken; stdout: " << td.child().out();
    return ::testing::AssertionSuccess();
  }

  // A tap of Next: down, then up at once (well inside the hold time).
  void tap_next(int& id) {
    EXPECT_EQ(request(control, key(++id, NEXT, true)).answer["ok"]["passed"], false);
    EXPECT_EQ(request(control, key(++id, NEXT, false)).answer["ok"]["passed"], false);
  }
};

struct AnswerCase {
  const char* name;
  std::optional<json> answer;  // the frame's type and payload; nullopt: no answer at all
  const char* summary;         // nullptr: the seek's own summary
};

TEST(TabLinkBlackBox, NextSeeksThePlayingTabAndItsAnswerBecomesTheSummary) {
  // Failed seeks leave no memory of a position behind, so every press starts from the
  // reported position; the successful one comes last.
  const AnswerCase cases[] = {
      {"no media", json{{"type", "error"}, {"payload", {{"error", "no_media"}}}},
       "Seek failed: the tab has no media anymore"},
      {"cannot seek", json{{"type", "error"}, {"payload", {{"error", "not_seekable"}}}},
       "Seek failed: the tab can't seek"},
      {"an unknown code is shown as sent",
       json{{"type", "error"}, {"payload", {{"error", "player crashed"}}}},
       "Seek failed: player crashed"},
      {"no code", json{{"type", "error"}, {"payload", json::object()}},
       "Seek failed: unknown error"},
      {"no answer", std::nullopt, "Seek failed: the tab didn't answer"},
      {"ok", json{{"type", "ok"}, {"payload", json::object()}}, nullptr},
  };
  LinkedTab link;
  ASSERT_TRUE(link.open());
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link.tap_next(id);

    auto text = link.bridge->read();
    ASSERT_TRUE(text) << "no media.control frame";
    const auto received_at = velmora::unix_now_ms();
    const auto sent = std::chrono::steady_clock::now();
    json frame = json::parse(*text);
    // Compact, keys of every object in byte order: exactly what a key-sorting writer gives.
    EXPECT_EQ(*text, frame.dump());
    ASSERT_TRUE(frame["id"].is_string());
    const std::string request_id = frame["id"];
    EXPECT_TRUE(std::regex_match(request_id, std::regex(R"(media-\d+)"))) << request_id;
    EXPECT_EQ(frame["type"], "media.control");
    EXPECT_EQ(frame["v"], 1);
    const json& payload = frame["payload"];
    EXPECT_EQ(payload["action"], "seekTo");
    EXPECT_EQ(payload["tabId"], kTabId);
    ASSERT_TRUE(payload["positionMs"].is_number_unsigned()) << payload;
    // Thirty seconds on from where the playing tab is by now.
    const std::uint64_t position = payload["positionMs"];
    EXPECT_GE(position, 90000u);
    EXPECT_LE(position, 90000u + static_cast<std::uint64_t>(received_at - link.reported_at));

    if (c.answer) {
      json reply = *c.answer;
      reply["v"] = 1;
      reply["id"] = request_id;
      link.bridge->send(reply.dump());
    }
    auto event = wait_line(link.control, is_main_media_action);
    if (!event) {
      const auto code = link.td.child().wait(std::chrono::milliseconds(200));
      FAIL() << "no media-action event; program "
             << (code ? "ended with " + std::to_string(*code) : "still runs")
             << "; stdout: " << link.td.child().out() << "\nstderr: " << link.td.child().err();
    }
    const std::string want =
        c.summary ? std::string(c.summary) : "+30 s \xE2\x86\x92 " + minutes_seconds(position);
    EXPECT_EQ((*event)["payload"],
              (json{{"appId", kTargetId}, {"title", "Harbour Song"}, {"summary", want}}));
    if (!c.answer) {
      // The tab link's own wait, and nothing shorter.
      EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(2000));
      // An answer after the wait has nowhere to go and changes nothing.
      link.bridge->send(
          json{{"v", 1}, {"type", "ok"}, {"id", request_id}, {"payload", json::object()}}.dump());
    }
  }
}

TEST(TabLinkBlackBox, TheReportedTabIsListedAsNowPlaying) {
  LinkedTab link;
  ASSERT_TRUE(link.open());
  Exchange ex = request_json(link.control, json{{"id", 1},
                                                {"op", "invoke"},
                                                {"window", "mixer"},
                                                {"cmd", "get_now_playing"},
                                                {"args", json::object()}});
  ASSERT_TRUE(ex.answer["ok"].is_array()) << ex.answer;
  const json& list = ex.answer["ok"];
  ASSERT_EQ(list.size(), 1u) << list;
  const json& tab = list[0];
  EXPECT_EQ(tab["appId"], kTargetId);
  EXPECT_EQ(tab["title"], "Harbour Song");
  EXPECT_EQ(tab["artist"], "The Pilots");
  EXPECT_EQ(tab["artId"], nullptr);
  EXPECT_EQ(tab["playing"], true);
  EXPECT_EQ(tab["canSeek"], true);
  EXPECT_EQ(tab["durationMs"], 240000);
  EXPECT_GE(tab["positionMs"].get<std::uint64_t>(), 60000u);
  EXPECT_EQ(tab["forwardSeconds"], 30);
  EXPECT_EQ(tab["backSeconds"], 15);
  EXPECT_EQ(tab["keyTarget"], true);

  // The page's address is logged without its query, which may carry a session token.
  EXPECT_TRUE(link.td.child().wait_out([](const std::string& s) {
    return s.find("Chrome tab 42: Harbour Song at https://music.example/listen\n") !=
           std::string::npos;
  })) << link.td.child().out();
  EXPECT_EQ(link.td.child().out().find("secret"), std::string::npos);
}

TEST(TabLinkBlackBox, AnUpgradeCarryingAnOriginIsRefused) {
  Tunedock td;
  auto port = tabs_port(td);
  ASSERT_TRUE(port) << td.child().out();
  for (const char* origin : {"Origin: https://pages.example\r\n",
                             "Origin: chrome-extension://abc/\r\n", "Origin:\r\n"}) {
    SCOPED_TRACE(origin);
    RawClient raw(*port);
    ASSERT_TRUE(raw.write(upgrade_request(origin)));
    auto got = raw.read_until_closed();
    ASSERT_TRUE(got) << "still open; received: " << raw.received();
    EXPECT_EQ(*got, "HTTP/1.1 403 Forbidden\r\n\r\nbrowser pages may not connect");
  }
  EXPECT_TRUE(td.child().wait_out([](const std::string& s) {
    std::size_t n = 0;
    for (auto at = s.find("refused a browser tabs connection: "); at != std::string::npos;
         at = s.find("refused a browser tabs connection: ", at + 1))
      ++n;
    return n == 3;
  })) << td.child().out();
  // A client without an Origin, as the bridge connects, still gets in afterwards.
  WsClient bridge(*port);
  bridge.send(presence("Chrome"));
  bridge.send(playing_tab_report(velmora::unix_now_ms()));
  EXPECT_TRUE(td.child().wait_out([](const std::string& s) {
    return s.find("Chrome: 1 tab(s) with media (1 reported)") != std::string::npos;
  }));
}

}  // namespace
