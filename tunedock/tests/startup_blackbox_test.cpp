// Starts the built program as a user would and checks what it leaves behind.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/testing.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::testing::Child;
using velmora::testing::read_text;
using velmora::testing::TempDir;

// Each test gets a fresh temporary directory. The settings and log paths follow from the config
// and state folders given in env().
class Startup : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path cfg = tmp / "cfg";
  fs::path state = tmp / "state";
  fs::path settings = cfg / "com.velmora.tunedock" / "settings.json";
  fs::path log = state / "com.velmora.tunedock" / "logs" / "Velmora Media Controller.log";

  // Config, state, runtime and home folders all point into tmp, so a run touches nothing outside
  // it.
  std::map<std::string, std::string> env() const {
    return {{"XDG_CONFIG_HOME", cfg.string()},        {"XDG_STATE_HOME", state.string()},
            {"XDG_RUNTIME_DIR", tmp.path().string()}, {"HOME", (tmp / "home").string()},
            {"TUNEDOCK_SHELL", "headless"},           {"TUNEDOCK_TABS_PORT", "0"}};
  }
};

TEST_F(Startup, FirstRunWritesDefaultsLogsAndEndsCleanlyOnEitherSignal) {
  // The same temporary folders serve both runs, so the second run finds the settings the first one
  // wrote.
  for (int sig : {SIGTERM, SIGINT}) {
    Child p(TUNEDOCK_BIN, {}, env());
    // Signals are sent only after "started" appears on standard output, so each one lands on a
    // program that has finished starting up.
    ASSERT_TRUE(p.wait_out([](const std::string& o) {
      return o.find("started") != std::string::npos;
    })) << p.out()
        << p.err();
    EXPECT_TRUE(fs::exists(settings));
    p.signal(sig);
    auto code = p.wait();
    ASSERT_TRUE(code.has_value());
    // Each signal must end the run with exit code 0; standard error is shown on failure.
    EXPECT_EQ(*code, 0) << p.err();
  }
  // The log file is shared by both runs.
  auto text = read_text(log);
  // Both runs are in the one file, each line also went to standard output.
  EXPECT_NE(text.find("][INFO][tunedock_lib] started: settings from " + settings.string() +
                      " (first run)\n"),
            std::string::npos)
      << text;
  // This line lacks the "(first run)" marker, because the second run found the settings file.
  EXPECT_NE(text.find("][INFO][tunedock_lib] started: settings from " + settings.string() + "\n"),
            std::string::npos)
      << text;
}

// `tunedock | head -c 1`: the reader of standard output goes away.
TEST_F(Startup, AClosedStandardOutputIsReportedAndTheLogFileKeepsEveryLine) {
  Child p(TUNEDOCK_BIN, {}, env());
  ASSERT_TRUE(
      p.wait_out([](const std::string& o) { return o.find("started") != std::string::npos; }));
  // Standard output is closed while the program is still running.
  p.close_stdout();
  p.signal(SIGTERM);  // its log line is the first to meet the closed output
  auto code = p.wait();
  ASSERT_TRUE(code.has_value());
  // The closed output does not change the exit code.
  EXPECT_EQ(*code, 0) << p.err();
  EXPECT_NE(read_text(log).find("][INFO][tunedock_lib] stopping on signal 15\n"), std::string::npos)
      << read_text(log);
  // The write failure is reported on standard error, while the log file still got the stopping
  // line.
  EXPECT_NE(p.err().find("Error performing logging."), std::string::npos) << p.err();
}

// As on Windows, where nothing of the start-up needs the folder: the defaults, and a word
// about each thing that could not be written.
TEST_F(Startup, AConfigurationFolderThatCannotBeWrittenGivesARunOnTheDefaults) {
  // A file where the folder should be stops even a program run by root.
  velmora::testing::write_text(cfg, "not a folder");
  // cfg is a regular file, so nothing can be created under it.
  Child p(TUNEDOCK_BIN, {}, env());
  ASSERT_TRUE(p.wait_out([](const std::string& o) {
    return o.find("started") != std::string::npos;
  })) << p.out()
      << p.err();
  p.signal(SIGTERM);
  auto code = p.wait();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << p.err();
  auto text = read_text(log);
  // Expected in order of start-up: the registry warning, the settings warning, then a normal
  // first-run start on defaults.
  for (const std::string& said : std::vector<std::string>{
           "[WARN][tunedock_lib] simulated desktop: registry kept in memory only: ",
           "[WARN][tunedock_lib::settings] cannot write the default settings to " +
               settings.string() + ": ",
           "[INFO][tunedock_lib] started: settings from " + settings.string() + " (first run)\n"})
    EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text;
}

TEST_F(Startup, AStraySigusr2DoesNotStopTermFromEndingTheRun) {
  Child p(TUNEDOCK_BIN, {}, env());
  ASSERT_TRUE(
      p.wait_out([](const std::string& o) { return o.find("started") != std::string::npos; }));
  // SIGUSR2 is sent first, and the SIGTERM right after it must still end the run.
  p.signal(SIGUSR2);
  p.signal(SIGTERM);
  auto code = p.wait();
  ASSERT_TRUE(code.has_value()) << "still running after SIGTERM";
  EXPECT_EQ(*code, 0) << p.err();
}

TEST_F(Startup, InvalidSettingsAreReportedAndLeftAlone) {
  fs::create_directories(settings.parent_path());
  // holdMs given as a string instead of a number.
  velmora::testing::write_text(settings, "{\"holdMs\": \"long\"}");
  Child p(TUNEDOCK_BIN, {}, env());
  ASSERT_TRUE(
      p.wait_out([](const std::string& o) { return o.find("started") != std::string::npos; }));
  p.signal(SIGTERM);
  // wait() returns an optional; comparing it with 0 needs a value that equals 0.
  ASSERT_EQ(p.wait(), 0);
  // The warning names the file and where parsing failed.
  EXPECT_NE(p.out().find("[WARN][tunedock_lib::settings] ignoring invalid " + settings.string() +
                         ": invalid type: string \"long\", expected u32 at line 1 column 17"),
            std::string::npos)
      << p.out();
  // The invalid file is left exactly as written.
  EXPECT_EQ(read_text(settings), "{\"holdMs\": \"long\"}");
}

TEST_F(Startup, NoUsableFoldersIsAClearErrorAndANonZeroExit) {
  // Relative config, state and home paths leave no usable folder.
  Child p(TUNEDOCK_BIN, {},
          {{"XDG_CONFIG_HOME", "relative"},
           {"XDG_STATE_HOME", "relative"},
           {"HOME", "relative"},
           {"XDG_RUNTIME_DIR", tmp.path().string()}});
  // There is no wait for "started": the program must exit on its own.
  auto code = p.wait();
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_NE(p.err().find("absolute path"), std::string::npos) << p.err();
}

}  // namespace
