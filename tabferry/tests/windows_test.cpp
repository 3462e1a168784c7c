// The window list, the focus sequence and the record of created windows, over an
// in-memory desktop.
#include <gtest/gtest.h>

#include "bridge_requests.hpp"
#include "created_windows.hpp"
#include "fake_windows.hpp"
#include "focus.hpp"
#include "messages.hpp"
#include "velmora/testing.hpp"
#include "window_list.hpp"

namespace tabferry {
namespace {

using testing::FakeWindow;
using testing::FakeWindows;

// Process id of the fake browser; windows with another pid (77 below) belong to another program
// and are filtered out.
constexpr std::uint32_t kBrowser = 4242;

// Kept entries match the pid, are visible, and have a UTF-8 title longer than two bytes; window
// 17, with its extra flag set, is left out. Order follows enumeration, and negative handles pass
// through unchanged.
TEST(WindowList, KeepsVisibleTitledWindowsOfTheProcessInOrder) {
  FakeWindows fw;
  fw.windows = {
      {11, kBrowser, 1, u"Inbox - Chrome"},
      {12, kBrowser, 1, u"Hidden tab", false},
      {13, 77, 2, u"Another program"},
      {14, kBrowser, 1, u"Go"},      // two bytes: not a window name
      {15, kBrowser, 1, u"\u20AC"},  // one character, three bytes: listed
      {16, kBrowser, 1, u""},        // no title
      {17, kBrowser, 1, u"Unreadable", true, true},
      {18, kBrowser, 1, u"a\xD800z"},  // unpaired surrogate
      {-19, kBrowser, 1, u"Last \U0001F600"},
  };
  // Titles come out as UTF-8: the unpaired surrogate in 18 becomes the replacement character EF BF
  // BD between a and z, and the emoji in -19 becomes four bytes.
  const std::vector<BrowserWindow> expected = {
      {11, kBrowser, "Inbox - Chrome"},
      {15, kBrowser, "\xE2\x82\xAC"},
      {18, kBrowser, "a\xEF\xBF\xBDz"},
      {-19, kBrowser, "Last \xF0\x9F\x98\x80"},
  };
  // For window 11, "Inbox - Chrome" is 14 UTF-16 units, so the text call checked below asks for
  // 15.
  EXPECT_EQ(list_browser_windows(fw, kBrowser), expected);
  // The buffer holds the title and its terminator.
  EXPECT_NE(std::find(fw.calls.begin(), fw.calls.end(), "GetWindowTextW 11 15"), fw.calls.end());

  // A failed enumeration gives what it collected; an empty desktop gives nothing.
  fw.enum_fails_after = 3;
  // With enumeration failing after three windows, only 11, 12 and 13 are seen, and of these only
  // 11 passes the filters.
  EXPECT_EQ(list_browser_windows(fw, kBrowser), std::vector<BrowserWindow>{expected.front()});
  FakeWindows empty;
  EXPECT_TRUE(list_browser_windows(empty, kBrowser).empty());
}

// Each unpaired surrogate, low or high, becomes one U+FFFD; in the last case the first high is
// unpaired, and the following high-low pair still forms the emoji.
TEST(WindowList, Utf16ToUtf8) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9\u4E2D", "\xC3\xA9\xE4\xB8\xAD"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xDC00)) + u"x", "\xEF\xBF\xBDx"},  // lone low
      {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},          // high at the end
      {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out) << c.out;
}

// Accepts an object with optional hwnd, browser and title, or an array of exactly three in that
// order. Null means absent and unknown object keys are ignored. Duplicates, wrong types, other
// array lengths and numbers that are not exact i64 are refused with a message giving the line and
// column where reading stopped.
TEST(FocusPayload, ReadsObjectsAndTriplesAndRefusesEverythingElse) {
  struct Case {
    std::string json;
    std::optional<FocusWindowPayload> payload;
    std::string error;
  } cases[] = {
      {R"({"hwnd":123,"browser":"Chrome","title":"T"})", FocusWindowPayload{123, "Chrome", "T"},
       ""},
      {R"({"hwnd":-5,"extra":[1,2]})", FocusWindowPayload{-5, {}, {}}, ""},
      {R"({})", FocusWindowPayload{}, ""},
      {R"({"hwnd":null,"browser":null})", FocusWindowPayload{}, ""},
      {R"([9223372036854775807,"Edge",null])", FocusWindowPayload{INT64_MAX, "Edge", std::nullopt},
       ""},
      {R"([null,null,null])", FocusWindowPayload{}, ""},
      {"null", {}, "invalid type: null, expected struct FocusWindowPayload at line 1 column 4"},
      {R"("12")",
       {},
       "invalid type: string \"12\", expected struct FocusWindowPayload at line 1 column 4"},
      {"12",
       {},
       "invalid type: integer `12`, expected struct FocusWindowPayload at line 1 column 2"},
      {"[1,2]",
       {},
       "invalid length 2, expected struct FocusWindowPayload with 3 elements at line 1 column 5"},
      {"[1,null,null,4]", {}, "trailing characters at line 1 column 15"},
      {R"({"hwnd":"12"})", {}, "invalid type: string \"12\", expected i64 at line 1 column 12"},
      {R"({"hwnd":1.0})",
       {},
       "invalid type: floating point `1.0`, expected i64 at line 1 column 11"},
      {R"({"hwnd":9223372036854775808})",
       {},
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
      {R"({"hwnd":99999999999999999999})",
       {},
       "invalid type: floating point `1e+20`, expected i64 at line 1 column 28"},
      {R"({"hwnd":1,"hwnd":2})", {}, "duplicate field `hwnd` at line 1 column 16"},
      {R"({"title":"a","title":"a"})", {}, "duplicate field `title` at line 1 column 20"},
      {R"({"browser":5})", {}, "invalid type: integer `5`, expected a string at line 1 column 12"},
      {R"([1,2,"t"])", {}, "invalid type: integer `2`, expected a string at line 1 column 4"},
  };
  for (const auto& c : cases) {
    // Each case is valid JSON, so every expected error below comes from read_focus_payload and not
    // from the parser.
    auto node = velmora::json::parse(c.json);
    ASSERT_TRUE(node) << c.json;
    // Large numbers split by size: 9223372036854775808, one past INT64_MAX, is an integer out of
    // range, while 99999999999999999999 is read as the floating point 1e+20 and refused by type.
    auto p = read_focus_payload(*node);
    if (c.payload) {
      ASSERT_TRUE(p) << c.json << ": " << p.error();
      EXPECT_EQ(*p, *c.payload) << c.json;
    } else {
      ASSERT_FALSE(p) << c.json;
      EXPECT_EQ(p.error(), c.error) << c.json;
    }
  }
}

TEST(FocusPayload, DebugForm) {
  EXPECT_EQ(debug_form({}), "FocusWindowPayload { hwnd: None, browser: None, title: None }");
  EXPECT_EQ(debug_form({-3, "Chrome", "say \"hi\"\\\n\x1b"}),
            "FocusWindowPayload { hwnd: Some(-3), browser: Some(\"Chrome\"), title: Some(\"say "
            "\\\"hi\\\"\\\\\\n\\u{1b}\") }");
}

// The target window 11 runs on thread 1, and the window in front decides only what surrounds the
// fixed middle. A foreign thread (9) is attached before and detached after. An empty foreground
// (0) attaches nothing. The target's own thread (1) is attached without a later detach.
TEST(Focus, CallsInOrderAndSeparatesTheInputQueuesAgain) {
  const std::vector<std::string> front = {
      "GetForegroundWindow",
      "GetWindowThreadProcessId 11",
  };
  // Identical for every foreground; it begins with the pid lookup that produces the "window pid:
  // 4242" log line.
  auto middle = [](std::int64_t hwnd) {
    const auto h = std::to_string(hwnd);
    return std::vector<std::string>{
        "GetWindowThreadProcessId " + h + " pid",
        "AllowSetForegroundWindow 4294967295",
        "AllowSetForegroundWindow 4242",
        "SetWindowPos " + h + " -1 0 0 0 0 3",
        "SetWindowPos " + h + " -2 0 0 0 0 3",
        "BringWindowToTop " + h,
        "ShowWindow " + h + " 5",
        "SetForegroundWindow " + h,
        "SwitchToThisWindow " + h + " TRUE",
    };
  };
  struct Case {
    const char* name;
    std::int64_t foreground;
    std::vector<std::string> expected;
  };
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Case cases[] = {
      {"another thread in front", 21,
       join({{"IsWindow 11"},
             front,
             {"GetWindowThreadProcessId 21", "AttachThreadInput 9 1 TRUE"},
             middle(11),
             {"AttachThreadInput 9 1 FALSE"}})},
      {"nothing in front", 0,
       join({{"IsWindow 11"}, front, {"GetWindowThreadProcessId 0"}, middle(11)})},
      // Joining a thread with itself fails, so there is nothing to separate.
      {"its own thread in front", 12,
       join({{"IsWindow 11"},
             front,
             {"GetWindowThreadProcessId 12", "AttachThreadInput 1 1 TRUE"},
             middle(11)})},
  };
  for (const auto& c : cases) {
    FakeWindows fw;
    fw.windows = {
        {11, kBrowser, 1, u"Browser"}, {12, kBrowser, 1, u"Other"}, {21, 77, 9, u"Editor"}};
    fw.foreground = c.foreground;
    velmora::testing::LogCapture logs;
    // The log checked below is the same for all three cases, so the foreground changes only the
    // calls.
    auto st = focus_window_windows(fw, {11, "Chrome", "Browser"});
    EXPECT_TRUE(st) << c.name;
    EXPECT_EQ(fw.calls, c.expected) << c.name;
    EXPECT_EQ(logs.text(),
              "info [sidecar] focus_window_windows payload: FocusWindowPayload { hwnd: Some(11), "
              "browser: Some(\"Chrome\"), title: Some(\"Browser\") }\n"
              "info [sidecar] bring_window_to_front hwnd=HWND(11)\n"
              "info window pid: 4242\n"
              "info [sidecar] bring_window_to_front completed for hwnd=HWND(11)\n")
        << c.name;
  }
}

// Validation fails before the desktop is touched: a missing hwnd makes no call at all, and an hwnd
// that is not a window stops right after IsWindow.
TEST(Focus, ChecksComeFirst) {
  struct Case {
    FocusWindowPayload payload;
    std::string error;
    std::vector<std::string> calls;
  } cases[] = {
      {{std::nullopt, "Chrome", {}}, "No HWND provided in payload", {}},
      {{404, {}, {}}, "Invalid HWND received: 404", {"IsWindow 404"}},
      {{-1, {}, {}}, "Invalid HWND received: -1", {"IsWindow -1"}},
  };
  for (const auto& c : cases) {
    FakeWindows fw;
    fw.windows = {{11, kBrowser, 1, u"Browser"}};
    auto st = focus_window_windows(fw, c.payload);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), c.error);
    EXPECT_EQ(fw.calls, c.calls);
  }
}

