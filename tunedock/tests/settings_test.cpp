/*
 * Tests reading, writing and applying the program's settings against a settings folder the
 * SettingsFiles fixture provides, whose log() holds every message written during a test.
 * load_settings takes a folder and returns the settings with a first_run flag, writing the
 * defaults only when no file exists; otherwise it reads, clamps and falls back to defaults with a
 * warning, never rewriting the file. save_settings writes the object form, moving an invalid file
 * aside first and writing through a link. apply_settings clamps and saves, and only after a
 * successful save updates SharedSettings, HookFlags and the tray check callback.
 */
#include "settings/settings.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <set>
#include <string>

#include "settings_files.hpp"
#include "velmora/log.hpp"
#include "velmora/testing.hpp"

namespace tunedock::settings {
namespace {

namespace fs = std::filesystem;
using velmora::testing::read_text;
using velmora::testing::write_text;

// The exact bytes Settings{} is saved as: two-space indentation, fixed key order, explicit nulls
// for a rule's unset seconds, one default rule, and no newline after the closing brace.
const char* const kDefaultFile = R"({
  "enabled": true,
  "backSeconds": 15,
  "forwardSeconds": 30,
  "holdMs": 600,
  "rules": [
    {
      "app": "Spotify",
      "mode": "track",
      "backSeconds": null,
      "forwardSeconds": null
    }
  ],
  "volumeKeys": "system",
  "volumeStep": 5
})";

// The first load of an empty folder reports first_run, writes kDefaultFile and logs nothing; the
// second load finds that file, so it is no longer a first run.
TEST_F(SettingsFiles, FirstRunWritesTheDefaultsByteForByte) {
  auto loaded = load_settings(dir);
  EXPECT_TRUE(loaded.first_run);
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_EQ(read_text(file()), kDefaultFile);
  EXPECT_EQ(log(), "");

  auto again = load_settings(dir);
  EXPECT_FALSE(again.first_run);
  EXPECT_EQ(again.settings, Settings{});
}

// A regular file named blocker sits where a parent folder is needed, so the defaults cannot be
// written; with no file left behind, the next load is a first run again too.
TEST_F(SettingsFiles, FirstRunWhoseWriteFailsIsAFirstRunAgainNextTime) {
  write_text(tmp / "blocker", "a file where the folder should be");
  auto blocked = tmp / "blocker" / "com.velmora.tunedock";
  auto loaded = load_settings(blocked);
  EXPECT_TRUE(loaded.first_run);
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_TRUE(load_settings(blocked).first_run);
}

