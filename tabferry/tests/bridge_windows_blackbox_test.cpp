// The built bridge against a fake desktop: the window list, the focus sequence and the
// window monitor, as the extension and the call log see them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "bad_input_cases.hpp"
#include "bridge_process.hpp"
#include "shell_chain.hpp"
#include "velmora/files.hpp"
#include "velmora/time.hpp"

namespace tabferry::testing {
namespace {

using nlohmann::json;
using velmora::testing::TempDir;

// Each test edits the `desktop` JSON and writes it to desktop.json. The bridge is started with
// TABFERRY_SIM_DESKTOP and TABFERRY_SIM_CALL_LOG pointing at that file and at calls.log. Tests
// rewrite the file mid-run to feed the bridge new windows and events.
struct DesktopTest : ::testing::Test {
  TempDir work;
  std::filesystem::path desktop_file = work / "desktop.json";
  std::filesystem::path call_log = work / "calls.log";
  json desktop = {{"windows", json::array()}, {"events", json::array()}};
  std::unique_ptr<BridgeProcess> bridge;

  // ASSERT_TRUE inside a void helper only returns from this helper. The calling test continues
  // unless it checks for a fatal failure.
  void write_desktop() { ASSERT_TRUE(velmora::write_file_atomic(desktop_file, desktop.dump())); }

  // `browsers` are the processes between the test and the bridge, outermost first.
  void start(const std::vector<std::string>& browsers) {
    write_desktop();
    std::map<std::string, std::string> env = {{"APP_WS", "ws://127.0.0.1:1"},
                                              {"TRELVO_WS", "ws://127.0.0.1:1"},
                                              {"MEDIA_WS", "ws://127.0.0.1:1"},
                                              {"TABFERRY_SIM_DESKTOP", desktop_file.string()},
                                              {"TABFERRY_SIM_CALL_LOG", call_log.string()}};
    // With no browsers, the bridge binary runs directly. Otherwise `make_chain` builds the chain
    // of processes in `work`, ending at the bridge.
    const std::string program = browsers.empty()
                                    ? std::string(TABFERRY_BIN)
                                    : make_chain(work, browsers, TABFERRY_BIN).string();
    bridge = std::make_unique<BridgeProcess>(env, program);
    // Tests only act once this log line appears, so requests and desktop edits never race the
    // monitor's start.
    ASSERT_TRUE(bridge->wait_log("[sidecar] Native window monitor started"));
  }

  // The next answer of this type, after `seen` of them.
  json answer(const std::string& type, std::size_t seen) {
    // The wait succeeds once more than `seen` frames of this type exist. The loop then returns the
    // one at zero-based index `seen`, so seen 1 gives the second windows.list. If the wait times
    // out, null JSON comes back.
    EXPECT_TRUE(bridge->wait_frames([&](auto& f) { return count_type(f, type) > seen; }));
    std::size_t n = 0;
    for (const auto& f : bridge->frames())
      if (f.find("\"type\":\"" + type + "\"") != std::string::npos && n++ == seen)
        return json::parse(f);
    return nullptr;
  }

