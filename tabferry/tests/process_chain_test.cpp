// The walk up the process tree, for real: copies of a shell named like browser
// executables start the bridge, which then names the browser it finds.
#include <gtest/gtest.h>

#include <filesystem>

#include "framing.hpp"
#include "platform/process_table.hpp"
#include "platform/self_process.hpp"
#include "shell_chain.hpp"
#include "velmora/testing.hpp"

namespace tabferry {
namespace {

namespace fs = std::filesystem;
using tabferry::testing::make_chain;
using velmora::testing::Child;
using velmora::testing::TempDir;

// Starts the chain in dir with the three websocket addresses set to port 1 on loopback. It sends
// one framed browser.name request and waits until the output contains the answer's type. It then
// reads the browser value between the prefix and the next quote.
std::string ask_browser_name(const fs::path& start, const TempDir& dir) {
  Child c(start.string(), {},
          {{"APP_WS", "ws://127.0.0.1:1"},
           {"TRELVO_WS", "ws://127.0.0.1:1"},
           {"MEDIA_WS", "ws://127.0.0.1:1"}},
          {"BRIDGE_BROWSER"}, dir.path());
  c.write_stdin(encode_frame(R"({"type":"browser.name"})"));
  const std::string prefix = R"({"payload":{"browser":")";
  c.wait_out([&](const std::string& o) {
    return o.find("\"type\":\"browser.name\"") != std::string::npos;
  });
  // Closing stdin ends the bridge's input; it must then exit with code 0.
  c.close_stdin();
  EXPECT_EQ(c.wait(), 0);
  auto out = c.out();
  auto at = out.find(prefix);
  // "<no answer>" makes the failing expectation show that no answer came.
  if (at == std::string::npos) return "<no answer>";
  at += prefix.size();
  return out.substr(at, out.find('"', at) - at);
}

// The snapshot must list this process with a parent and the executable's file name, and
// module_base_name must give the same name.
TEST(ProcessChain, ProcTableSeesOurselvesAndOurParent) {
  auto snap = system_process_table().snapshot();
  const ProcessEntry* self = nullptr;
  for (const auto& p : snap)
    if (p.pid == own_pid()) self = &p;
  ASSERT_NE(self, nullptr);
  EXPECT_TRUE(self->parent.has_value());
  EXPECT_EQ(self->name, executable_path()->filename().string());
  auto m = system_process_table().module_base_name(own_pid());
  ASSERT_TRUE(m.name);
  EXPECT_EQ(*m.name, executable_path()->filename().string());
}

TEST(ProcessChain, NamesTheBrowserAboveTheShells) {
  struct Case {
    std::vector<std::string> names;  // outermost first
    std::string expected;
  } cases[] = {
      {{"chrome.exe", "cmd.exe"}, "Chrome"},
      {{"Brave.EXE"}, "Brave"},
      {{"firefox.exe"}, "firefox.exe"},
      {{"explorer.exe", "CMD.EXE", "conhost.exe"}, "explorer.exe"},
      {{"chrome.exe", "cmd.exe", "conhost.exe", "cmd.exe", "cmd.exe"}, "Unknown"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto start = make_chain(dir, c.names, TABFERRY_BIN);
    EXPECT_EQ(ask_browser_name(start, dir), c.expected) << c.names.front();
  }
}

// Above a renamed copy of the bridge, the answer is the copy's own name, not the chrome.exe above
// it.
TEST(ProcessChain, ARenamedCopyOfTheBridgeNamesItself) {
  TempDir dir;
  auto copy = dir / "bridge-host";
  fs::copy_file(TABFERRY_BIN, copy);
  auto start = make_chain(dir, {"chrome.exe"}, copy.string());
  EXPECT_EQ(ask_browser_name(start, dir), "bridge-host");
}

}  // namespace
}  // namespace tabferry