// The cases fix the clamp ranges: back and forward 1 to 600, hold 200 to 3000, volume step 1 to
// 20. Values inside a range, like 201 and 600, pass unchanged.
TEST_F(SettingsFiles, ReadsValidFilesAndClampsTheTopLevelNumbers) {
  struct Case {
    const char* text;
    Settings want;
  };
  Settings disabled;
  disabled.enabled = false;
  Settings clamped_low;
  clamped_low.back_seconds = 1;
  clamped_low.forward_seconds = 1;
  clamped_low.hold_ms = 200;
  clamped_low.volume_step = 1;
  Settings clamped_high;
  clamped_high.back_seconds = 600;
  clamped_high.forward_seconds = 600;
  clamped_high.hold_ms = 3000;
  clamped_high.volume_step = 20;
  Settings hold_low;
  hold_low.hold_ms = 200;
  hold_low.back_seconds = 1;
  // holdMs 201 and backSeconds 600 sit one above the hold minimum and exactly on the seconds
  // maximum, so neither is changed.
  Settings edges;
  edges.hold_ms = 201;
  edges.back_seconds = 600;
  // Rule fields are not clamped or trimmed: 0, 9999, an empty app, spaced text and a repeated rule
  // are all kept as written.
  Settings wild_rules;
  wild_rules.rules = {{"  vlc ", RuleMode::Seek, 0u, 9999u},
                      {"", RuleMode::Track, std::nullopt, 7u},
                      {"  vlc ", RuleMode::Seek, 0u, 9999u}};
  wild_rules.volume_keys = VolumeKeyTarget::PlayingApp;
  Settings no_rules;
  no_rules.rules.clear();

  // Both object and array forms are accepted. The array form is positional, and missing trailing
  // items keep their defaults ("[]" is the defaults, "[false]" only turns enabled off). A unit
  // variant may also appear as a one-key map with null, as in {"track":null}. Unknown keys are
  // ignored even when repeated.
  const Case cases[] = {
      {"{}", Settings{}},
      {"[]", Settings{}},
      {" \r\n\t[false]\n", disabled},
      {R"({"backSeconds":0,"forwardSeconds":0,"holdMs":0,"volumeStep":0})", clamped_low},
      {R"({"holdMs":100,"backSeconds":0})", hold_low},
      {R"({"backSeconds":700,"forwardSeconds":4294967295,"holdMs":3001,"volumeStep":50})",
       clamped_high},
      {R"({"holdMs":201,"backSeconds":600})", edges},
      {R"({"rules":[{"app":"  vlc ","mode":"seek","backSeconds":0,"forwardSeconds":9999},)"
       R"(["", {"track":null}, null, 7],)"
       R"({"forwardSeconds":9999,"extra":[1,{"x":2}],"mode":"seek","app":"  vlc ","backSeconds":0}],)"
       R"("volumeKeys":{"playingApp":null}})",
       wild_rules},
      {R"({"rules":[],"unknown":{"deep":[1,2,3]},"unknown":true})", no_rules},
      {R"([true,15,30,600,[],"system",5])", no_rules},
  };
  // Each case overwrites the same file, so cases do not depend on each other's leftovers.
  for (const auto& c : cases) {
    fs::create_directories(dir);
    write_text(file(), c.text);
    auto loaded = load_settings(dir);
    EXPECT_FALSE(loaded.first_run) << c.text;
    EXPECT_EQ(loaded.settings, c.want) << c.text;
    // Even a clamped value, such as holdMs 0 read as 200, is only changed in memory; the file
    // keeps its text.
    EXPECT_EQ(read_text(file()), c.text) << "loading must not rewrite the file";
  }
  EXPECT_EQ(log(), "");
}

// Each error text ends with the reader's line and column, and the file is kept as written so it
// can be fixed by hand.
TEST_F(SettingsFiles, InvalidFilesGiveDefaultsAWarningAndStayUntouched) {
  struct Case {
    std::string text;
    std::string error;  // the reader's error, as it ends the warning
  };
  // A byte-order mark is rejected; 1e1 counts as a float even though it equals 10; 4294967296 is
  // one past the u32 maximum; variant names are case-sensitive; a known key may not appear twice.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"enabled":true,"backSeconds":1)", "EOF while parsing an object at line 1 column 31"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct Settings at line 1 column 4"},
      {"null", "invalid type: null, expected struct Settings at line 1 column 4"},
      {R"({"rules":[{"app":"x"}]})", "missing field `mode` at line 1 column 21"},
      {R"({"rules":[{"mode":"seek"}]})", "missing field `app` at line 1 column 25"},
      {R"({"rules":[{"app":"x","app":"y","mode":"seek"}]})",
       "duplicate field `app` at line 1 column 26"},
      {R"({"enabled":true,"enabled":false})", "duplicate field `enabled` at line 1 column 25"},
      {R"({"backSeconds":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 17"},
      {R"({"backSeconds":1.5})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 18"},
      {R"({"backSeconds":1e1})",
       "invalid type: floating point `10.0`, expected u32 at line 1 column 18"},
      {R"({"holdMs":null})", "invalid type: null, expected u32 at line 1 column 14"},
      {R"({"holdMs":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {R"({"enabled":1})", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
      {R"({"rules":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"volumeKeys":"PlayingApp"})",
       "unknown variant `PlayingApp`, expected `system` or `playingApp` at line 1 column 26"},
      {R"({"volumeKeys":{"playingApp":1}})",
       "invalid type: integer `1`, expected unit variant at line 1 column 29"},
      {R"({"rules":[["x","seek",null]]})",
       "invalid length 3, expected struct AppRule with 4 elements at line 1 column 27"},
      {R"({"rules":[{"app":"x","mode":"Track"}]})",
       "unknown variant `Track`, expected `seek` or `track` at line 1 column 35"},
      {"[true,15,30,600,[],\"system\",5,1]",
       "invalid length 8, expected struct Settings with 7 elements at line 1 column 32"},
      {"[[]]", "invalid type: sequence, expected a boolean at line 1 column 3"},
  };
  for (const auto& c : cases) {
    // Clears the log so each case's warning is compared on its own.
    logged.clear();
    fs::create_directories(dir);
    write_text(file(), c.text);
    auto loaded = load_settings(dir);
    EXPECT_FALSE(loaded.first_run);
    EXPECT_EQ(loaded.settings, Settings{}) << c.text;
    // The whole log must be exactly one warning line naming the file, so no other message may be
    // logged.
    EXPECT_EQ(log(), "warning ignoring invalid " + file().string() + ": " + c.error + "\n")
        << c.text;
    EXPECT_EQ(read_text(file()), c.text);
  }
}

