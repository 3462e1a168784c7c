#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser_tabs/frame.hpp"
#include "browser_tabs/log_text.hpp"
#include "browser_tabs/media_tab.hpp"
#include "browser_tabs/tab_ids.hpp"
#include "velmora/json_document.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::browser_tabs {
namespace {

using velmora::json::Node;

// A reported tab as raw JSON members, so that cases can say exactly how a value is
// written (5 versus 5.0).
using Members = std::vector<std::pair<std::string, std::string>>;

Members full_tab(std::int64_t id = 7) {
  return {{"tabId", std::to_string(id)},
          {"url", R"("https://music.example/watch?v=1")"},
          {"title", R"("Song")"},
          {"artist", R"("Band")"},
          {"artworkUrl", R"("https://img.example/a.png")"},
          {"playing", "true"},
          {"positionMs", "1000"},
          {"durationMs", "200000"},
          {"playbackRate", "1.5"},
          {"updatedAt", "1700000000000"},
          {"lastPlayedAt", "1699999999000"},
          {"canSeek", "true"},
          {"canNext", "false"},
          {"canPrev", "true"}};
}

std::string object_text(const Members& m) {
  std::string s = "{";
  for (const auto& [k, v] : m) {
    if (s.size() > 1) s += ",";
    s += "\"" + k + "\":" + v;
  }
  return s + "}";
}

std::string array_text(const Members& m) {
  std::string s = "[";
  for (const auto& [k, v] : m) {
    if (s.size() > 1) s += ",";
    s += v;
  }
  return s + "]";
}

Members with(Members m, const std::string& key, std::optional<std::string> raw) {
  for (auto it = m.begin(); it != m.end(); ++it) {
    if (it->first != key) continue;
    if (raw)
      it->second = *raw;
    else
      m.erase(it);
    return m;
  }
  if (raw) m.emplace_back(key, *raw);
  return m;
}

velmora::json::Document parse(const std::string& text) {
  auto d = velmora::json::Document::read(text);
  EXPECT_TRUE(d.ok()) << text;
  if (!d.ok()) d = velmora::json::Document::read("null");
  return std::move(*d);
}

std::optional<engine::MediaTab> read(const std::string& text) {
  return read_media_tab(parse(text).root());
}

TEST(MediaTabReading, FullObjectAndArrayFormsReadTheSameRecord) {
  auto obj = read(object_text(full_tab()));
  auto arr = read(array_text(full_tab()));
  ASSERT_TRUE(obj && arr);
  EXPECT_EQ(*obj, *arr);
  EXPECT_EQ(obj->tab_id, 7);
  EXPECT_EQ(obj->url, "https://music.example/watch?v=1");
  EXPECT_EQ(obj->title, "Song");
  EXPECT_EQ(obj->artist, "Band");
  EXPECT_EQ(obj->artwork_url, "https://img.example/a.png");
  EXPECT_TRUE(obj->playing);
  EXPECT_EQ(obj->position_ms, 1000u);
  EXPECT_EQ(obj->duration_ms, 200000u);
  EXPECT_DOUBLE_EQ(obj->playback_rate, 1.5);
  EXPECT_EQ(obj->updated_at, 1700000000000);
  EXPECT_EQ(obj->last_played_at, 1699999999000);
  EXPECT_TRUE(obj->can_seek);
  EXPECT_FALSE(obj->can_next);
  EXPECT_TRUE(obj->can_prev);
}

TEST(MediaTabReading, MissingOptionalKeysTakeTheirDefaults) {
  Members m = full_tab();
  for (const char* k : {"artist", "artworkUrl", "durationMs", "playbackRate", "lastPlayedAt"})
    m = with(m, k, std::nullopt);
  m = with(m, "unknownKey", R"({"x":[1,2]})");
  auto t = read(object_text(m));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->artist, "");
  EXPECT_FALSE(t->artwork_url);
  EXPECT_FALSE(t->duration_ms);
  EXPECT_DOUBLE_EQ(t->playback_rate, 1.0);
  EXPECT_FALSE(t->last_played_at);
}

TEST(MediaTabReading, WhichValuesAnEntryAccepts) {
  struct Case {
    const char* key;
    std::optional<std::string> raw;  // nullopt: the key is left out
    bool valid;
  };
  const Case cases[] = {
      {"tabId", "5.0", false},
      {"tabId", "1e3", false},
      {"tabId", "-9223372036854775808", true},
      {"tabId", "9223372036854775807", true},
      {"tabId", "9223372036854775808", false},
      {"tabId", R"("5")", false},
      {"tabId", std::nullopt, false},
      {"url", "null", false},
      {"url", std::nullopt, false},
      {"title", "7", false},
      {"artist", "null", false},
      {"artworkUrl", "null", true},
      {"artworkUrl", "3", false},
      {"playing", "1", false},
      {"playing", R"("true")", false},
      {"positionMs", "-1", false},
      {"positionMs", "18446744073709551615", true},
      {"positionMs", "18446744073709551616", false},
      {"positionMs", "0.5", false},
      {"durationMs", "null", true},
      {"durationMs", "-5", false},
      {"durationMs", "1.0", false},
      {"playbackRate", "2", true},
      {"playbackRate", "-0.5", true},
      {"playbackRate", "null", false},
      {"playbackRate", R"("1")", false},
      {"updatedAt", "-1", true},
      {"updatedAt", "1.0", false},
      {"lastPlayedAt", "null", true},
      {"lastPlayedAt", "1.5", false},
      {"canSeek", "null", false},
      {"canNext", std::nullopt, false},
      {"canPrev", std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::string text = object_text(with(full_tab(), c.key, c.raw));
    EXPECT_EQ(read(text).has_value(), c.valid) << text;
  }
}

TEST(MediaTabReading, ArrayFormNeedsExactlyFourteenTypedElements) {
  Members m = full_tab();
  Members short_form(m.begin(), m.end() - 1);
  Members long_form = m;
  long_form.emplace_back("extra", "1");
  EXPECT_FALSE(read(array_text(short_form)));
  EXPECT_FALSE(read(array_text(long_form)));
  // Optional fields may be null; a text field may not.
  EXPECT_TRUE(read(array_text(with(with(m, "durationMs", "null"), "lastPlayedAt", "null"))));
  EXPECT_FALSE(read(array_text(with(m, "artist", "null"))));
  EXPECT_FALSE(read(R"("a tab")"));
  EXPECT_FALSE(read("42"));
  EXPECT_FALSE(read("null"));
}

// A reported `tabs` array of these entries.
velmora::json::Document entries(const std::vector<std::string>& texts) {
  std::string list = "[";
  for (const auto& t : texts) list += (list.size() > 1 ? "," : "") + t;
  return parse(list + "]");
}

TEST(CollectMediaTabs, InvalidEntriesDropOutAndTheRestKeepTheirOrder) {
  auto list = collect_media_tabs(
      entries({object_text(full_tab(3)), object_text(with(full_tab(4), "tabId", "4.0")), "\"x\"",
               array_text(full_tab(5)), object_text(full_tab(6))})
          .root(),
      {});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].tab_id, 3);
  EXPECT_EQ(list[1].tab_id, 5);
  EXPECT_EQ(list[2].tab_id, 6);
  EXPECT_TRUE(collect_media_tabs(entries({}).root(), list).empty());
  EXPECT_TRUE(collect_media_tabs(parse("{}").root(), list).empty());
}

TEST(CollectMediaTabs, AtMostTheBoundTheFirstValidOnesInReportOrder) {
  auto list = collect_media_tabs(entries({object_text(full_tab(3)), "\"x\"",
                                          object_text(full_tab(5)), object_text(full_tab(4))})
                                     .root(),
                                 {}, 2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].tab_id, 3);
  EXPECT_EQ(list[1].tab_id, 5);
}

