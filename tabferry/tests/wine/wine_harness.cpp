#include "wine_harness.hpp"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "velmora/files.hpp"

namespace tabferry::testing::wine {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<WineSetup> wine_setup() {
  const char* exe = std::getenv("TABFERRY_EXE");
  const char* fake = std::getenv("TABFERRY_FAKE_BROWSER");
  // Both program variables must be set and non-empty; otherwise the result is empty and
  // WineTest::SetUp skips the test.
  if (!exe || !*exe || !fake || !*fake) return std::nullopt;
  const char* wine = std::getenv("WINE");
  // Relative paths are resolved against the working directory at the time of this call.
  return WineSetup{wine && *wine ? wine : "/usr/lib/wine/wine64", fs::absolute(exe),
                   fs::absolute(fake)};
}

std::string windows_path(const fs::path& p) {
  // For example, /tmp/a/b.exe becomes Z:\tmp\a\b.exe.
  std::string s = "Z:" + fs::absolute(p).string();
  for (auto& c : s)
    if (c == '/') c = '\\';
  return s;
}

FakeBrowser::FakeBrowser(const WineSetup& setup, const std::vector<std::string>& chain,
                         const std::vector<WindowSpec>& windows,
                         const std::string& bridge_windows_path)
    : control_(dir_ / "control") {
  fs::create_directories(control_);
  const auto bin = dir_ / "bin";
  fs::create_directories(bin);
  auto copy_as = [&](const std::string& name) {
    // A name that repeats in the chain, such as two cmd.exe entries, reuses the single copy
    // already made.
    if (!fs::exists(bin / name)) fs::copy_file(setup.fake_browser, bin / name);
    return bin / name;
  };
  std::string spec;
  for (const auto& w : windows)
    spec += std::to_string(w.thread) + " " + (w.visible ? "1" : "0") + " " + w.title + "\n";
  velmora::testing::write_text(control_ / "windows.txt", spec);

  // The launcher is started by Wine from Linux, so it is given as a Unix path. The processes it
  // spawns get Windows paths.
  args_.push_back(copy_as("launcher.exe").string());
  for (std::size_t i = 0; i < chain.size(); ++i) {
    args_.push_back("--spawn");
    args_.push_back(windows_path(copy_as(chain[i])));
    // Only the outermost process gets the control directory, so it alone makes the windows and
    // answers requests. For {"chrome.exe", "cmd.exe"} the arguments are: launcher, --spawn chrome,
    // --control dir, --spawn cmd, --spawn bridge.
    if (i == 0) {
      args_.push_back("--control");
      args_.push_back(windows_path(control_));
    }
  }
  args_.push_back("--spawn");
  args_.push_back(bridge_windows_path);
}

std::vector<MadeWindow> parse_windows(const std::string& lines) {
  std::vector<MadeWindow> out;
  std::istringstream in(lines);
  MadeWindow w;
  while (in >> w.hwnd >> w.thread_id) out.push_back(w);
  return out;
}

std::vector<MadeWindow> FakeBrowser::made() {
  const auto ready = control_ / "ready.txt";
  if (!velmora::testing::wait_until([&] { return fs::exists(ready); }, 30s))
    throw std::runtime_error("the fake browser never made its windows");
  return parse_windows(velmora::testing::read_text(ready));
}

std::string FakeBrowser::request(const std::string& line) {
  // Numbering from 1 gives every request its own reply file, so an earlier reply is never taken
  // for a later one.
  const int n = ++requests_;
  const auto reply = control_ / ("reply-" + std::to_string(n) + ".txt");
  if (!velmora::write_file_atomic(control_ / ("request-" + std::to_string(n) + ".txt"), line))
    throw std::runtime_error("cannot write a request");
  if (!velmora::testing::wait_until([&] { return fs::exists(reply); }, 30s))
    throw std::runtime_error("no answer to " + line);
  return velmora::testing::read_text(reply);
}

void WineTest::SetUp() {
  auto s = wine_setup();
  if (!s)
    GTEST_SKIP() << "TABFERRY_EXE and TABFERRY_FAKE_BROWSER are set by the Wine tier of "
                    "scripts/test.sh";
  setup = *s;
}

std::unique_ptr<BridgeProcess> WineTest::bridge(std::map<std::string, std::string> env,
                                                const std::map<std::string, std::string>& files) {
  return std::make_unique<BridgeProcess>(env, setup.wine,
                                         std::vector<std::string>{setup.exe.string()}, files);
}

void WineTest::finish(BridgeProcess& b) {
  b.close_input();
  EXPECT_EQ(b.wait_exit(kStart), 0);
}

}  // namespace tabferry::testing::wine
