/*
 * Tests the autostart functions against two in-memory Run keys, one for the current user and one
 * machine-wide, plus a fixed executable path. `env()` builds an `Environment` whose callbacks
 * point back at the fixture's `FakeRunKey` objects, so state set before or after building it is
 * what the code under test sees. Each test arranges values and failure switches, calls enable,
 * disable, refresh or `is_enabled`, then checks the stored values, write counts and the captured
 * log text.
 */
#include "autostart/autostart.hpp"

#include <gtest/gtest.h>

#include <map>

#include "velmora/log.hpp"
#include "velmora/testing.hpp"

namespace tunedock::autostart {
namespace {

using velmora::Error;
using velmora::Expected;

constexpr const char* kName = "Velmora Media Controller";

// One root's Run key in memory, with switches that make it fail.
struct FakeRunKey {
  std::map<std::string, RunValue> values;
  bool cannot_open = false;
  // A write fails once `writes` equals this count. For example, 0 refuses the first write and 1
  // lets one write through. -1 never matches because `writes` starts at 0 and only grows.
  int writes_before_failure = -1;  // -1: never fails
  int writes = 0;

  RunKey key() {
    RunKey k;
    // A missing entry is an empty optional, not an error; only `cannot_open` makes the read fail.
    k.read = [this](const std::string& n) -> Expected<std::optional<RunValue>> {
      if (cannot_open) return Error{"Access is denied. (os error 5)"};
      auto it = values.find(n);
      if (it == values.end()) return std::optional<RunValue>{};
      return std::optional<RunValue>{it->second};
    };
    k.write = [this](const std::string& n, const std::string& text) -> velmora::Status {
      if (cannot_open || writes_before_failure == writes)
        return Error{"Access is denied. (os error 5)"};
      ++writes;
      values[n] = RunValue{RunValue::Type::String, text, true};
      return {};
    };
    // Removing a name that is absent still succeeds, which is what lets disabling twice pass.
    k.remove = [this](const std::string& n) -> velmora::Status {
      if (cannot_open) return Error{"Access is denied. (os error 5)"};
      values.erase(n);
      return {};
    };
    return k;
  }
};

class Autostart : public ::testing::Test {
 protected:
  // The callbacks capture `this` of each `FakeRunKey`, so resetting `user` in place keeps them
  // valid and sees the fresh state.
  Environment env() {
    return {kName, user.key(), machine.key(),
            [this]() -> Expected<std::filesystem::path> { return exe; }};
  }

  FakeRunKey user, machine;
  std::filesystem::path exe = "/opt/Velmora Media Controller/tunedock";
  velmora::testing::LogCapture logged;
};

TEST_F(Autostart, EnableWritesTheQuotedPathForTheCurrentUserOnly) {
  machine.values[kName] = RunValue{RunValue::Type::String, "C:\\old\\tunedock.exe", true};
  // Enabling twice must give the same quoted `String` value, not a doubled or changed one.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(enable_autostart(env()).ok());
    EXPECT_EQ(user.values.at(kName).text, "\"/opt/Velmora Media Controller/tunedock\"");
    EXPECT_EQ(user.values.at(kName).type, RunValue::Type::String);
  }
  // The machine key holds an entry of its own, but it must be neither written nor changed; only a
  // log line mentions it.
  EXPECT_EQ(machine.writes, 0);
  EXPECT_EQ(machine.values.at(kName).text, "C:\\old\\tunedock.exe");
  EXPECT_NE(logged.text().find("leaving the machine-wide Run entry"), std::string::npos);
  EXPECT_EQ(is_enabled(env()).value(), true);

  ASSERT_TRUE(disable_autostart(env()).ok());
  EXPECT_EQ(is_enabled(env()).value(), false);
  EXPECT_TRUE(disable_autostart(env()).ok()) << "disabling twice is fine";
}

TEST_F(Autostart, EnableFailures) {
  struct Case {
    const char* what;
    bool cannot_open;
    int writes_before_failure;
    bool exe_missing;
    std::string error;
  };
  // One case fails at the registry and the other at finding the executable; in both, the error
  // text must come through unchanged.
  const Case cases[] = {
      {"registration refused", true, -1, false, "Access is denied. (os error 5)"},
      {"no executable path", false, -1, true, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    user = FakeRunKey{};
    user.cannot_open = c.cannot_open;
    user.writes_before_failure = c.writes_before_failure;
    auto e = env();
    if (c.exe_missing)
      e.current_exe = []() -> Expected<std::filesystem::path> {
        return Error{"No such file or directory (os error 2)"};
      };
    auto st = enable_autostart(e);
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_EQ(st.error(), c.error) << c.what;
  }
}

TEST_F(Autostart, RefreshAtStartUp) {
  // Enabled with an old unquoted value: written anew, quoted.
  user.values[kName] = RunValue{RunValue::Type::ExpandString, "/old/place ", true};
  refresh_autostart(env());
  EXPECT_EQ(user.values.at(kName).text, "\"/opt/Velmora Media Controller/tunedock\"");
  EXPECT_EQ(logged.text(), "");

  // Not enabled: nothing is written.
  user = FakeRunKey{};
  refresh_autostart(env());
  EXPECT_TRUE(user.values.empty());
  EXPECT_EQ(user.writes, 0);

  // The query fails: a warning, and start-up goes on.
  user.cannot_open = true;
  refresh_autostart(env());
  EXPECT_EQ(logged.text(), "warning autostart: Access is denied. (os error 5)\n");
}

TEST_F(Autostart, MachineWideEntryCannotForgeLogLines) {
  // The embedded newline must not start a new log line, yet the word itself must still appear in
  // the text.
  machine.values[kName] =
      RunValue{RunValue::Type::String, "C:\\x.exe\nerror autostart: forged", true};
  ASSERT_TRUE(enable_autostart(env()).ok());
  const std::string text = logged.text();
  EXPECT_EQ(text.find("\nerror autostart: forged"), std::string::npos) << text;
  EXPECT_NE(text.find("forged"), std::string::npos) << text;
}

}  // namespace
}  // namespace tunedock::autostart
