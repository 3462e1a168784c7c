// The setup program under Wine, run as a user or a deployment tool runs it: a silent
// install that starts the program, an upgrade over the running program, a silent
// uninstall, the WebView2 runtime check, and the faults it must put in plain words. The
// setup says each step on its standard output, which is what these tests read; the rest
// is read from the prefix's files and registry.
#include <gtest/gtest.h>

#include "bridge_host/bridge_host.hpp"
#include "shell/identity.hpp"
#include "tunedock_wine.hpp"

namespace tunedock::testing::wine {
namespace {

namespace fs = std::filesystem;
using velmora::testing::Child;
using velmora::testing::read_text;

const std::string kUninstallKey =
    std::string("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kProductName;
const std::string kWebView2Key =
    "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

class WineSetupTest : public WineTunedockTest {
 protected:
  void SetUp() override {
    WineTunedockTest::SetUp();
    if (IsSkipped()) return;
    std::error_code ec;
    fs::remove_all(install_dir(), ec);
    fs::remove(shortcut(), ec);
    run({"reg", "delete", kUninstallKey, "/f"});
    for (const auto& key : webview2_keys()) run({"reg", "delete", key, "/f"});
  }

  // The setup the Windows build made beside the programs.
  fs::path setup_exe() const {
    return setup.exe.parent_path() / "installer" /
           (std::string(kProductName) + "_" + kVersion + "_x64-setup.exe");
  }
  fs::path install_dir() const {
    return user_dir() / "AppData" / "Local" / "Programs" / kProductName;
  }
  std::string install_dir_windows() const {
    return "C:\\users\\" + user_dir().filename().string() + "\\AppData\\Local\\Programs\\" +
           kProductName;
  }
  fs::path shortcut() const {
    return user_dir() / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" /
           "Programs" / (std::string(kProductName) + ".lnk");
  }
  // Per machine (the 64-bit view and the 32-bit one) and per user.
  static std::vector<std::string> webview2_keys() {
    return {"HKLM\\Software\\" + kWebView2Key, "HKLM\\Software\\WOW6432Node\\" + kWebView2Key,
            "HKCU\\Software\\" + kWebView2Key};
  }

  // Runs the setup (or the uninstaller) to its end; its exit code, its standard output in
  // `out`. A program it starts inherits `env` from it and lives past this call.
  int run_setup(const fs::path& exe, const std::vector<std::string>& args, std::string* out,
                const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> all{exe.string()};
    all.insert(all.end(), args.begin(), args.end());
    auto& c = *children_.emplace_back(std::make_unique<Child>(setup.wine, all, env));
    c.close_stdin();
    const auto code = c.wait(kStart);
    if (!code) throw std::runtime_error("the setup did not end");
    // The program it started writes to the same output: only the setup's own lines.
    *out = c.out();
    return *code;
  }

  std::optional<std::string> uninstall_value(const std::string& name) {
    return reg_query(kUninstallKey, name);
  }

  // The program answers on its control pipe.
  void expect_answers(const std::string& pipe) {
    ControlRelay relay(setup, pipe);
    ASSERT_TRUE(relay.connected()) << relay.child().err();
    EXPECT_NE(relay.request(R"("op":"invoke","window":"main","cmd":"get_settings","args":{})")
                  .find("\"ok\":"),
              std::string::npos);
    relay.child().close_stdin();
    relay.child().wait(kStart);
  }

  std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }

  void TearDown() override {
    if (!IsSkipped()) {
      run({"taskkill", "/f", "/im", "tunedock.exe"});
      run({"taskkill", "/f", "/im", "stop_refuser.exe"});
    }
    WineTunedockTest::TearDown();
  }

  std::vector<std::unique_ptr<Child>> children_;
};

TEST_F(WineSetupTest, InstallsStartsUpgradesOverTheRunningProgramAndUninstalls) {
  const std::string pipe = control_pipe_name();
  const std::map<std::string, std::string> env{{"TUNEDOCK_CONTROL", pipe}};

  // A silent install: the files, the shortcut, the entry in "Installed apps", the
  // program started.
  std::string out;
  ASSERT_EQ(run_setup(setup_exe(), {"/S"}, &out, env), 0) << out;
  EXPECT_NE(out.find(std::string("Installed ") + kProductName + " " + kVersion + " in " +
                     install_dir_windows()),
            std::string::npos)
      << out;
  for (const char* name : {"tunedock.exe", "tabferry.exe"})
    EXPECT_EQ(read_text(install_dir() / name), read_text(setup.exe.parent_path() / name)) << name;
  EXPECT_TRUE(fs::exists(install_dir() / "uninstall.exe"));
  EXPECT_TRUE(fs::exists(shortcut()));
  // Given the program's AppUserModelID through the link's property store; Wine's shell link
  // takes the property but does not save it in the file, so only the calls are checked.
  EXPECT_EQ(out.find("AppUserModelID could not be set"), std::string::npos) << out;
  const std::string dir = install_dir_windows();
  const std::pair<const char*, std::string> values[] = {
      {"DisplayName", std::string("REG_SZ    ") + kProductName},
      {"DisplayVersion", std::string("REG_SZ    ") + kVersion},
      {"Publisher", std::string("REG_SZ    ") + kMaker},
      {"DisplayIcon", "REG_SZ    \"" + dir + "\\tunedock.exe\",0"},
      {"InstallLocation", "REG_SZ    " + dir},
      {"UninstallString", "REG_SZ    \"" + dir + "\\uninstall.exe\""},
      {"QuietUninstallString", "REG_SZ    \"" + dir + "\\uninstall.exe\" /S"},
      {"NoModify", "REG_DWORD    0x1"},
      {"NoRepair", "REG_DWORD    0x1"},
      {"EstimatedSize", "REG_DWORD    0x"},
  };
  for (const auto& [name, data] : values) {
    const auto value = uninstall_value(name);
    ASSERT_TRUE(value) << name;
    EXPECT_NE(value->find(data), std::string::npos) << *value;
  }
  expect_answers(pipe);
  ASSERT_TRUE(wait_log("registered " + roaming_windows() + "\\sidecar\\tabferry.exe"));
  const std::string settings = read_text(roaming() / "settings.json");

  // An upgrade over the running program, from an older version's entry: closed as
  // taskkill does, the settings untouched, the new one running.
  ASSERT_EQ(run({"reg", "add", kUninstallKey, "/v", "DisplayVersion", "/d", "0.0.9", "/f"}), 0);
  ASSERT_EQ(run_setup(setup_exe(), {"/S"}, &out, env), 0) << out;
  EXPECT_NE(out.find(std::string("Upgrading ") + kProductName + " 0.0.9 to " + kVersion),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string(kProductName) + " closed"), std::string::npos) << out;
  EXPECT_EQ(out.find("by force"), std::string::npos) << out;
  EXPECT_EQ(count(log_text(), "[INFO][tunedock_lib] stopping on WM_CLOSE"), 1u) << log_text();
  EXPECT_EQ(read_text(roaming() / "settings.json"), settings);
  EXPECT_NE(uninstall_value("DisplayVersion")->find(std::string("REG_SZ    ") + kVersion),
            std::string::npos);
  expect_answers(pipe);
  // The new one's bridge pass has ended.
  ASSERT_TRUE(velmora::testing::wait_until(
      [&] { return count(log_text(), "bridge host so.velmora.bridge: ") >= 2; }, kStart));
  // Start with Windows of this install.
  ASSERT_EQ(
      run({"reg", "add", kRunKey, "/v", kRunValue, "/d", "\"" + dir + "\\tunedock.exe\"", "/f"}),
      0);
  auto keys = bridge_keys();
  for (const auto& key : keys) expect_registered(key);
  // One browser's registration that another copy of the bridge made: not ours to remove.
  const std::string other = keys.back();
  keys.pop_back();
  ASSERT_EQ(run({"reg", "add", other, "/ve", "/d", "C:\\elsewhere\\so.velmora.bridge.json", "/f"}),
            0);

