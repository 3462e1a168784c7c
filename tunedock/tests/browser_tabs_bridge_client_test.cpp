// The server against an independent WebSocket client (Python's standard library), which
// behaves as the bridge program does on the tab link.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "browser_tabs/tab_requests.hpp"
#include "browser_tabs/tabs_server.hpp"
#include "tab_test_log.hpp"
#include "velmora/testing.hpp"

namespace tunedock::browser_tabs {
namespace {

using namespace std::chrono_literals;
using velmora::testing::Child;
using velmora::testing::wait_until;

constexpr const char* kPython = "/usr/bin/python3";

bool has_target(TabsState& state, const std::string& id) {
  for (const auto& t : tab_targets(state))
    if (t.id == id) return true;
  return false;
}

TEST(BridgeClient, RequestAnswerAndSilence) {
  if (!std::filesystem::exists(kPython)) GTEST_SKIP() << "no " << kPython;
  testing::ScopedLog log;
  auto state = std::make_shared<TabsState>();
  TabsServerOptions o;
  o.port = 0;
  TabsServer server(state, o);
  server.start();
  ASSERT_TRUE(server.wait_listening(5s));

  struct Case {
    const char* answer;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"ok", std::nullopt},
      {"error:not_seekable", "the tab can't seek"},
      {"error:unknown_type", "the Brisko extension is too old for media controls"},
      {"none", "the tab didn't answer"},
  };
  for (const auto& c : cases) {
    Child py(kPython, {TAB_BRIDGE_CLIENT, std::to_string(server.port()), "edge", "381", c.answer});
    ASSERT_TRUE(py.wait_out([](const std::string& o) { return o.find("REPORTED") != o.npos; }))
        << py.out() << py.err();
    EXPECT_NE(py.out().find("HANDSHAKE HTTP/1.1 101 "), std::string::npos) << py.out();
    ASSERT_TRUE(wait_until([&] { return has_target(*state, "msedge!tab381"); }));

    auto result = std::async(std::launch::async, [&] {
      return send_tab_command(*state, "msedge!tab381",
                              {{"action", "seekTo"}, {"positionMs", 90000}}, 1s);
    });
    auto r = result.get();
    EXPECT_EQ(r.ok(), !c.error) << c.answer;
    if (c.error) {
      EXPECT_EQ(r.error(), *c.error);
    }
    auto out = py.out();
    auto at = out.find("FRAME ");
    ASSERT_NE(at, std::string::npos) << out;
    std::string frame = out.substr(at + 6, out.find('\n', at) - at - 6);
    // Exactly what the extension receives: compact, keys in byte order, v 1.
    EXPECT_TRUE(frame.starts_with(R"({"id":"media-)")) << frame;
    EXPECT_TRUE(frame.ends_with(
        R"(","payload":{"action":"seekTo","positionMs":90000,"tabId":381},"type":"media.control","v":1})"))
        << frame;
    py.signal(SIGTERM);
    py.wait();
    ASSERT_TRUE(wait_until([&] { return !has_target(*state, "msedge!tab381"); }));
  }
  EXPECT_EQ(log->count("edge connected"), std::size(cases));
  EXPECT_EQ(log->count("edge disconnected"), std::size(cases));
}

}  // namespace
}  // namespace tunedock::browser_tabs