TEST(ClampPlayTimes, ATimeAfterTheReportsArrivalCountsAsItsArrival) {
  constexpr std::int64_t kArrival = 1'765'000'000'000;
  const struct {
    const char* what;
    std::optional<std::int64_t> reported;
    std::optional<std::int64_t> kept;
  } cases[] = {
      {"none", std::nullopt, std::nullopt},
      {"earlier", kArrival - 5000, kArrival - 5000},
      {"the arrival itself", kArrival, kArrival},
      {"a moment later", kArrival + 1, kArrival},
      {"far in the future", std::numeric_limits<std::int64_t>::max(), kArrival},
  };
  for (const auto& c : cases) {
    std::vector<engine::MediaTab> tabs(1);
    tabs[0].last_played_at = c.reported;
    clamp_play_times(tabs, kArrival);
    EXPECT_EQ(tabs[0].last_played_at, c.kept) << c.what;
  }
}

// A tab that says it plays at position 0 with no known duration.
Members unstarted(std::int64_t id, std::optional<std::string> duration = std::nullopt) {
  return with(with(full_tab(id), "positionMs", "0"), "durationMs", duration);
}

TEST(CollectMediaTabs, CorrectionOfUnstartedPlayback) {
  engine::MediaTab earlier = *read(object_text(with(full_tab(9), "lastPlayedAt", "111")));
  engine::MediaTab other = *read(object_text(with(full_tab(8), "lastPlayedAt", "222")));
  struct Case {
    const char* name;
    Members tab;
    std::vector<engine::MediaTab> previous;
    bool playing;
    std::optional<std::int64_t> last_played;
  };
  const std::vector<Case> cases = {
      {"no previous report: reported lastPlayedAt dropped", unstarted(9), {}, false, std::nullopt},
      {"duration null counts as unknown", unstarted(9, "null"), {}, false, std::nullopt},
      {"keeps the previous entry's time", unstarted(9), {other, earlier}, false, 111},
      {"only the same tabId counts", unstarted(9), {other}, false, std::nullopt},
      {"known duration 0 stays playing", unstarted(9, "0"), {earlier}, true, 1699999999000},
      {"position 1 stays playing", with(unstarted(9), "positionMs", "1"), {}, true, 1699999999000},
      {"paused stays as reported",
       with(unstarted(9), "playing", "false"),
       {earlier},
       false,
       1699999999000},
  };
  for (const auto& c : cases) {
    auto list = collect_media_tabs(entries({object_text(c.tab)}).root(), c.previous);
    ASSERT_EQ(list.size(), 1u) << c.name;
    EXPECT_EQ(list[0].playing, c.playing) << c.name;
    EXPECT_EQ(list[0].last_played_at, c.last_played) << c.name;
  }
}