  // The uninstaller as "Installed apps" runs it silently: the program closed, everything
  // of the install gone, the settings and log kept.
  const fs::path stale = scratch / "uninstall.exe";
  fs::copy_file(install_dir() / "uninstall.exe", stale);
  ASSERT_EQ(run_setup(install_dir() / "uninstall.exe", {"/S"}, &out), 0) << out;
  // It goes on from a copy of itself, which removes the first.
  ASSERT_TRUE(velmora::testing::wait_until([&] { return !fs::exists(install_dir()); }, kStart));
  ASSERT_TRUE(
      velmora::testing::wait_until([&] { return !uninstall_value("DisplayName"); }, kStart));
  EXPECT_EQ(count(log_text(), "[INFO][tunedock_lib] stopping on WM_CLOSE"), 2u) << log_text();
  EXPECT_FALSE(fs::exists(shortcut()));
  EXPECT_FALSE(reg_query(kUninstallKey, std::nullopt));
  EXPECT_FALSE(reg_query(kRunKey, kRunValue));
  for (const auto& key : keys) EXPECT_FALSE(reg_query(key, std::nullopt)) << key;
  EXPECT_TRUE(reg_query(other, ""));
  EXPECT_FALSE(fs::exists(roaming() / "sidecar"));
  EXPECT_EQ(read_text(roaming() / "settings.json"), settings);
  EXPECT_TRUE(fs::exists(local() / "logs"));