// Text that cannot be read at all is logged as unreadable, not invalid, and still yields the
// defaults.
TEST_F(SettingsFiles, UnreadableFilesGiveDefaultsAWarningAndStayUntouched) {
  // Binary junk that is not UTF-8.
  fs::create_directories(dir);
  // The length is given because the literal starts with a NUL byte; built from the bare pointer,
  // the string would stop there and be empty. 4 odd bytes plus 7 letters plus a NUL make 12.
  const std::string junk("\x00\xFF\xFE\x81garbage\x00", 12);
  write_text(file(), junk);
  auto loaded = load_settings(dir);
  EXPECT_FALSE(loaded.first_run);
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_NE(log().find("ignoring unreadable " + file().string()), std::string::npos);
  EXPECT_EQ(read_text(file()), junk);

  // A folder where the file should be.
  logged.clear();
  fs::remove(file());
  // A folder in the file's place must be left as it is: no removal and no defaults written over
  // it.
  fs::create_directories(file());
  loaded = load_settings(dir);
  EXPECT_FALSE(loaded.first_run);
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_NE(log().find("ignoring unreadable " + file().string()), std::string::npos);
  EXPECT_TRUE(fs::is_directory(file()));
}

// Saving over an unparsable file first moves it to settings.json.invalid, replacing an older copy
// there, and logs both paths.
TEST_F(SettingsFiles, SaveKeepsAnInvalidFileBesideItselfFirst) {
  fs::create_directories(dir);
  write_text(file(), "{ broken");
  write_text(dir / "settings.json.invalid", "older");
  Settings s;
  s.enabled = false;
  ASSERT_TRUE(save_settings(dir, s).ok());
  EXPECT_EQ(read_text(dir / "settings.json.invalid"), "{ broken");
  EXPECT_EQ(read_settings_text(read_text(file()))->enabled, false);
  EXPECT_NE(log().find(file().string() + " as " + file().string() + ".invalid"), std::string::npos);

  // A valid file is simply replaced; nothing else is left in the folder.
  logged.clear();
  ASSERT_TRUE(save_settings(dir, Settings{}).ok());
  EXPECT_EQ(read_text(file()), kDefaultFile);
  EXPECT_EQ(read_text(dir / "settings.json.invalid"), "{ broken");
  EXPECT_EQ(log(), "");
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++entries;
  // settings.json and settings.json.invalid only: a save leaves no temporary file in the folder.
  EXPECT_EQ(entries, 2);
}

// Dotfile managers keep settings.json as a link to a file of theirs.
TEST_F(SettingsFiles, ALinkedFileIsReadAndWrittenThroughTheLink) {
  fs::create_directories(dir);
  fs::create_directories(tmp / "dotfiles");
  const auto target = tmp / "dotfiles" / "settings.json";
  write_text(target, kDefaultFile);
  // The link holds a relative path, resolved from the link's own folder, so it leads to
  // tmp/dotfiles/settings.json.
  fs::create_symlink(fs::path("..") / "dotfiles" / "settings.json", file());
  auto loaded = load_settings(dir);
  EXPECT_FALSE(loaded.first_run);
  Settings s = loaded.settings;
  s.hold_ms = 900;
  ASSERT_TRUE(save_settings(dir, s).ok());
  // The link itself stays a link; the new text goes into the file it points to.
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(read_settings_text(read_text(target))->hold_ms, 900u);
  EXPECT_FALSE(fs::exists(dir / "settings.json.invalid"));
  EXPECT_EQ(log(), "");
  // The temporary file was made beside the target, and nothing is left of it.
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(tmp / "dotfiles")) ++entries;
  // Only the target is left in the dotfiles folder, so the save's temporary file was renamed or
  // removed.
  EXPECT_EQ(entries, 1);
}

