#include "routing.hpp"

#include <gtest/gtest.h>

#include "bridge_requests.hpp"
#include "velmora/json_error_cases.hpp"
#include "velmora/json_reader.hpp"
#include "velmora/text.hpp"

namespace tabferry {
namespace {

std::optional<Route> route(const std::string& text, PendingRoutes& p) {
  return route_extension_message(read_head(text), p);
}

TEST(Routing, DecidesByRememberedIdThenByType) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<Route> expected;
  } cases[] = {
      {"media type", R"({"type":"media.tabs","payload":{}})", Route::Media},
      {"media. alone", R"({"type":"media."})", Route::Media},
      {"five letters without point", R"({"type":"media"})", std::nullopt},
      {"upper-case start", R"({"type":"Media.tabs"})", std::nullopt},
      {"other type", R"({"type":"tabs.update"})", std::nullopt},
      {"no type", R"({"payload":1})", std::nullopt},
      {"type not a string", R"({"type":5})", std::nullopt},
      {"not json", "hello", std::nullopt},
      {"empty text", "", std::nullopt},
      {"array", R"(["media.x"])", std::nullopt},
      {"remembered id wins over media type", R"({"id":"r-trelvo","type":"media.tabs"})",
       Route::Trelvo},
      {"remembered id", R"({"id":"r-app","type":"ok"})", Route::App},
      {"numeric id never looked up", R"({"id":7,"type":"ok"})", std::nullopt},
      {"unknown id falls back to type", R"({"id":"nope","type":"media.x"})", Route::Media},
      {"last of repeated ids counts", R"({"id":"nope","id":"r-app"})", Route::App},
      {"id only inside payload", R"({"type":"ok","payload":{"id":"r-app"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    PendingRoutes p;
    p.remember("r-trelvo", Route::Trelvo);
    p.remember("r-app", Route::App);
    p.remember("7", Route::Media);
    EXPECT_EQ(route(c.text, p), c.expected) << c.what;
  }
}

TEST(Routing, AReplyTakesItsIdOnce) {
  PendingRoutes p;
  p.remember("media-1", Route::Media);
  EXPECT_EQ(route(R"({"id":"media-1","type":"ok"})", p), Route::Media);
  EXPECT_EQ(route(R"({"id":"media-1","type":"ok"})", p), std::nullopt);
  EXPECT_EQ(p.size(), 0u);
}

TEST(Routing, KeepsTheNewest512Ids) {
  PendingRoutes p;
  for (int i = 0; i < 10000; ++i) p.remember("id-" + std::to_string(i), Route::Media);
  EXPECT_EQ(p.size(), kMaxPendingIds);
  EXPECT_EQ(p.take("id-9487"), std::nullopt);  // 513th newest: gone
  EXPECT_EQ(p.take("id-9488"), Route::Media);  // 512th newest: kept
  EXPECT_EQ(p.take("id-9999"), Route::Media);
  EXPECT_EQ(p.size(), kMaxPendingIds - 2);
}

TEST(Routing, RememberingAgainChangesRouteButNotAge) {
  PendingRoutes p;
  p.remember("first", Route::App);
  for (int i = 0; i < 510; ++i) p.remember("x" + std::to_string(i), Route::App);
  p.remember("first", Route::Trelvo);  // re-routed, still the oldest
  p.remember("x510", Route::App);      // 512 ids: all kept
  EXPECT_EQ(p.size(), 512u);
  p.remember("x511", Route::App);  // the 513th pushes out "first"
  EXPECT_EQ(p.take("first"), std::nullopt);

  PendingRoutes q;
  q.remember("a", Route::App);
  q.remember("a", Route::Trelvo);
  EXPECT_EQ(q.take("a"), Route::Trelvo);
}

TEST(Routing, TakenIdsMakeRoomWithoutPushingOutOthers) {
  PendingRoutes p;
  for (int i = 0; i < 512; ++i) p.remember("a" + std::to_string(i), Route::App);
  for (int i = 100; i < 200; ++i) ASSERT_EQ(p.take("a" + std::to_string(i)), Route::App);
  for (int i = 0; i < 100; ++i) p.remember("b" + std::to_string(i), Route::Media);
  EXPECT_EQ(p.size(), 512u);
  EXPECT_EQ(p.take("a0"), Route::App);  // still there: the taken ones made the room
  p.remember("a100", Route::Trelvo);    // taken before, so new: the newest now
  p.remember("c", Route::App);          // 513 ids: the oldest left ("a1") gives way
  EXPECT_EQ(p.take("a1"), std::nullopt);
  EXPECT_EQ(p.take("a2"), Route::App);
  EXPECT_EQ(p.take("a100"), Route::Trelvo);
  // Many rounds of remember and take keep the size and the order right.
  PendingRoutes q;
  for (int i = 0; i < 100000; ++i) {
    q.remember("r" + std::to_string(i), Route::App);
    if (i % 2) {
      ASSERT_EQ(q.take("r" + std::to_string(i)), Route::App);
    }
  }
  // The last odd id pushed out one more even one before it was taken.
  EXPECT_EQ(q.size(), 511u);
  EXPECT_EQ(q.take("r" + std::to_string(99998 - 2 * 510)), Route::App);
  EXPECT_EQ(q.take("r" + std::to_string(99998 - 2 * 511)), std::nullopt);
}

// The head is read without building the document, but must agree with the project's
// JSON reader on what is JSON and on the top-level "type" and "id".
MessageHead head_by_full_parse(const std::string& text) {
  MessageHead h;
  auto doc = velmora::json::parse(text);
  if (!doc) return h;
  h.json = true;
  if (!doc->is_object()) return h;
  const velmora::json::Node* t = nullptr;
  const velmora::json::Node* i = nullptr;
  for (const auto& [k, v] : doc->members) {
    if (k == "type") t = &v;
    if (k == "id") i = &v;
  }
  if (t && t->is_string()) h.type = t->str;
  if (i && i->is_string()) h.id = i->str;
  return h;
}

void expect_same_head(const std::string& text) {
  const auto fast = read_head(text);
  const auto full = head_by_full_parse(text);
  EXPECT_EQ(fast.json, full.json) << text;
  EXPECT_EQ(fast.type, full.type) << text;
  EXPECT_EQ(fast.id, full.id) << text;
}

TEST(Head, AgreesWithTheFullReader) {
  const std::string deep_ok = std::string(128, '[') + "1" + std::string(128, ']');
  const std::string deep_bad = std::string(129, '[') + "1" + std::string(129, ']');
  const std::string deepest_empty = std::string(129, '[') + std::string(129, ']');
  const std::string deep_obj =
      "{\"type\":\"t\",\"p\":" + std::string(127, '[') + "1" + std::string(127, ']') + "}";
  const std::string deeper_obj =
      "{\"type\":\"t\",\"p\":" + std::string(128, '[') + "1" + std::string(128, ']') + "}";
  const std::string cases[] = {
      R"({"type":"media.x","id":"7"})",
      R"( {"type" : "a" , "id" : "b" } )",
      R"({"type":"a","type":5})",
      R"({"type":5,"type":"a"})",
      R"({"id":"x","id":null})",
      R"({"typ\u0065":"esc\n\"aped\u00e9\ud83c\udfb5"})",
      R"({"type":"\ud800"})",
      R"({"type":"\udc00"})",
      R"({"type":"\ud800\u0041"})",
      R"({"type":"bad \x escape"})",
      "{\"type\":\"ctl \x01 char\"}",
      R"({"type":"cafÃ© long enough to use the word loop"})",
      R"({"n":[1,-0,0.5,1e5,1E+5,-1.5e-7,18446744073709551616,-9223372036854775809]})",
      R"({"n":01})",
      R"({"n":1.})",
      R"({"n":.5})",
      R"({"n":-})",
      R"({"n":1e})",
      R"({"n":1e400})",
      R"({"n":1e-400})",
      "{\"n\":" + std::string(400, '9') + "}",
      "{\"n\":" + std::string(310, '9') + ".5}",
      R"({"a":[1,2,],"type":"x"})",
      R"({"a":1,})",
      R"({,})",
      R"({"a" 1})",
      R"({"a":1 "b":2})",
      R"({"a":{"b":{"c":[true,false,null,"s",{}]}},"type":"deep"})",
      R"({"a":tru})",
      R"({"a":nul})",
      R"([{"type":"in array"}])",
      R"("text")",
      R"(42)",
      R"({} extra)",
      R"({"type":"x"}})",
      R"({"type":"x"
)",
      "",
      "   ",
      "{",
      "{\"type\"",
      "{\"type\":\"unterminated",
      R"([1,[2,[3]],{"x":[]}])",
      R"([1 2])",
      R"([,1])",
      R"({"type":{"type":"inner"}})",
      deep_ok,
      deep_bad,
      deepest_empty,
      deep_obj,
      deeper_obj,
  };
  for (const auto& c : cases) expect_same_head(c);
}

