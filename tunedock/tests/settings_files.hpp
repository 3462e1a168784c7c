#pragma once
// The settings tests' fixture: a settings folder not made yet, inside a temporary folder
// of its own that the test may lay other files in, and what the settings module logs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "velmora/log.hpp"
#include "velmora/testing.hpp"

namespace tunedock::settings {

class SettingsFiles : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir / "settings.json"; }
  std::string log() const { return logged.text(); }

  velmora::testing::TempDir tmp;
  std::filesystem::path dir = tmp / "com.velmora.tunedock";
  velmora::testing::LogCapture logged;
};

}  // namespace tunedock::settings
