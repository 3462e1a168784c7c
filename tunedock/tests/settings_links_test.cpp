// settings.json as a symbolic link: a save writes through a link only to valid settings,
// and never replaces or renames a file of the user's that does not hold settings.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "settings/settings.hpp"
#include "settings_files.hpp"
#include "velmora/testing.hpp"

namespace tunedock::settings {
namespace {

namespace fs = std::filesystem;
using velmora::testing::read_text;
using velmora::testing::write_text;

const char* const kValid = R"({"holdMs": 700})";
const char* const kShellStartup = "export PATH=$HOME/bin:$PATH\nalias ll='ls -l'\n";

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

enum class Target { ValidSettings, ShellStartup, Folder, Nothing };
struct LinkCase {
  const char* what;
  Target target;
  bool through;  // the save goes to the linked file and the link stays
};

// Each case in a settings folder of its own: settings.json links to a file in `home`.
class SettingsLinks : public SettingsFiles, public ::testing::WithParamInterface<LinkCase> {
 protected:
  SettingsLinks() {
    fs::create_directories(dir);
    fs::create_directories(home);
  }
  const fs::path home = tmp / "home";
};

TEST_P(SettingsLinks, ASaveWritesThroughALinkOnlyToSettingsAndLeavesAnyOtherTargetAlone) {
  const LinkCase& c = GetParam();
  const fs::path target = home / "linked";
  switch (c.target) {
    case Target::ValidSettings:
      write_text(target, kValid);
      break;
    case Target::ShellStartup:
      write_text(target, kShellStartup);
      break;
    case Target::Folder:
      fs::create_directories(target);
      break;
    case Target::Nothing:
      break;
  }
  const fs::path file = this->file();
  fs::create_symlink(target, file);

  auto loaded = load_settings(dir);
  EXPECT_EQ(loaded.settings.hold_ms, c.target == Target::ValidSettings ? 700u : 600u) << c.what;
  Settings s = loaded.settings;
  s.hold_ms = 900;
  ASSERT_TRUE(save_settings(dir, s).ok()) << c.what;

  if (c.through) {
    EXPECT_TRUE(fs::is_symlink(file)) << c.what;
    EXPECT_EQ(read_settings_text(read_text(target))->hold_ms, 900u) << c.what;
    EXPECT_EQ(names_in(dir), std::set<std::string>{"settings.json"}) << c.what;
    EXPECT_EQ(names_in(home), std::set<std::string>{"linked"}) << c.what;
    return;
  }
  // The link is kept aside as it was, and a settings file of our own takes its place.
  EXPECT_FALSE(fs::is_symlink(file)) << c.what;
  EXPECT_EQ(read_settings_text(read_text(file))->hold_ms, 900u) << c.what;
  const fs::path kept = dir / "settings.json.invalid";
  EXPECT_TRUE(fs::is_symlink(kept)) << c.what;
  EXPECT_EQ(fs::read_symlink(kept), target) << c.what;
  EXPECT_NE(logged.text().find("kept " + file.string()), std::string::npos) << logged.text();
  // What the link named is exactly as it was, and nothing was put beside it.
  switch (c.target) {
    case Target::ShellStartup:
      EXPECT_EQ(read_text(target), kShellStartup) << c.what;
      EXPECT_EQ(names_in(home), std::set<std::string>{"linked"}) << c.what;
      break;
    case Target::Folder:
      EXPECT_TRUE(fs::is_directory(target)) << c.what;
      EXPECT_TRUE(fs::is_empty(target)) << c.what;
      EXPECT_EQ(names_in(home), std::set<std::string>{"linked"}) << c.what;
      break;
    default:
      EXPECT_TRUE(fs::is_empty(home)) << c.what;
  }
  // The next save finds settings of its own and simply replaces them.
  logged.clear();
  ASSERT_TRUE(save_settings(dir, Settings{}).ok()) << c.what;
  EXPECT_EQ(read_settings_text(read_text(file))->hold_ms, 600u) << c.what;
  EXPECT_TRUE(fs::is_symlink(kept)) << c.what;
  EXPECT_EQ(logged.text(), "") << c.what;
}

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.what;
}

std::string case_name(const ::testing::TestParamInfo<LinkCase>& info) {
  constexpr const char* kNames[] = {"ValidSettings", "ShellStartup", "Folder", "Nothing"};
  return kNames[static_cast<int>(info.param.target)];
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SettingsLinks,
    ::testing::Values(LinkCase{"a link to valid settings", Target::ValidSettings, true},
                      LinkCase{"a link to a shell's start-up file", Target::ShellStartup, false},
                      LinkCase{"a link to a folder", Target::Folder, false},
                      LinkCase{"a link to nothing", Target::Nothing, false}),
    case_name);

// A temporary file left beside a linked shell start-up file is not ours to remove.
TEST_F(SettingsLinks, StartUpRemovesNothingBesideALinkedFileThatIsNotSettings) {
  write_text(home / "linked", kShellStartup);
  write_text(home / "linked.tmp-a1B2c3", "the user's");
  fs::create_symlink(home / "linked", dir / "settings.json");
  (void)load_settings(dir);
  EXPECT_EQ(read_text(home / "linked.tmp-a1B2c3"), "the user's");
  EXPECT_EQ(read_text(home / "linked"), kShellStartup);
}

}  // namespace
}  // namespace tunedock::settings