// The JSON reader's error table: the head reader refuses each text with the same error
// (of the texts that are UTF-8, which is all a head is ever read from).
TEST(Head, RefusesWithTheReadersErrors) {
  for (const auto& c : velmora::testing::json_error_cases()) {
    if (!velmora::is_valid_utf8(c.text)) continue;
    std::string error;
    const auto head = scan_message_head(c.text, &error);
    EXPECT_FALSE(head.json) << c.text;
    EXPECT_FALSE(head.type || head.id) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(Head, AgreesWithTheFullReaderOnMutatedMessages) {
  // Every single-byte change and cut of a realistic message, with the word-at-a-time
  // string scan crossing quotes, escapes and control bytes at every offset.
  const std::string base =
      R"({"id":"req-17","type":"media.state","payload":{"tabId":42,"title":"Song \"A\" \u00e9",)"
      R"("list":[1,2.5,-3e2,true,false,null],"nested":{"k":"v"}}})";
  const char replacements[] = {'"', '\\', '{',    '}', '[', ']', ',',
                               ':', ' ',  '\x01', 'a', '0', 'e', '-'};
  for (std::size_t i = 0; i < base.size(); ++i) {
    for (char r : replacements) {
      std::string m = base;
      m[i] = r;
      expect_same_head(m);
    }
    expect_same_head(base.substr(0, i));
  }
}

// The relay's reading of a text not yet checked as UTF-8: the head of a UTF-8 text, and
// nothing for any other, however far the head reader got before the text stopped being
// JSON.
void expect_same_unchecked_head(const std::string& text) {
  const auto head = scan_unchecked_head(text);
  if (!velmora::is_valid_utf8(text)) {
    EXPECT_FALSE(head.has_value()) << text;
    return;
  }
  ASSERT_TRUE(head.has_value()) << text;
  const auto checked = read_head(text);
  EXPECT_EQ(head->json, checked.json) << text;
  EXPECT_EQ(head->type, checked.type) << text;
  EXPECT_EQ(head->id, checked.id) << text;
}

TEST(Head, ChecksUtf8InTheSamePass) {
  const std::string long_run = std::string(40, 'x') + "\xC3\xA9" + std::string(40, 'y');
  const std::string cases[] = {
      // JSON, with characters of two, three and four bytes in keys and values.
      "{\"type\":\"media.x\",\"id\":\"caf\xC3\xA9\",\"t\xE2\x82\xAC\":\"\xF0\x9F\x8E\xB5\"}",
      "{\"type\":\"" + long_run + "\"}",
      // Not UTF-8 inside a string: a stray byte, a cut sequence, a surrogate, an overlong.
      "{\"type\":\"\xFF\"}",
      "{\"type\":\"caf\xC3\"}",
      "{\"type\":\"" + long_run + "\xC3\"}",
      "{\"type\":\"\xED\xA0\x80\"}",
      "{\"type\":\"\xC0\x80\"}",
      // The head reader stops (not JSON) just before, on and after a character of more
      // than one byte, and the bytes after it are UTF-8 or not.
      "{\"a\":1}\xC3\xA9",
      "{\"a\":1}\xC3",
      "{\"a\":1}\xC3(",
      "{\"a\":1}\xFF",
      "{\"a\":1}x\xC3\xA9",
      "{\"a\":1}x\xFF",
      "{\"a\":\xC3\xA9}",
      "{\"a\":\xC3}",
      "{\"a\":\xE2\x82\xAC" + long_run + "}",
      "{\"a\":\xE2\x82\xAC" + long_run + "\xFF}",
      "[1,\xF0\x9F\x8E\xB5]",
      "tru\xC3\xA9",
      "\xC3\xA9",
      "\x80",
      // A rule broken inside a string next to a character of more than one byte.
      "{\"a\":\"\xC3\xA9\x01\xC3\xA9\"}",
      "{\"a\":\"\xC3\xA9\x01\xC3\"}",
      "{\"a\":\"\\\xC3\xA9\"}",
      "{\"a\":\"\\\xC3\"}",
      "{\"a\":\"\\u00\xC3\xA9\"}",
      "{\"a\":\"\xC3\xA9",
      "{\"a\":\"\xC3",
  };
  for (const auto& c : cases) expect_same_unchecked_head(c);
  // Each kind of byte the string scan stops at, at every offset of a long string.
  for (const char* special : {"\xC3\xA9", "\xE2\x82", "\xFF", "\x01", "\"", "\\n"})
    for (std::size_t k = 0; k < 150; ++k)
      expect_same_unchecked_head("{\"type\":\"" + std::string(k, 'a') + special +
                                 std::string(150 - k, 'b') + "\"}");
  // And the reader's own error table, UTF-8 or not.
  for (const auto& c : velmora::testing::json_error_cases()) expect_same_unchecked_head(c.text);
}

TEST(Head, ChecksUtf8InTheSamePassOnMutatedMessages) {
  // Every single-byte change and cut of a message with characters of two, three and four
  // bytes, the changes bytes that break UTF-8 or the grammar next to them.
  const std::string base =
      "{\"id\":\"r\xC3\xA9q\",\"type\":\"media.state\",\"payload\":{\"title\":\"S\xE2\x82\xAC"
      "ng \\\"A\\\" \xF0\x9F\x8E\xB5 \xC3\xA9\xC3\xA9\",\"list\":[1,true,null]}}";
  const char replacements[] = {'"', '\\', '}', ',', '\x01', 'a', '\x80', '\xC3', '\xFF'};
  for (std::size_t i = 0; i < base.size(); ++i) {
    for (char r : replacements) {
      std::string m = base;
      m[i] = r;
      expect_same_unchecked_head(m);
    }
    expect_same_unchecked_head(base.substr(0, i));
  }
}

TEST(Routing, ExtractsOnlyStringIdsOfObjects) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
  } cases[] = {
      {R"({"id":"media-7"})", "media-7"},
      {R"({"id":""})", ""},
      {R"({"id":7})", std::nullopt},
      {R"({"id":7.5})", std::nullopt},
      {R"({"id":null})", std::nullopt},
      {R"({"id":true})", std::nullopt},
      {R"({"id":["a"]})", std::nullopt},
      {R"({"id":{"a":1}})", std::nullopt},
      {R"({"payload":{"id":"x"}})", std::nullopt},
      {R"(["id","x"])", std::nullopt},
      {"not json", std::nullopt},
      {R"({"id":"x")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_message_id(c.text), c.id) << c.text;
}

TEST(Control, OnlyExactTypesAreControlMessages) {
  struct Case {
    std::string text;
    BridgeRequest kind;
  } cases[] = {
      {R"({"type":"browser.name"})", BridgeRequest::BrowserName},
      {R"({"type":"windows.list.request"})", BridgeRequest::WindowsList},
      {R"({"type":"focus.window","payload":{}})", BridgeRequest::FocusWindow},
      {R"({"type":"windows.list.request "})", BridgeRequest::None},
      {R"({"type":"Browser.name"})", BridgeRequest::None},
      {R"({"type":["browser.name"]})", BridgeRequest::None},
      {"browser.name", BridgeRequest::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_bridge_request(read_head(c.text)), c.kind) << c.text;
}

TEST(Control, BrowserNameIsAnsweredAnewEachTime) {
  auto [tx, rx] = velmora::channel<std::string>(4);
  int asked = 0;
  BridgeRequestContext ctx{
      "1-2", &tx, [&] { return "Chrome" + std::to_string(++asked); }, {}, nullptr, nullptr, {}};
  auto handle = [&](std::string_view text) {
    return answer_bridge_request(text, read_head(text), ctx);
  };
  EXPECT_TRUE(handle(R"({"type":"browser.name","id":"q"})"));
  EXPECT_TRUE(handle(R"({"type":"browser.name"})"));
  EXPECT_FALSE(handle(R"({"type":"media.tabs"})"));
  EXPECT_EQ(rx.try_receive(), R"({"payload":{"browser":"Chrome1"},"type":"browser.name","v":1})");
  EXPECT_EQ(rx.try_receive(), R"({"payload":{"browser":"Chrome2"},"type":"browser.name","v":1})");

  // Nobody writes to the extension any more: the answer is lost, the message still handled.
  rx.close();
  EXPECT_TRUE(handle(R"({"type":"browser.name"})"));
}

}  // namespace
}  // namespace tabferry