  // Every frame sent before this one has been handled once its answer is out.
  void barrier() {
    // The count is taken before sending, so an earlier browser.name answer cannot satisfy this
    // wait.
    const auto before = count_type(bridge->frames(), "browser.name");
    bridge->send(R"({"type":"browser.name"})");
    ASSERT_TRUE(
        bridge->wait_frames([&](auto& f) { return count_type(f, "browser.name") > before; }));
  }

  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::istringstream in(velmora::testing::read_text(call_log));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  void finish() {
    bridge->close_input();
    // Closing standard input is how the bridge is told to stop. It must then exit with code 0
    // within the default 15 seconds.
    EXPECT_EQ(bridge->wait_exit(), 0);
  }
};

json window(std::int64_t hwnd, std::uint32_t pid, const std::string& title, bool visible = true) {
  return {{"hwnd", hwnd}, {"pid", pid}, {"title", title}, {"visible", visible}};
}
// The fixed thread 7 and time 1234 reappear at the end of the monitor's log lines, as in "Object
// create 104 0 0 7 1234". The order there is kind, hwnd, objectId, childId, thread, time.
json event(const std::string& kind, std::int64_t hwnd, int object_id = 0) {
  return {{"event", kind}, {"hwnd", hwnd}, {"objectId", object_id},
          {"childId", 0},  {"thread", 7},  {"time", 1234}};
}

TEST_F(DesktopTest, ListsTheBrowsersWindowsWithTheCreationTimesTheMonitorSaw) {
  start({"chrome.exe"});
  // `child()` is the outermost process of the chain, the one named chrome.exe. Its pid is
  // therefore the browser pid the bridge should find, and windows owned by it count as the
  // browser's.
  const std::uint32_t browser = static_cast<std::uint32_t>(bridge->child().pid());

  // An empty desktop.
  bridge->send(R"({"type":"windows.list.request","id":"r1"})");
  // The request carried "id":"r1", yet the answer has no id. The request is also logged at ERROR
  // level.
  auto first = answer("windows.list", 0);
  EXPECT_EQ(first["payload"]["windows"], json::array());
  EXPECT_EQ(first["payload"]["hwnds"], json::object());
  EXPECT_FALSE(first.contains("id"));
  EXPECT_TRUE(bridge->log().find("ERROR  [sidecar] windows.list.request received") !=
              std::string::npos);

  // `before` and `after` bracket the writing and sighting of the create events. The creation time
  // recorded for 101 must fall between them.
  const auto before = velmora::unix_now_ms();
  // The expected list keeps 101, 105 and -7. 103 is not visible, 104 belongs to pid browser+1, and
  // 102 with title "ab" is left out as well. The test also checks that 105's non-ASCII title comes
  // back intact.
  desktop["windows"] = {
      window(101, browser, "Inbox - Chrome"), window(102, browser, "ab"),
      window(103, browser, "Hidden", false),  window(104, browser + 1, "Editor"),
      window(105, browser, "\xE2\x82\xAC"),   window(-7, browser, "Opened before")};
  desktop["events"] = {event("create", 101), event("create", 102), event("create", 103),
                       event("create", 104), event("create", 105, -4)};
  write_desktop();
  // This waits on 104's create line. 104 is not in the list, so this shows only that events
  // reached the monitor.
  ASSERT_TRUE(bridge->wait_log("INFO   Object create 104 0 0 7 1234\n"));
  const auto after = velmora::unix_now_ms();

  bridge->send(R"({"type":"windows.list.request"})");
  auto second = answer("windows.list", 1);
  EXPECT_EQ(second["payload"]["windows"],
            json::parse(R"([{"hwnd":101,"pid":)" + std::to_string(browser) +
                        R"(,"title":"Inbox - Chrome"},{"hwnd":105,"pid":)" +
                        std::to_string(browser) + R"(,"title":"€"},{"hwnd":-7,"pid":)" +
                        std::to_string(browser) + R"(,"title":"Opened before"}])"));
  // Only listed windows that were seen created; 105's event was for an object inside it.
  const auto& hwnds = second["payload"]["hwnds"];
  // Only 101 qualifies. 102 and 103 were seen created but are not listed, 104 is another pid's
  // window, 105's create event had objectId -4, and -7 never had an event.
  ASSERT_EQ(hwnds.size(), 1u) << hwnds;
  EXPECT_GE(hwnds["101"].get<std::uint64_t>(), before);
  EXPECT_LE(hwnds["101"].get<std::uint64_t>(), after);
  // The connectionId is unchanged between the two answers.
  EXPECT_EQ(second["payload"]["connectionId"], first["payload"]["connectionId"]);

  // Destroyed: gone from the record.
  desktop["events"].push_back(event("destroy", 101, 3));
  write_desktop();
  ASSERT_TRUE(bridge->wait_log("INFO   Object destroy 101 3 0 7 1234\n"));
  bridge->send(R"({"type":"windows.list.request"})");
  EXPECT_EQ(answer("windows.list", 2)["payload"]["hwnds"], json::object());
  finish();
}

TEST_F(DesktopTest, WithoutABrowserProcessThereIsNoWindowList) {
  // Five cmd.exe processes sit between the test and the bridge, with no browser among them. So the
  // bridge cannot find a browser pid.
  start({"cmd.exe", "cmd.exe", "cmd.exe", "cmd.exe", "cmd.exe"});
  bridge->send(R"({"type":"windows.list.request"})");
  barrier();
  // The only answer expected is the barrier's browser.name. The list request yields no frame, just
  // the error line checked below.
  EXPECT_EQ(count_type(bridge->frames(), "windows.list"), 0u);
  EXPECT_NE(bridge->log().find(
                "ERROR  [sidecar] Could not determine parent PID for windows.list.request\n"),
            std::string::npos);
  finish();
}

TEST_F(DesktopTest, FocusCallsInOrderAndSeparatesTheInputQueuesAgain) {
  // The thread ids 7 and 9 given here are what GetWindowThreadProcessId reports in the call log.
  // 202 is made the foreground window.
  desktop["windows"] = {{{"hwnd", 101}, {"pid", 4242}, {"thread", 7}, {"title", "Browser"}},
                        {{"hwnd", 202}, {"pid", 99}, {"thread", 9}, {"title", "Editor"}}};
  desktop["foreground"] = 202;
  // Without a chain, nothing is needed to find a browser. The request names hwnd 101 directly.
  start({});
  bridge->send(R"({"type":"focus.window","payload":{"hwnd":101,"browser":"Chrome","title":"T"}})");
  ASSERT_TRUE(bridge->wait_log("[sidecar] bring_window_to_front completed for hwnd=HWND(101)"));
  // The call log is compared as an exact ordered sequence. Input of the foreground thread 9 is
  // attached to thread 7 before any raising call, and the matching detach with FALSE comes last,
  // after SwitchToThisWindow.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "IsWindow(101) = TRUE",
                         "GetForegroundWindow() = 202",
                         "GetWindowThreadProcessId(101, null) = 7",
                         "GetWindowThreadProcessId(202, null) = 9",
                         "AttachThreadInput(9, 7, TRUE)",
                         "GetWindowThreadProcessId(101, &pid) = 7 pid=4242",
                         "AllowSetForegroundWindow(ASFW_ANY)",
                         "AllowSetForegroundWindow(4242)",
                         "SetWindowPos(101, -1, 0, 0, 0, 0, 3)",
                         "SetWindowPos(101, -2, 0, 0, 0, 0, 3)",
                         "BringWindowToTop(101)",
                         "ShowWindow(101, 5)",
                         "SetForegroundWindow(101)",
                         "SwitchToThisWindow(101, TRUE)",
                         "AttachThreadInput(9, 7, FALSE)",
                     }));
  const auto log = bridge->log();
  for (const auto* line : {
           "ERROR  [sidecar] focus.window request: FocusWindowPayload { hwnd: Some(101), browser: "
           "Some(\"Chrome\"), title: Some(\"T\") }\n",
           "INFO   [sidecar] focus_window_windows payload: FocusWindowPayload { hwnd: Some(101), "
           "browser: Some(\"Chrome\"), title: Some(\"T\") }\n",
           "INFO   [sidecar] bring_window_to_front hwnd=HWND(101)\n",
           "INFO   window pid: 4242\n",
       })
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  finish();
}

