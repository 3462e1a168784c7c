/*
 * Checks how the config, data and log folders are chosen from XDG_CONFIG_HOME, XDG_STATE_HOME and
 * HOME, and that installing logging creates its folder and file and writes only info and above.
 * The folder functions are called once per case, with the three variables set as that case gives.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "startup/folders.hpp"
#include "startup/logging.hpp"
#include "velmora/log.hpp"
#include "velmora/testing.hpp"

namespace tunedock::app {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;

TEST(Folders, FromXdgVariablesElseHome) {
  struct Case {
    std::optional<std::string> config, state, home;
    std::string want_config, want_log;  // empty: an error
  };
  // Relative XDG values count as unset and fall back to HOME. Without HOME, only an absolute state
  // folder still gives a log folder.
  const Case cases[] = {
      {"/x/cfg", "/x/state", "/home/u", "/x/cfg/com.velmora.tunedock",
       "/x/state/com.velmora.tunedock/logs"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.config/com.velmora.tunedock",
       "/home/u/.local/state/com.velmora.tunedock/logs"},
      {"relative/cfg", "", "/home/u", "/home/u/.config/com.velmora.tunedock",
       "/home/u/.local/state/com.velmora.tunedock/logs"},
      {std::nullopt, "/x/state", std::nullopt, "", "/x/state/com.velmora.tunedock/logs"},
      {"rel", "rel", "also/relative", "", ""},
  };
  for (const auto& c : cases) {
    ScopedEnv a("XDG_CONFIG_HOME", c.config), b("XDG_STATE_HOME", c.state), h("HOME", c.home);
    auto cfg = config_dir();
    auto data = data_dir();
    auto logs = log_dir();
    // The data folder follows the config folder: it fails and succeeds with it, at the same path.
    if (c.want_config.empty()) {
      EXPECT_FALSE(cfg.ok());
      EXPECT_FALSE(data.ok());
      if (!cfg.ok()) {
        EXPECT_NE(cfg.error().find("XDG_CONFIG_HOME"), std::string::npos);
      }
    } else {
      // The error text is compared when the call failed, so a failure prints its message.
      EXPECT_EQ(cfg.ok() ? cfg->string() : cfg.error(), c.want_config);
      EXPECT_EQ(data.ok() ? data->string() : data.error(), c.want_config);
    }
    if (c.want_log.empty())
      EXPECT_FALSE(logs.ok());
    else
      EXPECT_EQ(logs.ok() ? logs->string() : logs.error(), c.want_log);
  }
}

TEST(Logging, InstallCreatesTheFolderAndAnEmptyFileThenWritesInfoAndAbove) {
  TempDir tmp;
  auto dir = tmp / "state" / "com.velmora.tunedock" / "logs";
  ASSERT_TRUE(install_logging(dir).ok());
  auto file = dir / "Velmora Media Controller.log";
  EXPECT_EQ(log_file_path(dir), file);
  ASSERT_TRUE(fs::exists(file));
  // The file exists, empty, before anything is logged.
  EXPECT_EQ(fs::file_size(file), 0u);
  auto lg = velmora::log::target("tunedock_lib::settings");
  lg->debug("not shown");
  lg->info("shown");
  velmora::log::uninstall();
  auto text = velmora::testing::read_text(file);
  EXPECT_EQ(text.find("not shown"), std::string::npos);
  // The first 22 characters of the line are skipped, so only the level, target and message are
  // compared.
  EXPECT_EQ(text.substr(22), "[INFO][tunedock_lib::settings] shown\n");
}

TEST(Logging, InstallFailsWhenTheFolderCannotBeMade) {
  TempDir tmp;
  // A plain file named state stops the log folder from being created beneath it.
  velmora::testing::write_text(tmp / "state", "a file in the way");
  auto st = install_logging(tmp / "state" / "logs");
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("os error"), std::string::npos);
}

}  // namespace
}  // namespace tunedock::app