// Builds an event with fixed child, thread and time values 2, 3 and 4, which reappear at the end
// of each logged line.
WinEvent ev(std::uint32_t code, std::int64_t hwnd, std::int32_t object = 0) {
  WinEvent e;
  e.code = code;
  e.hwnd = hwnd;
  e.object_id = object;
  e.child_id = 2;
  e.thread_id = 3;
  e.time_ms = 4;
  return e;
}

// Only creations with object id 0 record a handle, stamped with the given time and overwritten on
// reuse; a destroy with any object id removes it. Creates and destroys are logged as handle,
// object, child, thread and time, except the create of an inner object, which is neither recorded
// nor logged. Other named and unnamed events change and log nothing.
TEST(CreatedWindowsRecord, FollowsCreationAndDestruction) {
  WinEvent unregistered;
  unregistered.named = false;
  unregistered.description = "event 0x7\n";
  struct Step {
    WinEvent event;
    std::uint64_t now;
    std::map<std::int64_t, std::uint64_t> after;
  } steps[] = {
      {ev(kEventObjectCreate, 10), 1000, {{10, 1000}}},
      {ev(kEventObjectCreate, 20, -4), 1001, {{10, 1000}}},  // an object inside a window
      {ev(kEventObjectCreate, -30), 1002, {{-30, 1002}, {10, 1000}}},
      {ev(kEventObjectCreate, 10), 2000, {{-30, 1002}, {10, 2000}}},  // handle reused
      {ev(kEventObjectDestroy, 10, -4), 2001, {{-30, 1002}}},         // any object of it
      {ev(kEventObjectDestroy, 99), 2002, {{-30, 1002}}},
      {ev(0x800B, -30), 2003, {{-30, 1002}}},  // another named event
      {unregistered, 2004, {{-30, 1002}}},
  };
  CreatedWindows cw;
  velmora::testing::LogCapture logs;
  for (const auto& s : steps) {
    cw.on_win_event(s.event, s.now);
    EXPECT_EQ(cw.copy(), s.after) << s.now;
  }
  // The destroy of 99 is logged although nothing was recorded for it.
  EXPECT_EQ(logs.text(),
            "info Object create 10 0 2 3 4\n"
            "info Object create -30 0 2 3 4\n"
            "info Object create 10 0 2 3 4\n"
            "info Object destroy 10 -4 2 3 4\n"
            "info Object destroy 99 0 2 3 4\n");
}

