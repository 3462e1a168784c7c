// The host's side of the page bridge: what the gate lets through, who a call is from,
// refusals of bad requests, listeners and events, and answers that go only to the
// document that asked.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shell/web/gate.hpp"
#include "shell/web/page_bridge.hpp"
#include "shell/web/page_restarts.hpp"
#include "velmora/testing.hpp"

namespace {

using namespace tunedock::shell::web;
using tunedock::shell::PageCall;
using tunedock::shell::PageCommand;

TEST(Gate, GrantsExactlyTheDeclaredCallsAndHandsOnTheirDeclaration) {
  // Each declared call, and nothing that merely resembles one.
  for (const PageCommand& c : tunedock::shell::kPageCommands) {
    EXPECT_EQ(gate(c.name), &c) << c.name;
    std::string upper(c.name);
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    for (const std::string& near : {upper, std::string(c.name) + " ", " " + std::string(c.name),
                                    std::string(c.name) + std::string(1, '\0')})
      EXPECT_EQ(gate(near), nullptr) << c.name;
  }
  // What the page does not use: emitting events, windows, trays, menus, images, paths, the
  // start entry itself, log records.
  for (auto cmd :
       {"event_emit", "emit", "plugin:event|emit_to", "window_show", "window_hide",
        "window_set_always_on_top", "webview_create", "tray_new", "menu_new", "image_from_path",
        "path_resolve", "autostart_enable", "autostart_disable", "log", "", "app_exit"})
    EXPECT_EQ(gate(cmd), nullptr) << cmd;
  EXPECT_EQ(refusal_text("window_show"), "Command window_show not allowed");
  EXPECT_EQ(refusal_text("a\nb"), "Command a\\nb not allowed");
}

TEST(Gate, OnlyTheProgramsOwnOriginIsEmbedded) {
  const std::map<std::string, bool> cases{
      {"tunedock://localhost/index.html", true},
      {"tunedock://localhost/", true},
      {"tunedock://localhost", true},
      {"tunedock://localhost/index.html?x=1#y", true},
      {"tunedock://localhost:8080/index.html", false},
      {"tunedock://user@localhost/index.html", false},
      {"tunedock://localhost.evil/index.html", false},
      {"tunedock://evil/index.html", false},
      {"tunedock:///index.html", false},
      {"https://localhost/index.html", false},
      {"http://example.com/", false},
      {"about:blank", false},
      {"data:text/html,<p>hi</p>", false},
      {"file:///index.html", false},
      {"", false},
  };
  for (const auto& [uri, ok] : cases) EXPECT_EQ(is_embedded_origin(uri), ok) << uri;
}

// A bridge whose main thread is the test: posted tasks wait until run().
struct Page {
  std::vector<std::string> delivered;
  std::deque<std::function<void()>> posted;
  std::vector<PageCall> calls;
  std::vector<std::string> listened;
  std::unique_ptr<PageBridge> bridge;

