#include "routing.hpp"

#include <gtest/gtest.h>

#include "bridge_requests.hpp"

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
  BridgeRequestContext ctx{"1-2", &tx,     [&] { return "Chrome" + std::to_string(++asked); },
                           {},    nullptr, nullptr};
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