  // Run again (a copy left elsewhere, run where it is): says there is nothing to remove
  // and changes nothing.
  ASSERT_EQ(run_setup(stale, {"/S", "_?=" + windows_path(scratch.path())}, &out), 2) << out;
  EXPECT_NE(out.find(std::string(kProductName) + " is not installed in " +
                     windows_path(scratch.path()) + ": there is nothing to remove."),
            std::string::npos)
      << out;
  EXPECT_EQ(read_text(roaming() / "settings.json"), settings);
}

TEST_F(WineSetupTest, TellsWhetherTheWebView2RuntimeIsInstalled) {
  const std::string missing =
      "Microsoft Edge WebView2 Runtime is not installed: the program's windows need it; get it "
      "from https://go.microsoft.com/fwlink/p/?LinkId=2124703";
  struct Case {
    const char* what;
    int key;  // in webview2_keys(), or -1 for none
    const char* pv;
    std::string said;
  };
  const Case cases[] = {
      {"no runtime", -1, "", missing},
      {"per machine", 0, "131.0.2903.70",
       "Microsoft Edge WebView2 Runtime 131.0.2903.70 is installed"},
      {"per machine, 32-bit view", 1, "120.0.1",
       "Microsoft Edge WebView2 Runtime 120.0.1 is installed"},
      {"per user", 2, "131.0.1", "Microsoft Edge WebView2 Runtime 131.0.1 is installed"},
      {"removed runtime (0.0.0.0), per machine", 0, "0.0.0.0", missing},
      {"removed runtime (0.0.0.0), per user", 2, "0.0.0.0", missing},
      {"empty version", 1, "", missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& key : webview2_keys()) run({"reg", "delete", key, "/f"});
    if (c.key >= 0) {
      ASSERT_EQ(run({"reg", "add", webview2_keys()[c.key], "/v", "pv", "/d", c.pv, "/f"}), 0);
    }
    std::string out;
    ASSERT_EQ(run_setup(setup_exe(), {"/S", "/NOSTART"}, &out), 0) << out;
    EXPECT_NE(out.find(c.said + "\r\n"), std::string::npos) << out;
  }
  // Not started when told not to.
  EXPECT_FALSE(fs::exists(roaming() / "settings.json"));
}

TEST_F(WineSetupTest, SaysWhatIsWrongAndLeavesTheMachineAsItWas) {
  // A folder that cannot be made, not even by root (the tests may run as root, whom
  // permissions do not stop).
  const std::string unwritable = "Z:\\proc\\velmora-setup-test";
  std::string out;
  EXPECT_EQ(run_setup(setup_exe(), {"/S", "/D=" + unwritable}, &out), 2);
  EXPECT_NE(out.find("Setup cannot write to " + unwritable +
                     ": choose a folder you can write to. Nothing was installed."),
            std::string::npos)
      << out;
  EXPECT_FALSE(reg_query(kUninstallKey, std::nullopt));
  EXPECT_FALSE(fs::exists(shortcut()));

  // Installed once, then once more elsewhere: refused, the first untouched.
  ASSERT_EQ(run_setup(setup_exe(), {"/S", "/NOSTART"}, &out), 0) << out;
  const auto elsewhere = windows_path(scratch / "elsewhere");
  EXPECT_EQ(run_setup(setup_exe(), {"/S", "/NOSTART", "/D=" + elsewhere}, &out), 2);
  EXPECT_NE(
      out.find(std::string(kProductName) + " is already installed in " + install_dir_windows() +
               ": remove it first to install it elsewhere. Nothing was changed."),
      std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(scratch / "elsewhere"));
  EXPECT_NE(uninstall_value("InstallLocation")->find(install_dir_windows()), std::string::npos);

  // A program that does not close when asked: ended by force, and the setup says so.
  Child refuser(setup.wine, {(setup.programs / "stop_refuser.exe").string()});
  ASSERT_TRUE(refuser.wait_out(
      [](const std::string& o) { return o.find("ready") != std::string::npos; }, kStart));
  ASSERT_EQ(run_setup(setup_exe(), {"/S", "/NOSTART"}, &out), 0) << out;
  EXPECT_NE(out.find(std::string(kProductName) +
                     " did not close within 10 seconds: ending it by force\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(refuser.wait(kStart), 1);
  EXPECT_TRUE(fs::exists(install_dir() / "tunedock.exe"));
}

}  // namespace
}  // namespace tunedock::testing::wine
