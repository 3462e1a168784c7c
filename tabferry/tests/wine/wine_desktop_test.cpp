// tabferry.exe under Wine below a stand-in browser that owns real windows: the browser's
// name from the process table, the window list, the window monitor and focusing. These
// tests share one desktop and its foreground window, so they never run side by side.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bad_input_cases.hpp"
#include "velmora/time.hpp"
#include "wine_harness.hpp"

namespace tabferry::testing::wine {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A handle no window has: its upper half names a generation of handle no slot has reached.
constexpr std::int64_t kNotAWindow = 0x7FFE0404;

class WineDesktopTest : public WineTest {
 protected:
  // The bridge below a chain of stand-in processes, detection left to the process table.
  void start(const std::vector<std::string>& chain, const std::vector<WindowSpec>& windows = {},
             const std::string& bridge_exe = {}) {
    browser = std::make_unique<FakeBrowser>(
        setup, chain, windows, bridge_exe.empty() ? windows_path(setup.exe) : bridge_exe);
    b = std::make_unique<BridgeProcess>(refused_env(), setup.wine, browser->args(),
                                        std::map<std::string, std::string>{},
                                        std::vector<std::string>{"BRIDGE_BROWSER"});
    ASSERT_TRUE(b->wait_log("[sidecar] Native window monitor started", kStart)) << b->log();
  }

  // The next answer of this type, after `seen` of them.
  json answer(const std::string& type, std::size_t seen) {
    EXPECT_TRUE(b->wait_frames([&](auto& f) { return count_type(f, type) > seen; }));
    std::size_t n = 0;
    for (const auto& f : b->frames())
      if (f.find("\"type\":\"" + type + "\"") != std::string::npos && n++ == seen)
        return json::parse(f);
    return nullptr;
  }

  // Every frame sent before has been handled once this answer is out.
  void barrier() {
    const auto before = count_type(b->frames(), "browser.name");
    b->send(R"({"type":"browser.name"})");
    ASSERT_TRUE(b->wait_frames([&](auto& f) { return count_type(f, "browser.name") > before; }));
  }