TEST_F(DesktopTest, BadFocusRequestsFocusNothing) {
  desktop["windows"] = {window(101, 4242, "Browser")};
  start({});
  // `bad_focus_cases(404)` supplies malformed or unusable focus frames. Each has an optional log
  // line it should produce.
  const auto cases = bad_focus_cases(404);
  // All cases go out back to back. The barrier then ensures each one has been handled before the
  // log and the call log are read.
  for (const auto& c : cases) bridge->send(c.frame);
  barrier();
  const auto log = bridge->log();
  // A case with an empty `log_line` is not checked against the log.
  for (const auto& c : cases)
    if (!c.log_line.empty()) {
      EXPECT_NE(log.find(c.log_line), std::string::npos) << c.frame;
    }
  // Across all cases, only one system call happens: IsWindow(404) answering FALSE. No focus or
  // attach calls follow it.
  EXPECT_EQ(calls(), std::vector<std::string>{"IsWindow(404) = FALSE"});
  // Never relayed, never answered.
  EXPECT_EQ(bridge->frames().size(), 1u);
  finish();
}

TEST_F(DesktopTest, AMonitorThatCannotBeInstalledEndsTheBridge) {
  // With "monitor" set to "fail", the simulated desktop makes installing the window event hook
  // fail.
  desktop["monitor"] = "fail";
  write_desktop();
  // This bridge is started outside `start`, so the test does not wait for the monitor line and no
  // call log is set.
  BridgeProcess b({{"APP_WS", "ws://127.0.0.1:1"},
                   {"TRELVO_WS", "ws://127.0.0.1:1"},
                   {"MEDIA_WS", "ws://127.0.0.1:1"},
                   {"TABFERRY_SIM_DESKTOP", desktop_file.string()}});
  // Failure to install the monitor ends the bridge with exit code 1, and the error text goes to
  // standard error.
  EXPECT_EQ(b.wait_exit(), 1);
  EXPECT_EQ(b.err(), "Error: installing the window event hook failed (simulated)\n");
  EXPECT_EQ(b.log().find("Native window monitor started"), std::string::npos);
}

}  // namespace
}  // namespace tabferry::testing
