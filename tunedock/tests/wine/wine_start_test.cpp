// tunedock.exe under Wine, started as a user starts it: what a first start leaves in the
// user's folders and registry, a second start, and the system asking it to close. Where
// Wine cannot behave as Windows does, the test says so.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <regex>

#include "bridge_host/bridge_host.hpp"
#include "settings/settings.hpp"
#include "tunedock_wine.hpp"
#include "velmora/json_write.hpp"

namespace tunedock::testing::wine {
namespace {

namespace fs = std::filesystem;
using velmora::testing::read_text;

class WineStartTest : public WineTunedockTest {};

TEST_F(WineStartTest, AFirstStartSetsUpTheUsersFoldersAndRegistryAsOnLinux) {
  // A start-with-Windows entry of an older install: rewritten to the quoted path.
  ASSERT_EQ(run({"reg", "add", kRunKey, "/v", kRunValue, "/t", "REG_EXPAND_SZ", "/d",
                 "C:\\old\\tunedock.exe", "/f"}),
            0);
  auto& app = start();
  wait_started(app);
  const auto out = app.out();
  EXPECT_NE(out.find("started: settings from " + roaming_windows() + "\\settings.json (first run)"),
            std::string::npos)
      << out;
  // Without a media session manager (Wine has none) neither the engine nor the hook starts.
  EXPECT_NE(out.find("[ERROR][tunedock_lib] media keys not intercepted: media session manager "
                     "unavailable: 0x80040154"),
            std::string::npos)
      << out;

  // The same bytes the Linux build writes.
  EXPECT_EQ(read_text(roaming() / "settings.json"), settings::settings_file_text({}));
  const auto sidecar = roaming() / "sidecar";
  ASSERT_TRUE(velmora::testing::wait_until(
      [&] { return fs::exists(sidecar / "so.velmora.bridge.json"); }, kStart));
  EXPECT_EQ(read_text(sidecar / "bridge-config.json"),
            velmora::json::pretty(bridge_host::bridge_config_json()));
  const std::string installed = roaming_windows() + "\\sidecar\\tabferry.exe";
  EXPECT_EQ(read_text(sidecar / "so.velmora.bridge.json"),
            velmora::json::pretty(bridge_host::host_manifest_json(installed)));
  EXPECT_EQ(read_text(sidecar / "tabferry.exe"),
            read_text(setup.exe.parent_path() / "tabferry.exe"));

  ASSERT_TRUE(wait_log("registered " + installed + " for 5 browser(s)"));
  for (const auto& key : bridge_keys()) expect_registered(key);
  expect_run_value_quoted();
  // Only the current user's entry: Wine would let it write the machine's Run key too.
  EXPECT_FALSE(reg_query("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", kRunValue));

  EXPECT_EQ(taskkill(), 0);
  EXPECT_EQ(app.wait(kStart), 0);
  EXPECT_NE(log_text().find("[INFO][tunedock_lib] stopping on WM_CLOSE"), std::string::npos);
}

TEST_F(WineStartTest, ASecondStartHandsOverAndEndsWithZero) {
  auto& first = start();
  wait_started(first);
  // The bridge host's pass ends with a line of its own: the log then stays as it is.
  ASSERT_TRUE(wait_log("bridge host so.velmora.bridge: "));
  const auto log_before = log_text();

  auto& second = start();
  EXPECT_EQ(second.wait(kStart), 0) << second.out() << second.err();
  // It ended before touching the log; the first one runs on.
  EXPECT_EQ(second.out(), "");
  EXPECT_FALSE(first.wait(std::chrono::milliseconds(0)));
  EXPECT_EQ(log_text(), log_before);

  EXPECT_EQ(taskkill(), 0);
  EXPECT_EQ(first.wait(kStart), 0);
}

TEST_F(WineStartTest, ARunningSidecarIsKeptAndTheNextStartCompletesTheInstallation) {
  auto& first = start();
  wait_started(first);
  ASSERT_TRUE(wait_log("for 5 browser(s)"));
  ASSERT_EQ(taskkill(), 0);
  ASSERT_EQ(first.wait(kStart), 0);

  // The browser runs the installed bridge; then a newer program (another bridge beside it)
  // starts, and renews its registrations.
  const auto installed = roaming() / "sidecar" / "tabferry.exe";
  const auto bridge_dir = scratch / "bridge";
  fs::create_directories(bridge_dir);
  velmora::testing::Child bridge(setup.wine, {installed.string()},
                                 {{"APP_WS", "ws://127.0.0.1:1"},
                                  {"TRELVO_WS", "ws://127.0.0.1:1"},
                                  {"MEDIA_WS", "ws://127.0.0.1:1"}},
                                 {}, bridge_dir);
  ASSERT_TRUE(velmora::testing::wait_until(
      [&] {
        for (const auto& e : fs::directory_iterator(bridge_dir))
          if (read_text(e.path()).find("Native window monitor started") != std::string::npos)
            return true;
        return false;
      },
      kStart));
  const auto newer = scratch / "newer";
  fs::create_directories(newer);
  fs::copy_file(setup.exe, newer / "tunedock.exe");
  fs::copy_file(setup.programs / "png_probe.exe", newer / "tabferry.exe");
  auto& second = start(newer / "tunedock.exe");
  wait_started(second);
  ASSERT_TRUE(velmora::testing::wait_until(
      [&] {
        const auto log = log_text();
        return log.find("for 5 browser(s)") != log.rfind("for 5 browser(s)");
      },
      kStart))
      << log_text();
  // The rename over the running program fails as on Windows; its text is the one of the
  // error's own category (an errno value), not the Windows message for that number.
  const auto log = log_text();
  EXPECT_NE(log.find("[INFO][tunedock_lib::bridge_host::imp] bridge host so.velmora.bridge: "
                     "keeping the running sidecar (Permission denied (os error 13))"),
            std::string::npos)
      << log;
  EXPECT_EQ(read_text(installed), read_text(setup.exe.parent_path() / "tabferry.exe"));
  ASSERT_EQ(taskkill(), 0);
  ASSERT_EQ(second.wait(kStart), 0);

  // The browser has let go of it: the next start installs the newer program.
  bridge.close_stdin();
  ASSERT_EQ(bridge.wait(kStart), 0);
  auto& third = start(newer / "tunedock.exe");
  wait_started(third);
  ASSERT_TRUE(velmora::testing::wait_until(
      [&] { return read_text(installed) == read_text(newer / "tabferry.exe"); }, kStart));
  ASSERT_EQ(taskkill(), 0);
  EXPECT_EQ(third.wait(kStart), 0);
}

TEST_F(WineStartTest, TheTabLinkRefusesAPeerWhoseUserItCannotTell) {
  auto& app = start();
  wait_started(app);
  // On the free port it was given (the product's own, 17348, may be another run's).
  std::string log;
  std::smatch port;
  const std::regex waiting("waiting for browser tabs on 127\\.0\\.0\\.1:([0-9]+)");
  ASSERT_TRUE(velmora::testing::wait_until(
      [&] {
        log = log_text();
        return std::regex_search(log, port, waiting);
      },
      kStart))
      << log;
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket client(io);
  client.connect(
      {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port[1].str()))});
  asio::write(client, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: "
                                               "websocket\r\nConnection: Upgrade\r\n\r\n")));
  // Wine names no owning process in its TCP table (every row says 0), so the same-user
  // check cannot pass there; on Windows the row names the client's process.
  EXPECT_TRUE(
      wait_log("[WARN][tunedock_lib::browser_tabs] refused a browser tabs "
               "connection: its owner cannot be told (the system's TCP table "
               "names no process)"))
      << log_text();
  EXPECT_EQ(taskkill(), 0);
  EXPECT_EQ(app.wait(kStart), 0);
}

}  // namespace
}  // namespace tunedock::testing::wine