TEST(CollectMediaTabs, RepeatedUnstartedReportKeepsTheStoredTime) {
  auto first = collect_media_tabs(
      entries({object_text(with(full_tab(9), "lastPlayedAt", "50"))}).root(), {});
  auto second = collect_media_tabs(entries({object_text(unstarted(9))}).root(), first);
  auto third = collect_media_tabs(entries({object_text(unstarted(9))}).root(), second);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_FALSE(third[0].playing);
  EXPECT_EQ(third[0].last_played_at, 50);
}

// Two cards of one tab could not be told apart by a control: the report's last word on
// a tab is the one kept, where it stands.
TEST(CollectMediaTabs, OfEntriesWithOneTabIdTheLastIsKeptInItsPlace) {
  auto titled = [](std::int64_t id, const char* title) {
    return object_text(with(full_tab(id), "title", std::string("\"") + title + "\""));
  };
  struct Case {
    std::vector<std::string> report;
    std::vector<std::pair<std::int64_t, std::string>> want;
  } cases[] = {
      {{titled(1, "a"), titled(1, "b")}, {{1, "b"}}},
      {{titled(1, "a"), titled(2, "x"), titled(1, "b"), titled(3, "y"), titled(1, "c")},
       {{2, "x"}, {3, "y"}, {1, "c"}}},
      {{titled(1, "a"), titled(2, "x"), titled(2, "z")}, {{1, "a"}, {2, "z"}}},
      {{titled(1, "a"), "\"unreadable\"", titled(1, "b")}, {{1, "b"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::int64_t, std::string>> got;
    for (const auto& t : collect_media_tabs(entries(c.report).root(), {}))
      got.emplace_back(t.tab_id, t.title);
    EXPECT_EQ(got, c.want) << c.report.size() << " entries";
  }
  // The one kept is what the next report's correction looks back at.
  auto prev = collect_media_tabs(entries({object_text(with(full_tab(1), "lastPlayedAt", "10")),
                                          object_text(with(full_tab(1), "lastPlayedAt", "20"))})
                                     .root(),
                                 {});
  ASSERT_EQ(prev.size(), 1u);
  auto next = collect_media_tabs(entries({object_text(unstarted(1))}).root(), prev);
  EXPECT_EQ(next[0].last_played_at, 20);
}

// An artwork address is kept up to its bound; a longer one is dropped and the tab stays.
TEST(CollectMediaTabs, AnArtworkUrlOverItsBoundIsDroppedAndTheTabKept) {
  const std::string head = "data:image/png;base64,";
  auto data_url = [&](std::size_t bytes) { return head + std::string(bytes - head.size(), 'A'); };
  struct Case {
    std::size_t bytes;
    bool kept;
  } cases[] = {
      {64, true},
      {kMaxArtworkUrlBytes, true},
      {kMaxArtworkUrlBytes + 1, false},
      {10u << 20, false},
  };
  for (const auto& c : cases) {
    const std::string url = data_url(c.bytes);
    auto list =
        collect_media_tabs(entries({object_text(with(full_tab(4), "artworkUrl", "\"" + url + "\"")),
                                    array_text(with(full_tab(5), "artworkUrl", "\"" + url + "\""))})
                               .root(),
                           {});
    ASSERT_EQ(list.size(), 2u) << c.bytes;
    for (const auto& t : list) {
      EXPECT_EQ(t.artwork_url.has_value(), c.kept) << c.bytes;
      if (c.kept) {
        EXPECT_EQ(*t.artwork_url, url) << c.bytes;
      }
      EXPECT_EQ(t.title, "Song") << c.bytes;
    }
  }
}

TEST(FrameReading, ReadableForms) {
  struct Case {
    const char* text;
    const char* type;
    std::optional<std::string> id;
    velmora::json::Kind payload;
  };
  using K = velmora::json::Kind;
  const Case cases[] = {
      {R"({"v":1,"type":"ok","id":"media-3","payload":{}})", "ok", "media-3", K::Object},
      {R"({"type":"media.tabs"})", "media.tabs", std::nullopt, K::Null},
      {R"({"type":"ok","id":null,"payload":[1]})", "ok", std::nullopt, K::Array},
      {R"(["error","media-9",{"error":"x"}])", "error", "media-9", K::Object},
      {R"(["ok",null])", "ok", std::nullopt, K::Null},
      {" \n{\"type\":\"Ok\"}\t", "Ok", std::nullopt, K::Null},
  };
  for (const auto& c : cases) {
    auto f = read_frame(c.text);
    ASSERT_TRUE(f.ok()) << c.text << ": " << f.error();
    EXPECT_EQ(f->type, c.type) << c.text;
    EXPECT_EQ(f->id, c.id) << c.text;
    EXPECT_EQ(f->payload.kind(), c.payload) << c.text;
  }
}

TEST(FrameReading, UnreadableTexts) {
  const char* cases[] = {
      "",
      "not json",
      R"({"type":"ok"} trailing)",
      R"({"id":"media-1"})",
      R"({"type":5})",
      R"({"type":"ok","id":5})",
      R"({"type":"ok","type":"error"})",
      // A duplicate deep inside the payload is refused too: it could decide a tab.
      R"({"type":"media.tabs","payload":{"tabs":[{"tabId":1,"tabId":2}]}})",
      R"(["ok"])",
      R"(["ok",null,{},1])",
      R"([5,null])",
      "42",
      R"("ok")",
  };
  for (const char* text : cases) EXPECT_FALSE(read_frame(text).ok()) << text;
}

TEST(FrameReading, ErrorCodesBecomeTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"error":"timeout"})", "the tab didn't answer"},
      {R"({"error":"no_media"})", "the tab has no media anymore"},
      {R"({"error":"no_handler"})", "the page has no previous / next track"},
      {R"({"error":"not_seekable"})", "the tab can't seek"},
      {R"({"error":"unknown_type"})", "the Brisko extension is too old for media controls"},
      {R"({"error":"ZodError: bad discriminator"})", "ZodError: bad discriminator"},
      {R"({"error":""})", ""},
      {R"({"error":"NO_MEDIA"})", "NO_MEDIA"},
      {R"({"error":5})", "unknown error"},
      {R"({"error":null})", "unknown error"},
      {R"({})", "unknown error"},
      {R"("no_media")", "unknown error"},
      {"null", "unknown error"},
  };
  for (const auto& [payload, text] : cases) {
    auto f =
        read_frame(std::string(R"({"type":"error","id":"media-1","payload":)") + payload + "}");
    ASSERT_TRUE(f.ok()) << payload;
    EXPECT_EQ(tab_error_text(f->payload_member("error")), text) << payload;
  }
}