// Opening a FIFO for reading blocks until a writer appears, so load_settings must check the file
// type before opening it.
TEST_F(SettingsFiles, AFifoIsNeitherWaitedOnNorRead) {
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);
  // Runs the load on another thread so that a hang becomes a timeout rather than a stuck test.
  auto loading = std::async(std::launch::async, [this] { return load_settings(dir); });
  if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Lets the blocked reader go, so that the failure is reported rather than hung.
    int fd = ::open(file().c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    FAIL() << "start-up waits on a FIFO";
  }
  auto loaded = loading.get();
  EXPECT_FALSE(loaded.first_run);
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_NE(log().find("ignoring unreadable " + file().string() + ": not a regular file"),
            std::string::npos)
      << log();
}

// The old file is kept aside before the new one is written; when that write fails, the
// settings folder must still hold the file it had.
TEST_F(SettingsFiles, ASaveThatFailsLeavesTheOldFileInPlace) {
  fs::create_directories(dir);
  write_text(file(), "{ broken");
  // Writes of more than a few bytes fail (as on a full disk), whoever runs the test.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; when it is ignored,
  // the write fails with an error instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = old;
  tiny.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  auto st = save_settings(dir, Settings{});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(st.ok());
  ASSERT_TRUE(fs::exists(file()));
  EXPECT_EQ(read_text(file()), "{ broken");
}

// Only names of the form settings.json.tmp- followed by six characters are removed at load; XXXXXX
// counts, a longer suffix or another base name does not.
TEST_F(SettingsFiles, TemporaryFilesOfAnInterruptedSaveAreRemovedAtStart) {
  fs::create_directories(dir);
  write_text(file(), kDefaultFile);
  for (const char* name : {"settings.json.tmp-a1B2c3", "settings.json.tmp-XXXXXX"})
    write_text(dir / name, "{\"enabl");
  // Not ours: another name, or not the shape of our temporary files.
  for (const char* name : {"settings.json.tmp-long-name", "other.json.tmp-a1B2c3", "notes"})
    write_text(dir / name, "keep");
  auto loaded = load_settings(dir);
  EXPECT_FALSE(loaded.first_run);
  std::set<std::string> left;
  for (auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"settings.json", "settings.json.tmp-long-name",
                                         "other.json.tmp-a1B2c3", "notes"}));
  // The message counts the removed files: 2 here.
  EXPECT_NE(
      log().find("removed 2 temporary file(s) left by an interrupted save of " + file().string()),
      std::string::npos)
      << log();
}

TEST_F(SettingsFiles, SaveWritesObjectFormAndDropsSkippedKeys) {
  fs::create_directories(dir);
  // An array-form file with a playingApp key and a rule with only forwardSeconds; saving must give
  // the object form with explicit nulls.
  write_text(file(), R"([true,15,30,600,[["a","seek",null,3]],"playingApp",5])");
  auto loaded = load_settings(dir);
  ASSERT_TRUE(save_settings(dir, loaded.settings).ok());
  EXPECT_EQ(read_text(file()), R"({
  "enabled": true,
  "backSeconds": 15,
  "forwardSeconds": 30,
  "holdMs": 600,
  "rules": [
    {
      "app": "a",
      "mode": "seek",
      "backSeconds": null,
      "forwardSeconds": 3
    }
  ],
  "volumeKeys": "playingApp",
  "volumeStep": 5
})");
  // The unknown key legacy is dropped on save, and an empty rules array is written inline as []
  // followed by a comma.
  write_text(file(), R"({"rules":[],"legacy":1})");
  ASSERT_TRUE(save_settings(dir, load_settings(dir).settings).ok());
  EXPECT_EQ(read_text(file()).find("legacy"), std::string::npos);
  EXPECT_NE(read_text(file()).find("\"rules\": [],"), std::string::npos);
}

