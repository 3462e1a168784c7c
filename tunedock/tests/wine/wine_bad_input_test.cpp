// tunedock.exe under Wine meeting what it does not expect in the user's folders and
// registry: each is logged or set right, nothing of the user's is lost, and the program
// starts all the same.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tunedock_wine.hpp"
#include "velmora/text.hpp"

namespace tunedock::testing::wine {
namespace {

namespace fs = std::filesystem;
using velmora::testing::read_text;
using velmora::testing::write_text;

// A key's default value, as .reg text.
std::u16string reg_default(const std::string& key, const std::u16string& data) {
  return velmora::utf8_to_utf16("[HKEY_CURRENT_USER" + key.substr(4) + "]\r\n@=") + data +
         u"\r\n\r\n";
}

class WineBadInputTest : public WineTunedockTest {
 protected:
  // Starts, waits for the start-up and the bridge host's pass, and stops it again.
  std::string start_and_stop(const std::map<std::string, std::string>& env = {}) {
    auto& app = start({}, env);
    wait_started(app);
    EXPECT_TRUE(wait_log("bridge host so.velmora.bridge: ")) << log_text();
    EXPECT_EQ(taskkill(), 0);
    EXPECT_EQ(app.wait(kStart), 0);
    return log_text();
  }
};

TEST_F(WineBadInputTest, ASettingsFileThatIsAFolderIsLoggedAndKept) {
  fs::create_directories(roaming() / "settings.json" / "inside");
  write_text(roaming() / "settings.json" / "inside" / "note.txt", "mine");
  const auto log = start_and_stop();
  EXPECT_NE(log.find("[WARN][tunedock_lib::settings] ignoring unreadable " + roaming_windows() +
                     "\\settings.json: "),
            std::string::npos)
      << log;
  // Not a first run: the folder is the user's, and nothing replaced it.
  EXPECT_EQ(log.find("(first run)"), std::string::npos) << log;
  EXPECT_EQ(read_text(roaming() / "settings.json" / "inside" / "note.txt"), "mine");
}

TEST_F(WineBadInputTest, ADataFolderThatCannotBeMadeIsLoggedAndTheFileInItsPlaceKept) {
  fs::create_directories(roaming().parent_path());
  write_text(roaming(), "not a folder");
  const auto log = start_and_stop();
  EXPECT_NE(log.find("[WARN][tunedock_lib::bridge_host::imp] bridge host so.velmora.bridge: "),
            std::string::npos)
      << log;
  EXPECT_EQ(read_text(roaming()), "not a folder");
  // No browser was registered for a program that could not be installed.
  for (const auto& key : bridge_keys()) EXPECT_FALSE(reg_query(key, "")) << key;
}

TEST_F(WineBadInputTest, RegistryValuesOfTheWrongTypeOrTooLongOrNotTextAreSetRight) {
  const auto keys = bridge_keys();
  // A path far longer than any a manifest can have, and UTF-16 that is not text.
  const std::u16string too_long = u"C:\\" + std::u16string(40000, u'a') + u".json";
  const std::u16string not_text = std::u16string(u"C:\\x") + char16_t(0xD800) + u".json";
  reg_import(reg_default(keys[0], u"dword:00000001") + reg_default(keys[1], reg_quoted(too_long)) +
             reg_default(keys[2], reg_quoted(not_text)) +
             // Another type under the Run value's name: an entry all the same, so it is
             // refreshed like any other.
             u"[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n\"" +
             velmora::utf8_to_utf16(kRunValue) + u"\"=hex:01,02,03\r\n\r\n");
  // They are in the registry as written.
  const auto long_value = reg_query(keys[1], "");
  ASSERT_TRUE(long_value);
  EXPECT_NE(long_value->find(std::string(40000, 'a')), std::string::npos);
  EXPECT_NE(reg_query(keys[0], "")->find("REG_DWORD"), std::string::npos);
  const auto log = start_and_stop();
  EXPECT_NE(log.find("for 5 browser(s)"), std::string::npos) << log;
  for (const auto& key : keys) expect_registered(key);
  expect_run_value_quoted();
  EXPECT_EQ(log.find("autostart"), std::string::npos) << log;
}

TEST_F(WineBadInputTest, AnotherProductsRegistrationAtAPathBeyondAsciiIsLeftAlone) {
  // Read through UTF-8 and back: a path taken as bytes of the ANSI code page would not be
  // found, and the other product's working registration would be replaced.
  const auto folder = user_dir() /
                      "Gr\xc3\xbc\xc3\x9f"
                      "e \xe6\x9d\xb1\xe4\xba\xac";
  fs::create_directories(folder);
  write_text(folder / "host \xc3\xbc.exe", "a program");
  const std::string folder_windows = "C:\\users\\" + user_dir().filename().string() +
                                     "\\Gr\xc3\xbc\xc3\x9f"
                                     "e \xe6\x9d\xb1\xe4\xba\xac";
  write_text(folder / "host.json", nlohmann::json{{"name", "so.velmora.bridge"},
                                                  {"path", folder_windows + "\\host \xc3\xbc.exe"},
                                                  {"type", "stdio"}}
                                       .dump());
  const auto comet = bridge_keys()[3];
  reg_import(
      reg_default(comet, reg_quoted(velmora::utf8_to_utf16(folder_windows + "\\host.json"))));

  // Wine takes Unix file names in the locale's character set: UTF-8, as the test wrote them.
  const auto log = start_and_stop({{"LC_ALL", "C.UTF-8"}});
  EXPECT_NE(log.find("for 4 browser(s)"), std::string::npos) << log;
  const auto value = reg_query(comet, "");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->find("so.velmora.bridge.json"), std::string::npos) << *value;
  EXPECT_EQ(read_text(folder / "host \xc3\xbc.exe"), "a program");
}

}  // namespace
}  // namespace tunedock::testing::wine