  explicit Page(std::string label = "mixer") {
    bridge = std::make_unique<PageBridge>(
        std::move(label),
        PageBridge::Hooks{[this](const std::string& t) { delivered.push_back(t); },
                          [this](std::function<void()> f) { posted.push_back(std::move(f)); },
                          [this](const std::string& e) { listened.push_back(e); }});
    bridge->set_call_handler([this](PageCall c) { calls.push_back(std::move(c)); });
    bridge->document_committed("tunedock://localhost/index.html");
  }
  void run() {
    while (!posted.empty()) {
      auto f = std::move(posted.front());
      posted.pop_front();
      f();
    }
  }
  std::string last() const { return delivered.empty() ? "" : delivered.back(); }
};

TEST(PageBridge, RefusesBadRequestsAndRunsNothing) {
  struct Case {
    std::string text;
    std::string answer;  // empty: no answer can be given (no id), only a log line
  };
  const std::string big(kMaxRequestBytes, ' ');
  const std::string too_long =
      "{\"id\":12,\"cmd\":\"set_settings\",\"args\":{\"s\":\"" + big + "\"}}";
  const std::vector<Case> cases{
      {"not json", ""},
      {"[1,2]", ""},
      {"{\"cmd\":\"get_status\"}", ""},
      {"{\"id\":\"7\",\"cmd\":\"get_status\"}", ""},
      {"{\"id\":null,\"cmd\":\"get_status\"}", ""},
      {"{\"id\":7}", R"({"id":7,"err":"malformed request: `cmd` must be a string"})"},
      {"{\"id\":7,\"cmd\":5}", R"({"id":7,"err":"malformed request: `cmd` must be a string"})"},
      {"{\"id\":7,\"cmd\":\"get_status\",\"args\":[]}",
       R"({"id":7,"err":"malformed request: `args` must be an object"})"},
      {"{\"id\":7,\"cmd\":\"get_status\",\"args\":null}",
       R"({"id":7,"err":"malformed request: `args` must be an object"})"},
      {"{\"id\":7,\"id\":8,\"cmd\":\"get_status\"}",
       R"({"id":7,"err":"malformed request: `id` given twice"})"},
      {"{\"id\":7,\"cmd\":\"window_show\",\"args\":{}}",
       R"({"id":7,"err":"Command window_show not allowed"})"},
      {"{\"id\":7,\"cmd\":\"GET_STATUS\"}", R"({"id":7,"err":"Command GET_STATUS not allowed"})"},
      {"{\"id\":7,\"cmd\":\"x\\u001b[2J\"}", R"({"id":7,"err":"Command x\\x1b[2J not allowed"})"},
      {too_long, R"({"id":12,"err":"request too long: )" + std::to_string(too_long.size()) +
                     " bytes (at most 1048576)\"}"},
      {"{\"cmd\":\"set_settings\",\"id\":12,\"args\":{\"s\":\"" + big + "\"}}", ""},
  };
  for (const auto& c : cases) {
    Page p;
    p.bridge->receive(c.text);
    p.run();
    EXPECT_TRUE(p.calls.empty()) << c.text.substr(0, 80);
    if (c.answer.empty())
      EXPECT_TRUE(p.delivered.empty()) << c.text.substr(0, 80) << " got " << p.last();
    else
      EXPECT_EQ(p.last(), c.answer) << c.text.substr(0, 80);
  }
}

TEST(PageBridge, CommandsGoToTheDispatcherWithTheWebViewsLabel) {
  Page p("mixer");
  // What the request claims about its window is not read.
  p.bridge->receive(R"({"id":3,"cmd":"fit_mixer","args":{"height":212},"window":"main"})");
  p.bridge->receive(R"({"id":4.5,"cmd":"get_status"})");
  ASSERT_EQ(p.calls.size(), 2u);
  EXPECT_EQ(p.calls[0].window, "mixer");
  EXPECT_EQ(p.calls[0].command, "fit_mixer");
  EXPECT_EQ(p.calls[0].declared, tunedock::shell::find_page_command("fit_mixer"))
      << "the gate's lookup goes with the call";
  ASSERT_NE(p.calls[0].args.find("height"), nullptr);
  EXPECT_EQ(p.calls[1].window, "mixer");
  EXPECT_TRUE(p.calls[1].args.is_object()) << "a missing `args` counts as {}";
  EXPECT_TRUE(p.calls[1].args.members.empty());

  // Answers may come from any thread and in any order; they reach the page on its own.
  p.calls[1].answer(false, "media sessions did not respond");
  p.calls[0].answer(true, "null");
  EXPECT_TRUE(p.delivered.empty()) << "answers are handed over on the main thread";
  p.run();
  ASSERT_EQ(p.delivered.size(), 2u);
  EXPECT_EQ(p.delivered[0], R"({"id":4.5,"err":"media sessions did not respond"})");
  EXPECT_EQ(p.delivered[1], R"({"id":3,"ok":null})");
}

TEST(PageBridge, AnAnswerOwedToAnEarlierDocumentIsDropped) {
  Page p;
  p.bridge->receive(R"({"id":1,"cmd":"get_now_playing"})");
  ASSERT_EQ(p.calls.size(), 1u);
  p.bridge->document_committed("tunedock://localhost/index.html");  // the page was reloaded
  p.calls[0].answer(true, "[]");
  p.run();
  EXPECT_TRUE(p.delivered.empty());

  p.bridge->receive(R"({"id":1,"cmd":"get_now_playing"})");
  auto late = p.calls.back().answer;
  p.bridge.reset();  // the window is gone
  late(true, "[]");
  p.run();
  EXPECT_TRUE(p.delivered.empty());
}

TEST(PageBridge, APageFromAnotherOriginIsNeitherAnsweredNorRun) {
  for (auto uri : {"https://example.com/", "tunedock://localhost:81/index.html", "about:blank",
                   "data:text/html,x", ""}) {
    Page p;
    p.bridge->document_committed(uri);
    p.bridge->receive(R"({"id":1,"cmd":"open_settings"})");
    p.bridge->receive(R"({"id":2,"cmd":"event_listen","args":{"event":"media-action"}})");
    p.bridge->emit("media-action", "{}");
    p.run();
    EXPECT_TRUE(p.calls.empty()) << uri;
    EXPECT_TRUE(p.delivered.empty()) << uri;
  }
}

TEST(PageBridge, ListenersReceiveTheirEventsUntilTheyStop) {
  Page p;
  p.bridge->emit("mixer-shown", "null");
  EXPECT_TRUE(p.delivered.empty()) << "nobody listens yet";

  p.bridge->receive(R"({"id":1,"cmd":"event_listen","args":{"event":"mixer-shown"}})");
  p.bridge->receive(R"({"id":2,"cmd":"event_listen","args":{"event":"mixer-shown"}})");
  EXPECT_EQ(p.delivered.at(0), R"({"id":1,"ok":1})");
  EXPECT_EQ(p.delivered.at(1), R"({"id":2,"ok":2})");
  p.delivered.clear();

  p.bridge->emit("mixer-shown", "null");
  p.bridge->emit("media-action", R"({"appId":null,"title":null,"summary":"x"})");
  ASSERT_EQ(p.delivered.size(), 1u) << "one text per event; the page fans it out";
  EXPECT_EQ(p.delivered[0], R"({"event":"mixer-shown","payload":null})");
  p.delivered.clear();

  p.bridge->receive(
      R"({"id":3,"cmd":"event_unlisten","args":{"event":"mixer-shown","listener":1}})");
  p.bridge->emit("mixer-shown", "null");
  EXPECT_EQ(p.delivered.size(), 2u) << "listener 2 still listens";
  p.bridge->receive(
      R"({"id":4,"cmd":"event_unlisten","args":{"event":"mixer-shown","listener":2}})");
  p.bridge->receive(
      R"({"id":5,"cmd":"event_unlisten","args":{"event":"mixer-shown","listener":2}})");
  EXPECT_EQ(p.last(), R"({"id":5,"ok":null})") << "stopping twice is no error";
  p.delivered.clear();
  p.bridge->emit("mixer-shown", "null");
  EXPECT_TRUE(p.delivered.empty());

  p.bridge->receive(R"({"id":6,"cmd":"event_listen","args":{"event":"settings-changed"}})");
  p.bridge->document_committed("tunedock://localhost/index.html");
  p.delivered.clear();
  p.bridge->emit("settings-changed", "null");
  EXPECT_TRUE(p.delivered.empty()) << "a new document starts without listeners";
}

TEST(PageBridge, APageHoldsABoundedNumberOfListeners) {
  Page p;
  for (std::size_t i = 1; i <= kMaxListeners; ++i)
    p.bridge->receive(R"({"id":1,"cmd":"event_listen","args":{"event":"e)" + std::to_string(i % 7) +
                      "\"}}");
  EXPECT_EQ(p.last(), R"({"id":1,"ok":)" + std::to_string(kMaxListeners) + "}");
  EXPECT_EQ(p.listened.size(), kMaxListeners) << "each listener is told to the window";
  p.bridge->receive(R"({"id":2,"cmd":"event_listen","args":{"event":"mixer-shown"}})");
  EXPECT_EQ(p.last(), R"({"id":2,"err":"too many event listeners: a page holds at most 1000"})");
  p.delivered.clear();
  p.bridge->emit("mixer-shown", "null");
  EXPECT_TRUE(p.delivered.empty()) << "the refused listener listens to nothing";