// The compact form has the same key order and nulls as the file, without spaces or newlines; the
// added rule comes after the default one.
TEST(SettingsJson, CompactAnswerKeepsKeyOrderAndNulls) {
  Settings s;
  s.rules.push_back({"vlc", RuleMode::Seek, 5u, std::nullopt});
  EXPECT_EQ(respond_settings(s),
            R"({"enabled":true,"backSeconds":15,"forwardSeconds":30,"holdMs":600,)"
            R"("rules":[{"app":"Spotify","mode":"track","backSeconds":null,"forwardSeconds":null},)"
            R"({"app":"vlc","mode":"seek","backSeconds":5,"forwardSeconds":null}],)"
            R"("volumeKeys":"system","volumeStep":5})");
}

// App volume keys are hooked only when enabled and PlayingApp are both set; turning settings off
// clears both flags.
TEST(HookFlagsTest, FollowEnabledAndVolumeKeys) {
  struct Case {
    bool enabled;
    VolumeKeyTarget keys;
    bool want_enabled, want_volume;
  };
  const Case cases[] = {
      {true, VolumeKeyTarget::System, true, false},
      {true, VolumeKeyTarget::PlayingApp, true, true},
      {false, VolumeKeyTarget::PlayingApp, false, false},
      {false, VolumeKeyTarget::System, false, false},
  };
  for (const auto& c : cases) {
    Settings s;
    s.enabled = c.enabled;
    s.volume_keys = c.keys;
    HookFlags f;
    f.set_from(s);
    EXPECT_EQ(f.enabled.load(), c.want_enabled);
    EXPECT_EQ(f.app_volume_keys.load(), c.want_volume);
  }
}

// Each test gets fresh shared settings and flags; check_mark stays nullopt until the callback
// runs, so a test can tell "never called" from "called with false".
class ApplySettings : public SettingsFiles {
 protected:
  std::shared_ptr<SharedSettings> shared = std::make_shared<SharedSettings>();
  std::shared_ptr<HookFlags> flags = std::make_shared<HookFlags>();
  std::optional<bool> check_mark;
  SettingsTargets targets() {
    return {dir, shared, flags, [this](bool on) { check_mark = on; }};
  }
};

// back 0 becomes 1 and hold 99999 becomes 3000, while the rule's 0 and 100000 pass unchanged. The
// returned settings are what was stored, saved and acted on.
TEST_F(ApplySettings, ClampsSavesAndTakesEffect) {
  Settings in;
  in.back_seconds = 0;
  in.hold_ms = 99999;
  in.volume_keys = VolumeKeyTarget::PlayingApp;
  in.rules = {{"x", RuleMode::Seek, 0u, 100000u}};
  auto out = apply_settings(in, targets());
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->back_seconds, 1u);
  EXPECT_EQ(out->hold_ms, 3000u);
  EXPECT_EQ(out->rules, in.rules);
  EXPECT_EQ(shared->get(), *out);
  EXPECT_EQ(load_settings(dir).settings, *out);
  EXPECT_TRUE(flags->enabled && flags->app_volume_keys);
  EXPECT_EQ(check_mark, true);

  Settings off = *out;
  off.enabled = false;
  ASSERT_TRUE(apply_settings(off, targets()).ok());
  EXPECT_FALSE(flags->enabled || flags->app_volume_keys);
  EXPECT_EQ(check_mark, false);
}

// The folder cannot be created under a regular file, so the save fails with the system's error
// text. The shared settings, flags and check mark keep their earlier state, so a failed apply has
// no partial effect.
TEST_F(ApplySettings, FailedSaveChangesNothing) {
  write_text(tmp / "blocker", "x");
  dir = tmp / "blocker" / "cfg";
  Settings before;
  before.forward_seconds = 44;
  shared->set(before);
  flags->set_from(before);
  Settings next;
  next.enabled = false;
  auto out = apply_settings(next, targets());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "Not a directory (os error 20)");
  EXPECT_EQ(shared->get(), before);
  EXPECT_TRUE(flags->enabled);
  EXPECT_EQ(check_mark, std::nullopt);
}