// The hwnds object is ordered by key as text, giving -5, 10, 9, while the windows array keeps the
// order given; the quote in a title is escaped.
TEST(WindowsListAnswer, HandlesSortAsTextAndItemsKeepTheirOrder) {
  EXPECT_EQ(
      windows_list_answer("1-2", {}, {}),
      R"({"payload":{"connectionId":"1-2","hwnds":{},"windows":[]},"type":"windows.list","v":1})");
  EXPECT_EQ(windows_list_answer("1-2", {{-5, 1}, {9, 2}, {10, 3}},
                                {{9, 7, "b\""}, {-5, 7, "a"}, {10, 7, "c"}}),
            R"({"payload":{"connectionId":"1-2","hwnds":{"-5":1,"10":3,"9":2},"windows":[)"
            R"({"hwnd":9,"pid":7,"title":"b\""},{"hwnd":-5,"pid":7,"title":"a"},)"
            R"({"hwnd":10,"pid":7,"title":"c"}]},"type":"windows.list","v":1})");
}

// Answers bridge requests against a fake desktop, sending replies into a channel with room for
// four and logging into a capture.
struct ControlFixture : ::testing::Test {
  std::pair<velmora::Sender<std::string>, velmora::Receiver<std::string>> out =
      velmora::channel<std::string>(4);
  FakeWindows fw;
  std::shared_ptr<CreatedWindows> created = std::make_shared<CreatedWindows>();
  std::optional<std::uint32_t> browser = kBrowser;
  // The pid source reads the fixture's browser field through this, so tests can reset or restore
  // it after construction.
  BridgeRequestContext ctx{
      "1-2",   &out.first, [] { return std::string("Chrome"); }, [this] { return browser; }, &fw,
      created, {}};
  velmora::testing::LogCapture logs;
  // Reads the head of the text first and passes both to the handler; every case here expects true,
  // including those that send nothing.
  bool handle(std::string_view text) { return answer_bridge_request(text, read_head(text), ctx); }
};