  // One stopped makes room for one more.
  p.bridge->receive(R"({"id":3,"cmd":"event_unlisten","args":{"event":"e1","listener":1}})");
  p.bridge->receive(R"({"id":4,"cmd":"event_listen","args":{"event":"mixer-shown"}})");
  EXPECT_EQ(p.last(), R"({"id":4,"ok":)" + std::to_string(kMaxListeners + 1) + "}");
  // A new document starts with none.
  p.bridge->document_committed("tunedock://localhost/index.html");
  p.bridge->receive(R"({"id":5,"cmd":"event_listen","args":{"event":"mixer-shown"}})");
  EXPECT_EQ(p.last(), R"({"id":5,"ok":1})");
}

TEST(PageBridge, AnOversizedTextIsRefusedFromItsHead) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"id":9,"cmd":"set_settings","args":{"s":"aaaa)",
       R"({"id":9,"err":"request too long: more than 1048576 bytes"})"},
      {R"({"cmd":"set_settings","id":9,"args":{"s":"aaaa)", ""},
  };
  for (const auto& [head, answer] : cases) {
    Page p;
    p.bridge->refuse_oversized(head);
    p.run();
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(p.last(), answer) << head;
  }
  Page other;
  other.bridge->document_committed("https://example.com/");
  other.bridge->refuse_oversized(R"({"id":9,"cmd":"x")");
  EXPECT_TRUE(other.delivered.empty()) << "another origin's text is not answered at all";
}