  std::unique_ptr<FakeBrowser> browser;
  std::unique_ptr<BridgeProcess> b;
};

TEST_F(WineDesktopTest, NamesTheBrowserFromTheProcessTable) {
  velmora::testing::TempDir renamed;
  fs::copy_file(setup.exe, renamed / "bridge.exe");
  struct Case {
    std::vector<std::string> chain;
    std::string bridge_exe;  // empty: tabferry.exe
    std::string name;
  } cases[] = {
      {{"chrome.exe"}, "", "Chrome"},
      {{"msedge.exe", "cmd.exe"}, "", "Edge"},
      {{"BRAVE.EXE", "conhost.exe", "cmd.exe"}, "", "Brave"},
      {{"firefox.exe"}, "", "firefox.exe"},
      {{"explorer.exe", "cmd.exe"}, "", "explorer.exe"},
      // A copy of the bridge whose name lacks "tabferry" stops the walk at itself.
      {{"chrome.exe"}, windows_path(renamed / "bridge.exe"), "bridge.exe"},
      // The bridge and four shells: five processes, all skipped.
      {{"chrome.exe", "cmd.exe", "cmd.exe", "conhost.exe", "cmd.exe"}, "", "Unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.chain, {}, c.bridge_exe);
    b->send(R"({"type":"browser.name"})");
    EXPECT_EQ(answer("browser.name", 0)["payload"]["browser"], c.name);
    if (c.name == "Unknown") {
      b->send(R"({"type":"windows.list.request"})");
      barrier();
      EXPECT_EQ(count_type(b->frames(), "windows.list"), 0u);
      EXPECT_TRUE(b->wait_log(
          "ERROR  [sidecar] Could not determine parent PID for windows.list.request\n"));
    } else {
      std::string lower = c.name == "Chrome" ? "chrome.exe" : c.name;
      if (c.name == "Edge") lower = "msedge.exe";
      if (c.name == "Brave") lower = "brave.exe";
      EXPECT_TRUE(b->wait_log("INFO   BRIDGE_BROWSER found the parent pid of '" + lower + "' "))
          << b->log();
    }
    finish(*b);
  }
}

TEST_F(WineDesktopTest, ListsTheBrowsersWindowsAndWhenTheMonitorSawThemMade) {
  start({"chrome.exe"}, {{0, true, "Inbox - Chrome"},
                         {1, true, "Éditeur ✓ 東京 🎵"},
                         {0, false, "Hidden window"},
                         {0, true, "ab"},
                         {1, true, "€"}});
  const auto made = browser->made();
  ASSERT_EQ(made.size(), 5u);
  auto titles = [](const json& list) {
    std::map<std::int64_t, std::string> out;
    for (const auto& w : list["payload"]["windows"])
      out[w["hwnd"].get<std::int64_t>()] = w["title"].get<std::string>();
    return out;
  };

  b->send(R"({"type":"windows.list.request"})");
  const auto first = answer("windows.list", 0);
  // Visible, titled with more than two bytes: not the hidden one, not "ab".
  EXPECT_EQ(titles(first), (std::map<std::int64_t, std::string>{{made[0].hwnd, "Inbox - Chrome"},
                                                                {made[1].hwnd, "Éditeur ✓ 東京 🎵"},
                                                                {made[4].hwnd, "€"}}));
  for (const auto& w : first["payload"]["windows"]) EXPECT_GT(w["pid"].get<std::uint32_t>(), 0u);
  // Made before the bridge started: never seen created.
  EXPECT_EQ(first["payload"]["hwnds"], json::object());

  // A window opened now: the monitor logs it and the list says when it was made.
  const auto before = velmora::unix_now_ms();
  const auto fresh = parse_windows(browser->request("open 1 1 Fresh window")).at(0);
  ASSERT_TRUE(b->wait_log("INFO   Object create " + std::to_string(fresh.hwnd) + " 0 0 " +
                          std::to_string(fresh.thread_id) + " "))
      << b->log();
  b->send(R"({"type":"windows.list.request"})");
  const auto second = answer("windows.list", 1);
  EXPECT_EQ(titles(second).at(fresh.hwnd), "Fresh window");
  const auto& hwnds = second["payload"]["hwnds"];
  ASSERT_EQ(hwnds.size(), 1u) << hwnds;
  const auto at = hwnds[std::to_string(fresh.hwnd)].get<std::uint64_t>();
  EXPECT_GE(at, before);
  EXPECT_LE(at, velmora::unix_now_ms());

  // Closed: logged, and gone from the record. Wine 8 raises no EVENT_OBJECT_DESTROY when
  // a window is destroyed, as Windows does; the stand-in raises it itself, so what is
  // tested is the bridge's hook receiving it from another process.
  EXPECT_EQ(browser->request("close " + std::to_string(fresh.hwnd)), "ok");
  EXPECT_EQ(browser->request("notify-destroy " + std::to_string(fresh.hwnd)), "ok");
  ASSERT_TRUE(b->wait_log("INFO   Object destroy " + std::to_string(fresh.hwnd) + " 0 0 "));
  b->send(R"({"type":"windows.list.request"})");
  const auto third = answer("windows.list", 2);
  EXPECT_EQ(third["payload"]["hwnds"], json::object());
  EXPECT_EQ(titles(third).count(fresh.hwnd), 0u);
  finish(*b);
}

TEST_F(WineDesktopTest, FocusBringsTheWindowToTheFrontAndSeparatesTheInputQueuesAgain) {
  // Two windows on two threads; the second is in the foreground.
  start({"chrome.exe"}, {{0, true, "Browser window"}, {1, true, "Other window"}});
  const auto made = browser->made();
  ASSERT_EQ(made.size(), 2u);
  const auto target = made[0], other = made[1];
  EXPECT_EQ(browser->request("activate " + std::to_string(other.hwnd)), "ok");
  ASSERT_EQ(browser->request("foreground"), std::to_string(other.hwnd));

  const std::string h = std::to_string(target.hwnd);
  b->send(R"({"type":"focus.window","payload":{"hwnd":)" + h +
          R"(,"browser":"Chrome","title":"T"}})");
  ASSERT_TRUE(b->wait_log("[sidecar] bring_window_to_front completed for hwnd=HWND(" + h + ")"))
      << b->log();
  EXPECT_EQ(browser->request("foreground"), h);
  const auto log = b->log();
  for (const auto& line : {
           "ERROR  [sidecar] focus.window request: FocusWindowPayload { hwnd: Some(" + h +
               "), browser: Some(\"Chrome\"), title: Some(\"T\") }\n",
           "INFO   [sidecar] bring_window_to_front hwnd=HWND(" + h + ")\n",
           std::string("INFO   window pid: "),
       })
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  // Joined, the two threads would share one input state: the other thread would report
  // the focused window as its own active one. Separated again, it does not.
  EXPECT_NE(browser->request("active " + std::to_string(other.thread_id)), h);
  // Wine keeps no foreground lock, so the window would come to the front without the
  // joined input too; on Windows the joining is what lets it.
  finish(*b);
}

TEST_F(WineDesktopTest, BadFocusRequestsFocusNothing) {
  start({"chrome.exe"}, {{0, true, "Browser window"}, {1, true, "Other window"}});
  const auto made = browser->made();
  EXPECT_EQ(browser->request("activate " + std::to_string(made[1].hwnd)), "ok");
  const auto cases = bad_focus_cases(kNotAWindow);
  for (const auto& c : cases) b->send(c.frame);
  barrier();
  const auto log = b->log();
  for (const auto& c : cases)
    if (!c.log_line.empty()) {
      EXPECT_NE(log.find(c.log_line), std::string::npos) << c.frame;
    }
  EXPECT_EQ(log.find("bring_window_to_front"), std::string::npos) << log;
  EXPECT_EQ(browser->request("foreground"), std::to_string(made[1].hwnd));
  // Never relayed, never answered: the barrier's answer alone.
  EXPECT_EQ(b->frames().size(), 1u);
  finish(*b);
}

}  // namespace
}  // namespace tabferry::testing::wine