// Windows 11 and 12 are listed (13 is hidden, 14 belongs to pid 77). The hwnds map names only
// those also seen created, so 11 with its time 500. Window 12 appears in windows without a time,
// and 13, 14 and 99 appear nowhere.
TEST_F(ControlFixture, WindowsListNamesOnlyListedWindowsThatWereSeenCreated) {
  fw.windows = {{11, kBrowser, 1, u"Listed, seen"},
                {12, kBrowser, 1, u"Listed"},
                {13, kBrowser, 1, u"Hidden, seen", false},
                {14, 77, 2, u"Other, seen"}};
  for (std::int64_t h : {11, 13, 14, 99}) created->on_win_event(ev(kEventObjectCreate, h), 500);
  // Drops the creation log lines so only the request's own log is compared.
  logs.clear();
  EXPECT_TRUE(handle(R"({"type":"windows.list.request","payload":{"ignored":true},"id":"x"})"));
  EXPECT_EQ(
      out.second.try_receive(),
      R"({"payload":{"connectionId":"1-2","hwnds":{"11":500},"windows":[)"
      R"({"hwnd":11,"pid":4242,"title":"Listed, seen"},{"hwnd":12,"pid":4242,"title":"Listed"}]},)"
      R"("type":"windows.list","v":1})");
  // The request itself is logged at error level, and the unknown payload field does not stop the
  // answer.
  EXPECT_EQ(logs.text(), "error [sidecar] windows.list.request received\n");

  // No browser process: no answer.
  browser.reset();
  logs.clear();
  EXPECT_TRUE(handle(R"({"type":"windows.list.request"})"));
  // Without a browser pid the handler logs the failure and sends nothing, but still reports the
  // request as handled.
  EXPECT_FALSE(out.second.try_receive());
  EXPECT_EQ(logs.text(),
            "error [sidecar] windows.list.request received\n"
            "error [sidecar] Could not determine parent PID for windows.list.request\n");

  // Nobody writes to the extension any more: the answer is lost and said so.
  browser = kBrowser;
  // Closing the receiving side makes the send fail; the handler logs it and still returns true.
  out.second.close();
  logs.clear();
  EXPECT_TRUE(handle(R"({"type":"windows.list.request"})"));
  EXPECT_NE(logs.text().find("error [sidecar] Failed to send windows.list to extension\n"),
            std::string::npos);
}