TEST(PageBridge, ListenerArgumentsAreChecked) {
  const std::map<std::string, std::string> cases{
      {R"({"id":1,"cmd":"event_listen","args":{}})",
       "invalid args `event` for command `event_listen`: command event_listen missing required "
       "key event"},
      {R"({"id":1,"cmd":"event_listen","args":{"event":7}})",
       "invalid args `event` for command `event_listen`: expected an event name"},
      {R"({"id":1,"cmd":"event_listen","args":{"event":"x","handler":1}})",
       "invalid args `handler` for command `event_listen`: command event_listen has no key "
       "handler"},
      {R"({"id":1,"cmd":"event_unlisten","args":{"event":"x"}})",
       "invalid args `listener` for command `event_unlisten`: command event_unlisten missing "
       "required key listener"},
      {R"({"id":1,"cmd":"event_unlisten","args":{"event":"x","listener":"1"}})",
       "invalid args `listener` for command `event_unlisten`: expected a listener number"},
      {R"({"id":1,"cmd":"event_unlisten","args":{"event":"","listener":1}})",
       "invalid args `event` for command `event_unlisten`: expected an event name"},
      // Read by the commands' own reader: a key given twice is refused as theirs are.
      {R"({"id":1,"cmd":"event_listen","args":{"event":"x","event":"y"}})",
       "invalid args `event` for command `event_listen`: command event_listen got key event "
       "twice"},
  };
  for (const auto& [text, err] : cases) {
    Page p;
    p.bridge->receive(text);
    EXPECT_EQ(p.last(), R"({"id":1,"err":")" + err + "\"}") << text;
  }
}