TEST(TabIds, TargetIdsFromBrowserNames) {
  EXPECT_EQ(engine::tab_target_id("Chrome", 42), "Chrome!tab42");
  EXPECT_EQ(engine::tab_target_id("edge", 1), "msedge!tab1");
  EXPECT_EQ(engine::tab_target_id("Edge", 1), "Edge!tab1");
  EXPECT_EQ(engine::tab_target_id("edge ", 1), "edge !tab1");
  EXPECT_EQ(engine::tab_target_id("", -3), "browser!tab-3");
  EXPECT_EQ(tab_request_id(12), "media-12");
}

TEST(TabIds, ParsingTargetIds) {
  using P = std::optional<std::pair<std::string, std::int64_t>>;
  const std::pair<const char*, P> cases[] = {
      {"Chrome!tab42", P{{"Chrome", 42}}},
      {"a!tabb!tab7", P{{"a!tabb", 7}}},
      {"!tab-3", P{{"", -3}}},
      {"Chrome!tab+5", P{{"Chrome", 5}}},
      {"Chrome!tab-9223372036854775808", P{{"Chrome", INT64_MIN}}},
      {"Chrome!tab007", P{{"Chrome", 7}}},
      {"Chrome!tab", std::nullopt},
      {"Chrome!tab-", std::nullopt},
      {"Chrome!tab+", std::nullopt},
      {"Chrome!tab+-5", std::nullopt},
      {"Chrome!tab--5", std::nullopt},
      {"Chrome!tab4x", std::nullopt},
      {"Chrome!tab 4", std::nullopt},
      {"Spotify.exe", std::nullopt},
      {"Chrome!tab9223372036854775808", std::nullopt},
      {"Chrome!tab1!tabx", std::nullopt},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(engine::parse_tab_target_id(id), want) << id;
}

TEST(LogText, UntrustedTextIsEscapedAndCut) {
  EXPECT_EQ(log_safe("a\nb\x1b[31m"), "a\\nb\\x1b[31m");
  EXPECT_EQ(log_safe_cut("abcdef", 3), "abc");
  // Characters, not bytes: "é" is two bytes and stays whole.
  EXPECT_EQ(log_safe_cut("\xc3\xa9\xc3\xa9x", 2), "\xc3\xa9\xc3\xa9");
  EXPECT_EQ(log_safe_cut("\n\n\n", 2), "\\n\\n");
  EXPECT_EQ(log_safe_cut("", 200), "");
}

TEST(LogText, UrlsLoseUserInfoQueryAndFragment) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:secret@music.example/watch?v=1&token=x#t=5", "https://music.example/watch"},
      {"https://music.example/a/b", "https://music.example/a/b"},
      {"https://music.example?q=1", "https://music.example"},
      {"https://music.example/p@th?x", "https://music.example/p@th"},
      {"file:///home/u/song.mp3", "file:///home/u/song.mp3"},
      {"about:blank?x", "about:blank"},
      {"https://a.example/\nforged line", "https://a.example/\\nforged line"},
      {"", ""},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(log_safe_url(url), want) << url;
}

}  // namespace
}  // namespace tunedock::browser_tabs