// With no payload the request ends silently. A payload that cannot be read logs its parse error,
// with the column counted in the whole request. A readable payload logs the request, then the
// focus attempt and, on failure, its message. Of two payload keys the later one is used, so the
// last case focuses window 11.
TEST_F(ControlFixture, FocusWindowLogsEachWayItEnds) {
  fw.windows = {{11, kBrowser, 1, u"Browser"}};
  struct Case {
    std::string text;
    std::string log;
    bool focused;
  } cases[] = {
      {R"({"type":"focus.window"})", "", false},
      {R"({"type":"focus.window","payload":null})",
       "error [sidecar] focus.window payload parse error: invalid type: null, expected struct "
       "FocusWindowPayload at line 1 column 37\n",
       false},
      {R"({"type":"focus.window","payload":{"hwnd":"a\nb"}})",
       "error [sidecar] focus.window payload parse error: invalid type: string \"a\\nb\", "
       "expected i64 at line 1 column 47\n",
       false},
      {R"({"type":"focus.window","payload":{"browser":"Edge"}})",
       "error [sidecar] focus.window request: FocusWindowPayload { hwnd: None, browser: "
       "Some(\"Edge\"), title: None }\n"
       "info [sidecar] focus_window_windows payload: FocusWindowPayload { hwnd: None, browser: "
       "Some(\"Edge\"), title: None }\n"
       "error [sidecar] focus.window failed: No HWND provided in payload\n",
       false},
      {R"({"type":"focus.window","payload":[404,null,null]})",
       "error [sidecar] focus.window request: FocusWindowPayload { hwnd: Some(404), browser: "
       "None, title: None }\n"
       "info [sidecar] focus_window_windows payload: FocusWindowPayload { hwnd: Some(404), "
       "browser: None, title: None }\n"
       "error [sidecar] focus.window failed: Invalid HWND received: 404\n",
       false},
      {R"({"type":"focus.window","payload":{"hwnd":1},"payload":{"hwnd":11}})",
       "error [sidecar] focus.window request: FocusWindowPayload { hwnd: Some(11), browser: None, "
       "title: None }\n",
       true},
  };
  for (const auto& c : cases) {
    fw.calls.clear();
    logs.clear();
    EXPECT_TRUE(handle(c.text)) << c.text;
    const auto text = logs.text();
    // Only the start of the log is compared, since a successful focus logs further lines after the
    // request.
    EXPECT_EQ(text.substr(0, c.log.size()), c.log) << c.text;
    const bool focused =
        std::find(fw.calls.begin(), fw.calls.end(), "SetForegroundWindow 11") != fw.calls.end();
    EXPECT_EQ(focused, c.focused) << c.text;
    EXPECT_FALSE(out.second.try_receive()) << "focus.window has no answer";
  }
}

}  // namespace
}  // namespace tabferry