TEST(PageBridge, ItsLogLinesKeepCharactersWholeAndAddressesWithoutSecrets) {
  velmora::testing::LogCapture log;
  Page p;
  // A refused command's name lands in the log ("Command NAME not allowed"), its two-byte
  // character just where a cut at 200 bytes would split it.
  const std::string name = std::string(191, 'a') + "\u00e9tail";
  p.bridge->receive(R"({"id":1,"cmd":")" + name + "\"}");
  const std::string line = log.text();
  EXPECT_NE(line.find(std::string(191, 'a') + "\u00e9…"), std::string::npos) << line;

  log.clear();
  p.bridge->document_committed("https://user:secret@example.com/p?token=1#x");
  p.bridge->receive(R"({"id":2,"cmd":"get_status"})");
  EXPECT_NE(log.text().find("(https://example.com/p)"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("secret"), std::string::npos) << log.text();
}

TEST(PageBridge, ScriptsHandTextsSafelyToThePage) {
  EXPECT_EQ(event_text("media-action", R"({"summary":"+30 s"})"),
            R"({"event":"media-action","payload":{"summary":"+30 s"}})");
  // Quotes, line breaks and non-ASCII stay inside one string literal.
  EXPECT_EQ(
      deliver_script("{\"a\":\"</script>\\n\u2028é\"}"),
      R"(window.__tunedock && window.__tunedock.deliver("{\"a\":\"</script>\\n\u2028\u00e9\"}");)");
  auto script = bridge_user_script("mixer", "((h) => (t) => h.send(t))(window.host)");
  EXPECT_NE(script.find("label: \"mixer\""), std::string::npos);
  EXPECT_NE(script.find("return ((h) => (t) => h.send(t))(window.host);"), std::string::npos)
      << "the web view's own post call is taken once, as the script starts";
  EXPECT_NE(script.find("configurable: false"), std::string::npos);
  EXPECT_NE(script.find("if (window !== window.top) return;"), std::string::npos)
      << "a web view that runs it in every frame gives child frames no bridge";
  EXPECT_EQ(script.find("deliver(String(text))"), std::string::npos)
      << "without a listen function the host runs deliver_script itself";

  // A web view that posts the host's texts: the receiver goes to its listen function, once
  // the bridge is defined.
  auto posted = bridge_user_script("main", "post", "(fn) => window.hear(fn)");
  const auto defined = posted.find("Object.defineProperty(window, '__tunedock'");
  const auto listens =
      posted.find("((fn) => window.hear(fn))((text) => host.deliver(String(text)))");
  ASSERT_NE(listens, std::string::npos) << posted;
  EXPECT_LT(defined, listens);
}