// Rules app0, app1, and so on: any shorter list is a prefix of a longer one, which the over-limit
// load test relies on.
std::vector<AppRule> numbered_rules(std::size_t n) {
  std::vector<AppRule> rules;
  for (std::size_t k = 0; k < n; ++k)
    rules.push_back({"app" + std::to_string(k), RuleMode::Seek, std::nullopt, std::nullopt});
  return rules;
}

// At most kMaxRules rules are saved: more are refused whole, before anything changes.
TEST_F(ApplySettings, MoreRulesThanTheBoundAreRefusedAndChangeNothing) {
  Settings before;
  before.forward_seconds = 44;
  ASSERT_TRUE(apply_settings(before, targets()).ok());
  const std::string file_before = read_text(file());
  // Reset so that a later nullopt proves the refused applies never called the callback.
  check_mark.reset();
  struct Case {
    std::size_t rules;
    std::optional<std::string> refusal;
  } cases[] = {
      {kMaxRules + 1, "at most 1000 rules can be saved; these settings have 1001"},
      {354609, "at most 1000 rules can be saved; these settings have 354609"},
      {kMaxRules, std::nullopt},
  };
  for (const auto& c : cases) {
    Settings next;
    next.enabled = false;
    next.rules = numbered_rules(c.rules);
    auto out = apply_settings(next, targets());
    if (!c.refusal) {
      ASSERT_TRUE(out.ok()) << out.error();
      EXPECT_EQ(shared->get().rules.size(), kMaxRules);
      EXPECT_EQ(load_settings(dir).settings, next);
      continue;
    }
    ASSERT_FALSE(out.ok()) << c.rules;
    EXPECT_EQ(out.error(), *c.refusal);
    EXPECT_EQ(shared->get(), before);
    EXPECT_EQ(read_text(file()), file_before);
    EXPECT_TRUE(flags->enabled);
    EXPECT_EQ(check_mark, std::nullopt);
  }
}

// A file made elsewhere with more rules: the first kMaxRules are used, the file stays.
TEST_F(SettingsFiles, AFileWithMoreRulesThanTheBoundIsReadWithTheFirstAndKept) {
  fs::create_directories(dir);
  Settings big;
  big.hold_ms = 900;
  big.rules = numbered_rules(kMaxRules + 5);
  // settings_file_text writes the 1005 rules in the saved format, bypassing the bound that
  // apply_settings enforces.
  const std::string text = settings_file_text(big);
  write_text(file(), text);
  auto loaded = load_settings(dir);
  EXPECT_FALSE(loaded.first_run);
  EXPECT_EQ(loaded.settings.hold_ms, 900u);
  EXPECT_EQ(loaded.settings.rules, numbered_rules(kMaxRules));
  EXPECT_NE(log().find(file().string() +
                       " has 1005 rules; using the first 1000 and leaving out the rest"),
            std::string::npos)
      << log();
  EXPECT_EQ(read_text(file()), text);
  EXPECT_FALSE(fs::exists(dir / "settings.json.invalid"));
}

// The rules as they are matched are worked out when the settings change.
TEST(SharedSettingsTest, EachRuleIsMatchedByItsTrimmedLowerCasedText) {
  Settings s;
  s.rules = {{"  Spotify ", RuleMode::Track, std::nullopt, std::nullopt},
             {"   ", RuleMode::Seek, std::nullopt, std::nullopt},
             {"ÄRGER.exe", RuleMode::Seek, std::nullopt, std::nullopt}};
  SharedSettings shared(s);
  const auto first = shared.snapshot();
  EXPECT_EQ(first->value, s);
  EXPECT_EQ(first->rule_keys, (std::vector<std::string>{"spotify", "", "ärger.exe"}));
  s.rules.pop_back();
  shared.set(s);
  EXPECT_EQ(shared.snapshot()->rule_keys, (std::vector<std::string>{"spotify", ""}));
  // A reader's snapshot stays as it was when it took it.
  EXPECT_EQ(first->rule_keys.size(), 3u);
}

}  // namespace
}  // namespace tunedock::settings
