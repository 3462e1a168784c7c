/*
 * Tests browser detection against FakeTable, an in-memory process table. `chain` builds a parent
 * chain starting at pid 100. Each call to `snapshot` is counted and can leave out pids listed in
 * `vanish_after`. `module_base_name` returns one fixed result for any pid. The tests check which
 * ancestor `find_browser_pid` stops at, that it takes one snapshot per step, and how
 * `detect_browser_name` turns a module name or an environment override into the reported name.
 */
#include "browser_detect.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tabferry {
namespace {

// A process table given as a chain; every snapshot is counted, and processes can be
// made to vanish after a number of snapshots.
class FakeTable final : public ProcessTable {
 public:
  std::vector<ProcessEntry> procs;
  std::map<std::uint32_t, int> vanish_after;  // pid -> snapshots it is still in
  ModuleNameResult module;
  int snapshots = 0;

  std::vector<ProcessEntry> snapshot() override {
    ++snapshots;
    std::vector<ProcessEntry> out;
    for (const auto& p : procs) {
      auto it = vanish_after.find(p.pid);
      // A pid with `vanish_after` set to n appears in snapshots 1 to n only. With n = 1, the
      // second snapshot no longer lists it.
      if (it != vanish_after.end() && snapshots > it->second) continue;
      out.push_back(p);
    }
    return out;
  }
  ModuleNameResult module_base_name(std::uint32_t) override { return module; }
};

// Chain from our own process (pid 100) upwards: names[0] is us, names[i+1] the parent
// of names[i]; the last one has no known parent.
FakeTable chain(std::vector<std::string> names) {
  FakeTable t;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ProcessEntry e;
    e.pid = 100 + static_cast<std::uint32_t>(i);
    // Only the last entry keeps the default parent. The walk cannot go past it.
    if (i + 1 < names.size()) e.parent = e.pid + 1;
    e.name = names[i];
    t.procs.push_back(e);
  }
  return t;
}

TEST(BrowserDetect, WalksUpToTheFirstProcessThatIsNotSkipped) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::optional<std::uint32_t> pid;
  } cases[] = {
      {"cmd under chrome", {"tabferry.exe", "cmd.exe", "chrome.exe", "explorer.exe"}, 102},
      {"edge directly", {"tabferry.exe", "msedge.exe", "x"}, 101},
      {"firefox stops the walk", {"tabferry.exe", "firefox.exe", "x"}, 101},
      {"any other name stops it", {"tabferry.exe", "powershell.exe", "x"}, 101},
      {"cmd under explorer", {"tabferry.exe", "cmd.exe", "explorer.exe", "x"}, 102},
      {"upper-case names", {"TabFerry.EXE", "CMD.EXE", "Chrome.EXE", "x"}, 102},
      {"substring of a browser", {"tabferry.exe", "mychrome.exe", "x"}, 101},
      {"conhost and empty names skipped", {"tabferry", "conhost.exe", "", "brave.exe", "x"}, 103},
      {"five skipped",
       {"tabferry", "cmd.exe", "conhost.exe", "cmd.exe", "cmd.exe", "chrome.exe", "x"},
       std::nullopt},
      {"four skipped, fifth is it",
       {"tabferry", "cmd.exe", "cmd.exe", "cmd.exe", "comet.exe", "x"},
       104},
      {"renamed copy of the bridge stops at itself", {"bridge-host", "chrome.exe", "x"}, 100},
      {"no known parent", {"tabferry", "cmd.exe", "chrome.exe"}, std::nullopt},
      {"name not UTF-8", {"tabferry", "\xff.exe", "x"}, std::nullopt},
  };
  // The expected pid is the first entry, from our own process up, whose name is not skipped. Names
  // match case-insensitively. cmd.exe, conhost.exe, empty names and tabferry names are skipped; a
  // renamed bridge is not. Four skips are allowed and a fifth gives no result, as does leaving the
  // chain or a name that is not UTF-8.
  for (const auto& c : cases) {
    auto t = chain(c.names);
    EXPECT_EQ(find_browser_pid(t, 100), c.pid) << c.what;
  }
}

TEST(BrowserDetect, TakesAFreshSnapshotAtEveryStep) {
  auto t = chain({"tabferry", "cmd.exe", "chrome.exe", "x"});
  EXPECT_EQ(find_browser_pid(t, 100), 102u);
  // There is one snapshot for each of the three steps, at pids 100, 101 and 102. Nothing is reused
  // between steps.
  EXPECT_EQ(t.snapshots, 3);

  // The cmd.exe in between exits after the first snapshot.
  auto gone = chain({"tabferry", "cmd.exe", "chrome.exe", "x"});
  // The second step takes a new snapshot in which 101 is missing. The walk then fails instead of
  // using the first snapshot.
  gone.vanish_after[101] = 1;
  EXPECT_EQ(find_browser_pid(gone, 100), std::nullopt);

  auto missing = chain({"tabferry", "chrome.exe", "x"});
  // A starting pid absent from the table gives no result.
  EXPECT_EQ(find_browser_pid(missing, 4242), std::nullopt);
}

TEST(BrowserDetect, NamesTheBrowser) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    ModuleNameResult module;
    std::string name;
  } cases[] = {
      {"chrome", {}, {"chrome.exe", ModuleNameFailure::CannotOpen, ""}, "Chrome"},
      {"upper-case module", {}, {"MSEDGE.EXE", ModuleNameFailure::CannotOpen, ""}, "Edge"},
      {"firefox keeps its name",
       {},
       {"firefox.exe", ModuleNameFailure::CannotOpen, ""},
       "firefox.exe"},
      {"other lower-cased",
       {},
       {"PowerShell.exe", ModuleNameFailure::CannotOpen, ""},
       "powershell.exe"},
      {"cannot open", {}, {std::nullopt, ModuleNameFailure::CannotOpen, ""}, "Unknown"},
      {"modules unreadable",
       {},
       {std::nullopt, ModuleNameFailure::ModulesUnreadable, "denied"},
       "Unknown"},
      {"override",
       {{"BRIDGE_BROWSER", "Vivaldi"}},
       {"chrome.exe", ModuleNameFailure::CannotOpen, ""},
       "Vivaldi"},
      {"empty override",
       {{"BRIDGE_BROWSER", ""}},
       {"chrome.exe", ModuleNameFailure::CannotOpen, ""},
       ""},
  };
  // An override in the environment wins, even when it is empty. Otherwise chrome.exe and
  // msedge.exe map to "Chrome" and "Edge" in any case, firefox.exe keeps its name, other names are
  // lower-cased, and a module that cannot be read gives "Unknown".
  for (const auto& c : cases) {
    auto t = chain({"tabferry", "cmd.exe", "chrome.exe", "x"});
    t.module = c.module;
    EnvLookup env = [&](std::string_view n) -> std::optional<std::string> {
      auto it = c.env.find(std::string(n));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(detect_browser_name(t, 100, env), c.name) << c.what;
    if (!c.env.empty()) {
      // When an override is given, the table is never walked.
      EXPECT_EQ(t.snapshots, 0) << "an override needs no walk";
    }
  }

  // The chain ends at cmd.exe with no parent, so no browser pid is found. The name falls back to
  // "Unknown".
  auto none = chain({"tabferry", "cmd.exe"});
  EXPECT_EQ(detect_browser_name(none, 100, [](std::string_view) { return std::nullopt; }),
            "Unknown");
}

}  // namespace
}  // namespace tabferry
