/*
 * Drives the browser-tab state through the same entry points a connection uses. Tests build frames
 * as JSON text, parse them with read_frame and apply them with handle_frame to a TabsState holding
 * registered connections. Assertions then read back the captured log lines, the sorted targets
 * from tab_targets and the outboxes that send_tab_command queues requests on. Request tests start
 * a helper thread that waits for the queued request and feeds an answer back through handle_frame,
 * since send_tab_command blocks until that answer arrives or its timeout passes.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "browser_tabs/tab_requests.hpp"
#include "browser_tabs/tabs_state.hpp"
#include "tab_test_log.hpp"
#include "velmora/testing.hpp"
#include "velmora/time.hpp"

namespace tunedock::browser_tabs {
namespace {

using namespace std::chrono_literals;
using testing::ScopedLog;

std::string tab(std::int64_t id, const std::string& title = "Song",
                const std::string& url = "https://m.example/x?token=1") {
  nlohmann::json t = {{"tabId", id},      {"url", url},       {"title", title},
                      {"playing", true},  {"positionMs", 5},  {"durationMs", 100000},
                      {"updatedAt", 1},   {"canSeek", true},  {"canNext", true},
                      {"canPrev", false}, {"lastPlayedAt", 2}};
  return t.dump();
}

// Pastes the browser and tabs text in unescaped, so tests can send a numeric browser, a tabs
// object instead of a list, or a bare 7 as a tab entry.
std::string report(const std::string& browser_json, const std::string& tabs_json) {
  return R"({"v":1,"type":"media.tabs","payload":{"browser":)" + browser_json + R"(,"tabs":)" +
         tabs_json + "}}";
}

// ASSERT_TRUE inside a void helper ends only this helper on a parse failure, not the calling test,
// so the message carries the frame text to show which one broke.
void feed(TabsState& s, std::uint64_t conn, const std::string& text) {
  auto f = read_frame(text);
  ASSERT_TRUE(f.ok()) << text << ": " << f.error();
  handle_frame(s, conn, *f);
}

// Members initialise in declaration order, so state exists before register_connection uses it, and
// each test starts with one connection and its own outbox.
struct StateFixture : ::testing::Test {
  ScopedLog log;
  TabsState state;
  std::shared_ptr<Outbox> out = std::make_shared<Outbox>();
  std::uint64_t conn = register_connection(state, out);
};

TEST_F(StateFixture, ReportsLogWhenThePictureChanges) {
  struct Step {
    std::string frame;
    std::vector<std::string> lines;  // expected new lines, in order
  };
  // Each step lists only the lines its own frame adds. An unchanged report logs nothing. A changed
  // title logs only its tab line, with the newline escaped. While an entry cannot be read (the 7),
  // the count line, 2 kept of 3 reported, returns on every repetition.
  const std::vector<Step> steps = {
      {report(R"("Chrome")", "[]"), {"Chrome: 0 tab(s) with media (0 reported)"}},
      {report(R"("Chrome")", "[]"), {}},
      {report(R"("Chrome")", "[" + tab(1) + "]"),
       {"Chrome: 1 tab(s) with media (1 reported)", "Chrome tab 1: Song at https://m.example/x"}},
      {report(R"("Chrome")", "[" + tab(1) + "]"), {}},
      // Same count, changed title: only the tab line.
      {report(R"("Chrome")", "[" + tab(1, "Other\nSong") + "]"),
       {"Chrome tab 1: Other\\nSong at https://m.example/x"}},
      // One of three unreadable: the count line on every repetition.
      {report(R"("Chrome")", "[" + tab(1, "Other\nSong") + ",7," + tab(2) + "]"),
       {"Chrome: 2 tab(s) with media (3 reported)", "Chrome tab 2: Song at https://m.example/x"}},
      {report(R"("Chrome")", "[" + tab(1, "Other\nSong") + ",7," + tab(2) + "]"),
       {"Chrome: 2 tab(s) with media (3 reported)"}},
      // A browser that is not a string leaves the name; tabs that are not a list empty it.
      {report("5", "{}"), {"Chrome: 0 tab(s) with media (0 reported)"}},
  };
  for (const auto& step : steps) {
    log->clear();
    feed(state, conn, step.frame);
    std::vector<std::string> got;
    for (const auto& l : log->lines()) got.push_back(l.text);
    EXPECT_EQ(got, step.lines) << step.frame;
  }
  // The connection stays reported and named Chrome, although the last frame's browser was a
  // number.
  std::lock_guard lk(state.mu);
  EXPECT_TRUE(state.connections.at(conn).reported);
  EXPECT_EQ(state.connections.at(conn).browser, "Chrome");
}

// A page chooses its title and address: a log line shows only their start. Many new tabs
// in one report make one line; each is named only at debug level.
TEST(TabReportLog, TitlesAndAddressesAreCutAndManyNewTabsAreCounted) {
  const std::string long_title = std::string(120, 'T') + std::string(1 << 20, 'x');
  const std::string long_url = "https://m.example/" + std::string(1 << 20, 'p') + "?token=1";
  const std::string cut_url = "https://m.example/" + std::string(200 - 18, 'p');
  // many(2, 3) yields a list of tabs 2, 3 and 4.
  auto many = [](std::int64_t from, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + tab(from + i);
    return "[" + s + "]";
  };
  struct Step {
    std::string frame;
    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines;
  };
  const auto info = spdlog::level::info, debug = spdlog::level::debug;
  const std::vector<Step> steps = {
      {report(R"("Chrome")", "[" + tab(1, long_title, long_url) + "]"),
       {{info, "Chrome: 1 tab(s) with media (1 reported)"},
        {info, "Chrome tab 1: " + std::string(120, 'T') + " at " + cut_url}}},
      {report(R"("Chrome")", many(2, 3)),
       {{info, "Chrome: 3 tab(s) with media (3 reported)"},
        {info, "Chrome: 3 new tab(s) with media"},
        {debug, "Chrome tab 2: Song at https://m.example/x"},
        {debug, "Chrome tab 3: Song at https://m.example/x"},
        {debug, "Chrome tab 4: Song at https://m.example/x"}}},
      {report(R"("Chrome")", many(2, 3)), {}},
  };
  // Runs the same steps at the debug and then the info threshold. want keeps only expected lines
  // at or above the threshold, so at info the three per-tab debug lines vanish while the summary
  // line stays.
  for (auto level : {debug, info}) {
    ScopedLog log(level);
    TabsState state;
    const auto conn = register_connection(state, std::make_shared<Outbox>());
    for (const auto& step : steps) {
      log->clear();
      feed(state, conn, step.frame);
      std::vector<std::pair<spdlog::level::level_enum, std::string>> got, want;
      for (const auto& l : log->lines()) got.emplace_back(l.level, l.text);
      for (const auto& l : step.lines)
        if (l.first >= level) want.push_back(l);
      EXPECT_EQ(got, want) << "at level " << level;
    }
  }
}

// 5,000 new tabs are one line, not 5,000.
TEST_F(StateFixture, TheMostTabsOfAReportLogTwoLines) {
  // Every tab is new in one report, with ids from 10 up, so only the count line and one summary
  // line are expected; both texts assume the bound is 5000.
  std::string tabs;
  for (std::size_t i = 0; i < kMaxReportedTabs; ++i)
    tabs += (i ? "," : "") + tab(static_cast<std::int64_t>(10 + i));
  feed(state, conn, report(R"("Chrome")", "[" + tabs + "]"));
  std::vector<std::string> got;
  for (const auto& l : log->lines()) got.push_back(l.text);
  EXPECT_EQ(got, (std::vector<std::string>{"Chrome: 5000 tab(s) with media (5000 reported)",
                                           "Chrome: 5000 new tab(s) with media"}));
}

TEST_F(StateFixture, PresenceNamesTheBrowserAndDisconnectLogsIt) {
  // The control character in the name is logged escaped as \x1b. The numeric browser and the
  // missing payload produce no further Brave line.
  feed(state, conn, R"({"type":"presence.status","payload":{"browser":"Brave\u001b"}})");
  feed(state, conn, R"({"type":"presence.status","payload":{"browser":3}})");
  feed(state, conn, R"({"type":"presence.status"})");
  EXPECT_EQ(log->count("Brave\\x1b connected"), 1u);
  unregister_connection(state, conn);
  EXPECT_EQ(log->count("Brave\\x1b disconnected"), 1u);
  // Unregistering also closes the connection's outbox.
  EXPECT_TRUE(out->closed());
  unregister_connection(state, conn);  // a second removal finds nothing and says nothing
  // Exactly two lines start with Brave, connected and disconnected, so the second unregister
  // logged nothing.
  EXPECT_EQ(log->count_prefix("Brave"), 2u);
}

TEST_F(StateFixture, EmptyBrowserNameEndsAsABrowser) {
  // An empty reported name falls back to "a browser" in the disconnect line.
  feed(state, conn, report(R"("")", "[]"));
  unregister_connection(state, conn);
  EXPECT_EQ(log->count("a browser disconnected"), 1u);
}

TEST_F(StateFixture, TargetsAreSortedByIdAcrossConnections) {
  auto out2 = std::make_shared<Outbox>();
  auto conn2 = register_connection(state, out2);
  // Connection ids come from a counter, so the next registration gets the next number.
  EXPECT_EQ(conn2, conn + 1);
  feed(state, conn, report(R"("Chrome")", "[" + tab(9) + "," + tab(10) + "," + tab(1) + "]"));
  feed(state, conn2, report(R"("Brave")", "[" + tab(9) + "]"));
  auto conn3 = register_connection(state, std::make_shared<Outbox>());
  feed(state, conn3, report(R"("edge")", "[" + tab(4) + "]"));
  std::vector<std::string> ids;
  for (const auto& t : tab_targets(state)) ids.push_back(t.id);
  // Ids take the form browser!tabN, with "edge" shown as "msedge". They are sorted as strings:
  // Brave before Chrome before msedge, and tab1, tab10, tab9 in byte order rather than numeric
  // order. Chrome and Brave both hold tab 9 and keep separate targets.
  EXPECT_EQ(ids, (std::vector<std::string>{"Brave!tab9", "Chrome!tab1", "Chrome!tab10",
                                           "Chrome!tab9", "msedge!tab4"}));
  // A reported tab gives its playing flag; an id no connection holds gives nullopt.
  EXPECT_EQ(tab_is_playing(state, "Chrome!tab1"), true);
  EXPECT_EQ(tab_is_playing(state, "Chrome!tab2"), std::nullopt);
}

// A play time after the report's arrival counts as that moment: a made-up far-future one
// cannot keep its tab ranked above tabs that play or played later.
TEST_F(StateFixture, APlayTimeInTheFutureCountsAsTheReportsArrival) {
  // Tab 1 is paused and claims the largest int64 play time; tab 2 keeps lastPlayedAt 2.
  auto hostile = nlohmann::json::parse(tab(1));
  hostile["playing"] = false;
  hostile["lastPlayedAt"] = std::numeric_limits<std::int64_t>::max();
  // before and after bracket the report's arrival, so the replaced time must fall between them.
  const auto before = static_cast<std::int64_t>(velmora::unix_now_ms());
  feed(state, conn, report(R"("Chrome")", "[" + hostile.dump() + "," + tab(2) + "]"));
  const auto after = static_cast<std::int64_t>(velmora::unix_now_ms());
  // Targets are sorted by id, so index 0 is Chrome!tab1 and index 1 is Chrome!tab2.
  const auto targets = tab_targets(state);
  ASSERT_EQ(targets.size(), 2u);
  ASSERT_TRUE(targets[0].tab.last_played_at);
  EXPECT_GE(*targets[0].tab.last_played_at, before);
  EXPECT_LE(*targets[0].tab.last_played_at, after);
  EXPECT_EQ(targets[1].tab.last_played_at, 2);  // a past time stays as reported
}

// A report beyond any browser's keeps its first tabs up to the bound, and says so once
// while its size stays the same.
TEST_F(StateFixture, AReportBeyondTheBoundKeepsItsFirstTabsAndSaysSoOnce) {
  std::string tabs = "[";
  // Builds kMaxReportedTabs + 2 tabs with ids 0 through 5001.
  for (std::size_t k = 0; k < kMaxReportedTabs + 2; ++k)
    tabs += (k ? "," : "") + tab(static_cast<std::int64_t>(k));
  const std::string text = report(R"("Chrome")", tabs + "]");
  auto warnings = [&] {
    std::vector<std::string> out;
    for (const auto& l : log->lines())
      if (l.level == spdlog::level::warn) out.push_back(l.text);
    return out;
  };
  feed(state, conn, text);
  const std::vector<std::string> said = {
      "Chrome: 5002 tabs reported; the first 5000 kept, the "
      "rest dropped"};
  EXPECT_EQ(warnings(), said);
  // The log is not cleared, so warnings() still holding one line proves the identical second
  // report added no warning.
  feed(state, conn, text);
  EXPECT_EQ(warnings(), said);
  const auto targets = tab_targets(state);
  // Only the first tabs up to the bound remain, so the highest kept id is kMaxReportedTabs - 1.
  ASSERT_EQ(targets.size(), kMaxReportedTabs);
  std::int64_t last = 0;
  for (const auto& t : targets) last = std::max(last, t.tab.tab_id);
  EXPECT_EQ(last, static_cast<std::int64_t>(kMaxReportedTabs) - 1);
}

// Asks another thread, at each per-tab log line, whether the tab link's lock is free.
class LockProbe final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit LockProbe(std::mutex& mu) : mu_(mu) {}
  // Counts of probed lines that found the lock free or held.
  int held = 0;
  int free = 0;

 protected:
  // Only lines containing " tab " are probed. The lock is tried from a fresh thread, because
  // try_lock on a std::mutex the logging thread already holds is undefined. get() waits for that
  // answer before counting.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (std::string_view(msg.payload.data(), msg.payload.size()).find(" tab ") ==
        std::string_view::npos)
      return;
    const bool taken = std::async(std::launch::async, [this] {
                         if (!mu_.try_lock()) return false;
                         mu_.unlock();
                         return true;
                       }).get();
    ++(taken ? free : held);
  }
  void flush_() override {}

 private:
  std::mutex& mu_;
};

// A large report is read, corrected against the previous one (by id, in any order) and
// logged while the engine can still take the lock.
TEST(TabReports, LargeReportsAreWorkedOnWithoutTheLock) {
  TabsState state;
  // The probe watches state.mu itself, so a per-tab line logged under that lock counts as held.
  auto probe = std::make_shared<LockProbe>(state.mu);
  // Each new tab is named at debug level.
  velmora::log::install({probe}, spdlog::level::debug);
  const auto conn = register_connection(state, std::make_shared<Outbox>());
  constexpr int kTabs = 100;
  std::string first = "[", second = "[";
  for (int k = 0; k < kTabs; ++k) {
    nlohmann::json t = nlohmann::json::parse(tab(k, "Song " + std::to_string(k)));
    t["lastPlayedAt"] = 1000 + k;
    first += (k ? "," : "") + t.dump();
    // The second report, in reverse order: every tab claims to play from 0 with no
    // length yet, so each keeps its own earlier play time.
    t = nlohmann::json::parse(tab(kTabs - 1 - k, "Song " + std::to_string(kTabs - 1 - k)));
    t["positionMs"] = 0;
    t.erase("durationMs");
    second += (k ? "," : "") + t.dump();
  }
  // The first report's 100 new tabs each log one per-tab line. The second changes no title, so
  // exactly kTabs probes run, and each must find the lock free.
  feed(state, conn, report(R"("Chrome")", first + "]"));
  feed(state, conn, report(R"("Chrome")", second + "]"));
  velmora::log::uninstall();
  EXPECT_EQ(probe->free, kTabs);
  EXPECT_EQ(probe->held, 0);
  const auto targets = tab_targets(state);
  ASSERT_EQ(targets.size(), static_cast<std::size_t>(kTabs));
  // Every tab ends not playing, with its first report's time 1000 + id, matched by id despite the
  // reversed order.
  for (const auto& t : targets) {
    EXPECT_FALSE(t.tab.playing) << t.id;
    EXPECT_EQ(t.tab.last_played_at, 1000 + t.tab.tab_id) << t.id;
  }
}

TEST(ControlFrame, CompactWithKeysInByteOrder) {
  // Keys go in out of order. The expected text has payload keys and the envelope's id, payload,
  // type and v sorted, with no spaces. The second case shows that 2.0 keeps its fraction.
  nlohmann::json payload = {{"positionMs", 90000u}, {"action", "seekTo"}, {"tabId", 381}};
  EXPECT_EQ(control_frame_text("media-12", payload),
            R"({"id":"media-12","payload":{"action":"seekTo","positionMs":90000,"tabId":381},)"
            R"("type":"media.control","v":1})");
  EXPECT_EQ(
      control_frame_text("media-1", {{"rate", 2.0}, {"action", "setRate"}}),
      R"({"id":"media-1","payload":{"action":"setRate","rate":2.0},"type":"media.control","v":1})");
}

// Answers the next request queued on an outbox with `answer(id)` through handle_frame,
// as the connection's thread would.
std::thread answer_next(TabsState& state, std::uint64_t conn, std::shared_ptr<Outbox> out,
                        std::function<std::string(const std::string&)> answer,
                        std::promise<std::string>& sent) {
  // state and sent are captured by reference, so the caller must join before either goes away.
  // sent is set to an empty string when nothing was queued, so the caller's get() cannot wait
  // forever.
  return std::thread([&state, conn, out, answer, &sent] {
    std::deque<std::string> q;
    velmora::testing::wait_until([&] {
      q = out->take_all();
      return !q.empty();
    });
    if (q.empty()) {
      sent.set_value("");
      return;
    }
    sent.set_value(q.front());
    auto id = nlohmann::json::parse(q.front())["id"].get<std::string>();
    auto f = read_frame(answer(id));
    if (f.ok()) handle_frame(state, conn, *f);
  });
}

TEST_F(StateFixture, RequestsGetTheirAnswers) {
  feed(state, conn, report(R"("edge")", "[" + tab(381) + "]"));
  struct Case {
    std::string answer_type;
    std::string payload;
    bool ok;
    std::string error;
  };
  // An error answer's code maps to a message: not_seekable to a sentence, an empty code stays
  // empty, and a null payload gives "unknown error".
  const Case cases[] = {
      {"ok", "{}", true, ""},
      {"error", R"({"error":"not_seekable"})", false, "the tab can't seek"},
      {"error", R"({"error":""})", false, ""},
      {"error", "null", false, "unknown error"},
  };
  for (const auto& c : cases) {
    std::promise<std::string> sent;
    auto t = answer_next(
        state, conn, out,
        [&](const std::string& id) {
          return R"({"type":")" + c.answer_type + R"(","id":")" + id + R"(","payload":)" +
                 c.payload + "}";
        },
        sent);
    // The helper thread is started first, because this call blocks until the answer comes back
    // through handle_frame.
    auto r = send_tab_command(state, "msedge!tab381",
                              {{"action", "seekTo"}, {"positionMs", 90000}, {"tabId", 1}});
    t.join();
    EXPECT_EQ(r.ok(), c.ok) << c.payload;
    if (!c.ok) {
      EXPECT_EQ(r.error(), c.error);
    }
    auto frame = nlohmann::json::parse(sent.get_future().get());
    EXPECT_EQ(frame["payload"]["tabId"], 381);  // replaces the caller's tabId
    std::lock_guard lk(state.mu);
    // Every answered request leaves pending, whether it succeeded or failed.
    EXPECT_TRUE(state.pending.empty());
  }
}

TEST_F(StateFixture, RequestIdsShareTheCounterWithConnections) {
  feed(state, conn, report(R"("Chrome")", "[" + tab(1) + "]"));
  register_connection(state, std::make_shared<Outbox>());  // id 2
  std::vector<std::string> ids;
  for (int k = 0; k < 3; ++k) {
    if (k == 2) register_connection(state, std::make_shared<Outbox>());
    std::promise<std::string> sent;
    auto t = answer_next(
        state, conn, out,
        [](const std::string& id) { return R"({"type":"ok","id":")" + id + R"("})"; }, sent);
    EXPECT_TRUE(send_tab_command(state, "Chrome!tab1", nullptr).ok());
    t.join();
    ids.push_back(nlohmann::json::parse(sent.get_future().get())["id"]);
  }
  // Connections take 1 and 2, the first two requests take 3 and 4, and the connection registered
  // before the third request takes 5, so that request is media-6.
  EXPECT_EQ(ids, (std::vector<std::string>{"media-3", "media-4", "media-6"}));
}

TEST_F(StateFixture, TwoConnectionsOfOneBrowserKeepTheirOwnTabs) {
  auto out2 = std::make_shared<Outbox>();
  auto conn2 = register_connection(state, out2);
  feed(state, conn, report(R"("Chrome")", "[" + tab(1) + "," + tab(3) + "]"));
  // Both connections report as Chrome and both hold tab 3, so four targets result.
  feed(state, conn2, report(R"("Chrome")", "[" + tab(2) + "," + tab(3) + "]"));
  EXPECT_EQ(tab_targets(state).size(), 4u);
  // The request goes to the first connection, in id order, that holds the tab.
  struct Case {
    const char* target;
    Outbox* expected;
  };
  for (const Case c : {Case{"Chrome!tab2", out2.get()}, Case{"Chrome!tab3", out.get()}}) {
    // With a 1ms timeout and no answer the command fails, yet its request is queued on exactly one
    // outbox. It goes to out2 for tab 2, which only that connection holds, and to out for tab 3,
    // because conn has the lower id.
    EXPECT_FALSE(send_tab_command(state, c.target, {{"action", "play"}}, 1ms).ok());
    auto* other = c.expected == out.get() ? out2.get() : out.get();
    EXPECT_EQ(c.expected->take_all().size(), 1u) << c.target;
    EXPECT_TRUE(other->take_all().empty()) << c.target;
  }
}

TEST_F(StateFixture, RequestsThatCannotBeSentFailAtOnce) {
  feed(state, conn, report(R"("Edge")", "[" + tab(1) + "]"));
  // Each id fails without sending anything: one has no '!', one names msedge although this browser
  // reported as Edge, one names an unheld tab, and one has no number.
  const char* ids[] = {"Spotify.exe", "msedge!tab1", "Edge!tab2", "Edge!tab"};
  for (const char* id : ids) {
    auto r = send_tab_command(state, id, {{"action", "play"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string(id) + " has no media session anymore");
  }
  EXPECT_TRUE(out->take_all().empty());
  // A connection whose outbox is already closed is as good as gone.
  out->close();
  auto r = send_tab_command(state, "Edge!tab1", {{"action", "play"}});
  EXPECT_EQ(r.error(), "Edge!tab1 has no media session anymore");
  // An array payload fails as well, and none of these attempts leaves a pending entry.
  EXPECT_FALSE(send_tab_command(state, "Edge!tab1", nlohmann::json::array()).ok());
  std::lock_guard lk(state.mu);
  EXPECT_TRUE(state.pending.empty());
}

TEST_F(StateFixture, UnansweredRequestTimesOutAndALateAnswerFindsNothing) {
  feed(state, conn, report(R"("Chrome")", "[" + tab(1) + "]"));
  auto start = std::chrono::steady_clock::now();
  // The full 200ms passes before the failure is returned.
  auto r = send_tab_command(state, "Chrome!tab1", {{"action", "next"}}, 200ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the tab didn't answer");
  auto q = out->take_all();
  ASSERT_EQ(q.size(), 1u);
  auto id = nlohmann::json::parse(q.front())["id"].get<std::string>();
  log->clear();
  // The late answer carrying the timed-out id, and an answer with no id, find no pending request
  // and log nothing.
  feed(state, conn, R"({"type":"ok","id":")" + id + R"("})");
  feed(state, conn, R"({"type":"ok"})");
  EXPECT_TRUE(log->lines().empty());
  std::lock_guard lk(state.mu);
  EXPECT_TRUE(state.pending.empty());
}

}  // namespace
}  // namespace tunedock::browser_tabs
