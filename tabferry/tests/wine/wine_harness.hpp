#pragma once
// Running the Windows build under Wine from a native test: where the programs are, Windows
// paths for them, and the stand-in browser (fake_browser.exe) with its real windows.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge_process.hpp"
#include "velmora/testing.hpp"

namespace tabferry::testing::wine {

// Set by the Wine tier of scripts/test.sh: TABFERRY_EXE and TABFERRY_FAKE_BROWSER (the
// mingw builds), WINE (else /usr/lib/wine/wine64); WINEPREFIX and DISPLAY come with them.
struct WineSetup {
  std::string wine;
  std::filesystem::path exe;           // tabferry.exe
  std::filesystem::path fake_browser;  // fake_browser.exe
};
std::optional<WineSetup> wine_setup();

// The path as Wine's Windows programs see it: the Unix root is drive Z:.
std::string windows_path(const std::filesystem::path& p);

// A window the stand-in browser creates at start.
struct WindowSpec {
  int thread = 0;  // window thread number; each runs its own message loop
  bool visible = true;
  std::string title;  // UTF-8
};

struct MadeWindow {
  std::int64_t hwnd = 0;
  std::uint32_t thread_id = 0;
};

// Copies of fake_browser.exe named along a chain of processes above the bridge, outermost
// first: {"chrome.exe", "cmd.exe"} runs chrome.exe, which starts cmd.exe, which starts the
// bridge. The first of them owns the windows and answers requests. A copy named
// launcher.exe starts the chain: under Wine a process started from Linux has no parent,
// and the walk up the process table needs one above the browser, as on Windows.
class FakeBrowser {
 public:
  FakeBrowser(const WineSetup& setup, const std::vector<std::string>& chain,
              const std::vector<WindowSpec>& windows, const std::string& bridge_windows_path);

  // Arguments for Wine: the launcher and the chain down to the bridge.
  const std::vector<std::string>& args() const { return args_; }
  // The windows made at start, in the order given (waits until they exist).
  std::vector<MadeWindow> made();
  // Carries out one request (see fake_browser.cpp) and returns its answer.
  std::string request(const std::string& line);

 private:
  velmora::testing::TempDir dir_;
  std::filesystem::path control_;
  std::vector<std::string> args_;
  int requests_ = 0;
};

std::vector<MadeWindow> parse_windows(const std::string& lines);

inline const std::string kRefused = "ws://127.0.0.1:1";
// Wine's processes start more slowly than native ones.
inline constexpr std::chrono::seconds kStart{30};

inline std::map<std::string, std::string> refused_env() {
  return {{"APP_WS", kRefused}, {"TRELVO_WS", kRefused}, {"MEDIA_WS", kRefused}};
}

// Skipped unless the Wine tier set the programs up.
class WineTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // tabferry.exe started directly, as a browser starts its host.
  std::unique_ptr<BridgeProcess> bridge(std::map<std::string, std::string> env,
                                        const std::map<std::string, std::string>& files = {});

  static void finish(BridgeProcess& b);

  WineSetup setup;
};

}  // namespace tabferry::testing::wine