// A web view that hands over a non-text message as JSON: only the bridge's own form of an
// over-long text gives a head to refuse by.
TEST(PageBridge, AnOversizedMessageIsKnownByItsHeadOnly) {
  const std::string long_head(100, 'x');
  struct Case {
    std::string json;
    std::optional<std::string> head;
  };
  const Case cases[] = {
      {R"({"tooLong":2000000,"head":"{\"id\":7,\"cmd\":\"x\""})", R"({"id":7,"cmd":"x")"},
      {R"({"tooLong":5,"head":")" + long_head + R"("})", std::string(64, 'x')},
      {R"({"tooLong":5,"head":"\u00e9\u00e9"})", "\xc3\xa9\xc3\xa9"},
      {R"({"tooLong":5})", ""},
      {R"({"tooLong":5,"head":12})", ""},
      {R"({"head":"x"})", std::nullopt},
      {R"(["tooLong"])", std::nullopt},
      {R"(42)", std::nullopt},
      {R"({"tooLong":)", std::nullopt},
      {R"({"tooLong":1,"head":")" + std::string(2000, 'y') + R"("})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(oversized_head_of(c.json), c.head) << c.json;
}

// A message as a web engine that hands over its own values holds it: a text, with the
// length the engine reports (so that a huge one need not be made), an object, or else.
struct Posted final : PostedValue {
  enum Kind { Text, Object, Other } kind = Other;
  std::string text;
  double length = 0;
  std::map<std::string, Posted> properties;

  static Posted of_text(std::string t, double len = -1) {
    Posted p;
    p.kind = Text;
    p.length = len < 0 ? double(t.size()) : len;
    p.text = std::move(t);
    return p;
  }
  static Posted object(std::map<std::string, Posted> props) {
    Posted p;
    p.kind = Object;
    p.properties = std::move(props);
    return p;
  }
  bool is_text() const override { return kind == Text; }
  double text_length() const override { return length; }
  std::string text_head(int units) const override { return text.substr(0, std::size_t(units)); }
  bool has_property(const char* name) const override {
    return kind == Object && properties.count(name);
  }
  std::unique_ptr<PostedValue> property(const char* name) const override {
    auto it = properties.find(name);
    return std::make_unique<Posted>(it == properties.end() ? Posted{} : it->second);
  }
};

// The same for a web view that hands over the page's own value: a text is measured where it
// is, and only its head is taken from a long one.
TEST(PageBridge, AnOversizedPostedValueIsKnownByItsHeadOnly) {
  const std::string request = R"({"id":7,"cmd":"x","args":")" + std::string(100, 'x');
  const double limit = double(kMaxRequestBytes);
  struct Case {
    const char* what;
    Posted message;
    std::optional<std::string> head;
  };
  const Case cases[] = {
      {"a short text", Posted::of_text(request), std::nullopt},
      {"a text at the limit", Posted::of_text(request, limit), std::nullopt},
      {"a text past the limit", Posted::of_text(request, limit + 1), request.substr(0, 64)},
      {"the script's form",
       Posted::object({{"tooLong", Posted{}}, {"head", Posted::of_text(request)}}),
       request.substr(0, 64)},
      {"the script's form without a head", Posted::object({{"tooLong", Posted{}}}), ""},
      {"the script's form with a head that is no text",
       Posted::object({{"tooLong", Posted{}}, {"head", Posted{}}}), ""},
      {"another object", Posted::object({{"head", Posted::of_text("x")}}), std::nullopt},
      {"neither", Posted{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(oversized_head(c.message), c.head) << c.what;
}

// The page brought back after its process ends: a few times in a row, then given up until
// the window is shown again; a page that stayed loaded a while starts the count afresh.
TEST(PageRestarts, BringsThePageBackAFewTimesInARowThenGivesUp) {
  using Clock = PageRestarts::Clock;
  const Clock::time_point t0{};
  const auto s = [](int n) { return std::chrono::seconds(n); };
  struct Step {
    char what;  // 'l' loaded, 'e' ended (expect `again`), 'r' shown again after giving up
    int at;     // seconds
    bool again = true;
  };
  const std::vector<std::vector<Step>> cases{
      // Four ends in a row, each soon after its load: the fourth gives up.
      {{'l', 0}, {'e', 1}, {'l', 2}, {'e', 3}, {'l', 4}, {'e', 5}, {'l', 6}, {'e', 7, false}},
      // Ends that never reached a load count too.
      {{'e', 0}, {'e', 1}, {'e', 2}, {'e', 3, false}},
      // A page that stayed loaded for the settling time ended by chance: counted afresh.
      {{'l', 0}, {'e', 1}, {'l', 2}, {'e', 3}, {'l', 4}, {'e', 5}, {'l', 6}, {'e', 16}},
      // Shown again after giving up: tried again from a clean count.
      {{'e', 0},
       {'e', 1},
       {'e', 2},
       {'e', 3, false},
       {'r', 4},
       {'e', 5},
       {'e', 6},
       {'e', 7},
       {'e', 8, false}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    PageRestarts r;
    for (const auto& step : cases[i]) {
      const auto now = t0 + s(step.at);
      if (step.what == 'l') r.loaded(now);
      if (step.what == 'r') r.retry();
      if (step.what == 'e') {
        EXPECT_EQ(r.ended(now), step.again) << "case " << i << " at " << step.at;
        EXPECT_FALSE(r.is_loaded());
      }
    }
  }
  PageRestarts r;
  for (int i = 0; i < 4; ++i) r.ended(t0);
  EXPECT_EQ(r.give_up_line(),
            "The page's web process ended 4 times in a row. It is loaded again the next time "
            "this window is shown.");
}

}  // namespace
