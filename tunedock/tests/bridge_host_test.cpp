/*
 * Tests the bridge host at two levels. First the pure planning helpers (`needs_registration`,
 * `paths_for`, `registration_key` and the two JSON builders), fed by a tiny in-memory file system.
 * Then the whole `install_bridge_host` pass against a registry map and real files in a temporary
 * folder. The fixture's `env()` routes registry reads and writes to `registry` and refuses one
 * chosen key. It reports the executable as `bin/tunedock`, and the tests ship the bridge program
 * beside it as `bin/tabferry`. Checks cover the installed files, the registry contents and the
 * exact log lines.
 */
#include "bridge_host/bridge_host.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "velmora/json_write.hpp"
#include "velmora/log.hpp"
#include "velmora/testing.hpp"

namespace tunedock::bridge_host {
namespace {

namespace fs = std::filesystem;
using velmora::Error;
using velmora::Expected;
using velmora::testing::read_text;
using velmora::testing::TempDir;
using velmora::testing::write_text;

TEST(BridgeHostPlan, WhichRegistrationsAreTakenOver) {
  // Values that point at this manifest, even spelled with other separators, count as needing
  // registration, so the pass renews its own entries.
  const fs::path own = "/data/com.velmora.tunedock/sidecar/so.velmora.bridge.json";
  // A tiny file system: path -> content; programs only need to exist.
  const std::map<std::string, std::string> files = {
      {"/other/host.json", R"({"name":"so.velmora.bridge","path":"/other/bin/host"})"},
      {"/other/bin/host", "binary"},
      {"/other/relative.json", R"({"path":"bin/host"})"},
      {"/other/gone.json", R"({"path":"/other/bin/missing"})"},
      {"/other/no-path.json", R"({"name":"x"})"},
      {"/other/number-path.json", R"({"path":7})"},
      {"/other/array.json", R"(["path"])"},
      {"/other/broken.json", R"({"path":)"},
  };
  auto read_text_fn = [&](const fs::path& p) -> Expected<std::string> {
    auto it = files.find(p.string());
    if (it == files.end()) return Error{"No such file or directory (os error 2)"};
    return it->second;
  };
  // `lexically_normal` lets a program path built from the manifest's folder plus a relative path
  // match a map key.
  auto exists = [&](const fs::path& p) { return files.count(p.lexically_normal().string()) > 0; };

  using T = RegValue::Type;
  struct Case {
    const char* what;
    Expected<RegValue> value;
    bool needs;
  };
  // A value is left alone only when it decodes as a `String` or `ExpandString` naming a readable
  // JSON object whose string `"path"` names an existing program, and it is not our own manifest.
  // For example, `/other/relative.json` gives `bin/host`, which resolves to `/other/bin/host`;
  // that file exists, so the answer is false. An unexpanded `%APPDATA%` is looked up literally,
  // misses, and so needs registration.
  const Case cases[] = {
      {"no key or value", Error{"not found"}, true},
      {"a number", RegValue{T::Other, "", true}, true},
      {"text that does not decode", RegValue{T::String, "/other/host.json", false}, true},
      {"our own manifest", RegValue{T::String, own.string(), true}, true},
      {"our own manifest with other separators",
       RegValue{T::String, "\\data\\com.velmora.tunedock//sidecar\\so.velmora.bridge.json", true},
       true},
      {"another product's working registration", RegValue{T::String, "/other/host.json", true},
       false},
      {"the same as an expandable string", RegValue{T::ExpandString, "/other/host.json", true},
       false},
      {"unexpanded variable in it", RegValue{T::ExpandString, "%APPDATA%/host.json", true}, true},
      {"relative path from the manifest's folder",
       RegValue{T::String, "/other/relative.json", true}, false},
      {"program gone", RegValue{T::String, "/other/gone.json", true}, true},
      {"manifest gone", RegValue{T::String, "/other/missing.json", true}, true},
      {"no path key", RegValue{T::String, "/other/no-path.json", true}, true},
      {"path not a string", RegValue{T::String, "/other/number-path.json", true}, true},
      {"not an object", RegValue{T::String, "/other/array.json", true}, true},
      {"not JSON", RegValue{T::String, "/other/broken.json", true}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(needs_registration(c.value, own, read_text_fn, exists), c.needs) << c.what;
}

TEST(BridgeHostPlan, FilesAndKeys) {
  // Every file lives under `<data>/sidecar`.
  auto p = paths_for("/d");
  EXPECT_EQ(p.installed_program, "/d/sidecar/tabferry");
  EXPECT_EQ(p.temporary_copy, "/d/sidecar/tabferry.tmp");
  EXPECT_EQ(p.manifest_file, "/d/sidecar/so.velmora.bridge.json");
  // The key is relative to the user root, with no root prefix.
  EXPECT_EQ(registration_key(kBrowsers[2]),
            "Software\\BraveSoftware\\Brave-Browser\\NativeMessagingHosts\\so.velmora.bridge");
  EXPECT_EQ(
      velmora::json::pretty(bridge_config_json()),
      "{\n  \"appWs\": \"ws://127.0.0.1:17342\",\n  \"manifestName\": \"so.velmora.bridge\"\n}");
  // A Windows path with backslashes and a space comes out JSON-escaped in the manifest.
  EXPECT_EQ(velmora::json::pretty(host_manifest_json("C:\\Users\\a b\\sidecar\\tabferry.exe")),
            R"x({
  "allowed_origins": [
    "chrome-extension://pcnkhgdmlafeobjijpgmcakdhnelfbog/"
  ],
  "description": "Velmora browser bridge (Glimra, Trelvo, Velmora Media Controller)",
  "name": "so.velmora.bridge",
  "path": "C:\\Users\\a b\\sidecar\\tabferry.exe",
  "type": "stdio"
})x");
}

// The whole pass against a fake registry and real files in a temporary folder.
class BridgeHostPass : public ::testing::Test {
 public:
  // `FailuresStopThePassAndSaySo` also calls this between cases, after wiping `bin`, to ship the
  // program again.
  void SetUp() override {
    fs::create_directories(bin);
    write_text(bin / "tabferry", "bridge v1");
  }
  Environment env() {
    Environment e;
    // An absent key is a read error, which the plan treats like a missing registration.
    e.read_default = [this](const std::string& key) -> Expected<RegValue> {
      auto it = registry.find(key);
      if (it == registry.end())
        return Error{"The system cannot find the file specified. (os error 2)"};
      return it->second;
    };
    // Every accepted write overwrites the key with a decoded `String` value, as a browser would
    // read it.
    e.write_default = [this](const std::string& key, const std::string& text) -> velmora::Status {
      if (key == failing_key) return Error{"Access is denied. (os error 5)"};
      registry[key] = RegValue{RegValue::Type::String, text, true};
      return {};
    };
    e.current_exe = [this]() -> Expected<fs::path> { return bin / "tunedock"; };
    return e;
  }
  std::string log() const { return logged.text(); }
  // A foreign manifest whose `path` is `bin/tunedock`, which is then created, gives every browser
  // key a working registration of another product.
  void other_product_everywhere() {
    write_text(tmp / "other.json", "{\"path\":\"" + (bin / "tunedock").string() + "\"}");
    write_text(bin / "tunedock", "exe");
    for (const auto& b : kBrowsers)
      registry[registration_key(b)] =
          RegValue{RegValue::Type::String, (tmp / "other.json").string(), true};
  }

  TempDir tmp;
  fs::path bin = tmp / "bin";
  fs::path data = tmp / "data";
  // Computed once from `data`, so these paths stay right after tests delete and recreate the
  // folder.
  Paths paths = paths_for(data);
  std::map<std::string, RegValue> registry;
  std::string failing_key;
  velmora::testing::LogCapture logged;
};

TEST_F(BridgeHostPass, OtherProductsWorkingRegistrationsAreLeftAlone) {
  other_product_everywhere();
  auto before = registry.size();
  install_bridge_host(data, env());
  // When nothing needs registering, not even the sidecar folder is created.
  EXPECT_FALSE(fs::exists(paths.install_dir));
  EXPECT_EQ(registry.size(), before);
  EXPECT_EQ(log(), "");
}

TEST_F(BridgeHostPass, FirstRunInstallsWritesAndRegistersEveryBrowser) {
  install_bridge_host(data, env());
  EXPECT_EQ(read_text(paths.installed_program), "bridge v1");
  EXPECT_FALSE(fs::exists(paths.temporary_copy));
  EXPECT_EQ(read_text(paths.config_file), velmora::json::pretty(bridge_config_json()));
  EXPECT_EQ(read_text(paths.manifest_file),
            velmora::json::pretty(host_manifest_json(paths.installed_program)));
  for (const auto& b : kBrowsers)
    EXPECT_EQ(registry.at(registration_key(b)).text, paths.manifest_file.string());
  // An empty registry means every browser needs the bridge, hence all five in the count.
  EXPECT_EQ(log(), "info bridge host so.velmora.bridge: registered " +
                       paths.installed_program.string() + " for 5 browser(s)\n");

  // A later start renews everything; a newer shipped program replaces the copy.
  logged.clear();
  // The second pass installs again, so the changed shipped bytes replace the copy.
  write_text(bin / "tabferry", "bridge v2");
  install_bridge_host(data, env());
  EXPECT_EQ(read_text(paths.installed_program), "bridge v2");
  EXPECT_NE(log().find("for 5 browser(s)"), std::string::npos);
}

TEST_F(BridgeHostPass, TheInstalledProgramKeepsTheShippedOnesPermissions) {
  // An unusual mode, so a copy that took default permissions would not match.
  fs::permissions(bin / "tabferry", fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read);
  install_bridge_host(data, env());
  EXPECT_EQ(fs::status(paths.installed_program).permissions(),
            fs::status(bin / "tabferry").permissions());
}

// The end of a run asks the pass to stop; a copy under way is given up at once and
// nothing half-done is registered.
TEST_F(BridgeHostPass, AStopRequestGivesTheCopyUpAndRegistersNothing) {
  // Run both without and with an earlier installed copy, which must survive untouched.
  for (bool installed_before : {false, true}) {
    fs::remove_all(data);
    registry.clear();
    logged.clear();
    if (installed_before) {
      fs::create_directories(paths.install_dir);
      write_text(paths.installed_program, "bridge v0");
    }
    std::stop_source stop;
    Environment e = env();
    auto exe = e.current_exe;
    // Asked once the plan is made, just before the program is compared and copied.
    e.current_exe = [&stop, exe] {
      stop.request_stop();
      return exe();
    };
    install_bridge_host(data, e, stop.get_token());
    EXPECT_EQ(fs::exists(paths.installed_program), installed_before) << installed_before;
    if (installed_before) {
      EXPECT_EQ(read_text(paths.installed_program), "bridge v0");
    }
    EXPECT_FALSE(fs::exists(paths.temporary_copy)) << installed_before;
    EXPECT_TRUE(registry.empty()) << installed_before;
    EXPECT_EQ(log(),
              "info bridge host so.velmora.bridge: stopped before the sidecar was installed\n")
        << installed_before;
  }
}

TEST_F(BridgeHostPass, OnlyBrokenRegistrationsAreTakenOver) {
  other_product_everywhere();
  // Browser 1 now holds a non-string value and browser 4 has no value; browsers 0, 2 and 3 keep
  // working foreign registrations, giving a count of 2.
  registry[registration_key(kBrowsers[1])] = RegValue{RegValue::Type::Other, "", true};
  registry.erase(registration_key(kBrowsers[4]));
  install_bridge_host(data, env());
  EXPECT_EQ(registry.at(registration_key(kBrowsers[0])).text, (tmp / "other.json").string());
  EXPECT_EQ(registry.at(registration_key(kBrowsers[1])).text, paths.manifest_file.string());
  EXPECT_EQ(registry.at(registration_key(kBrowsers[4])).text, paths.manifest_file.string());
  EXPECT_NE(log().find("for 2 browser(s)"), std::string::npos);
}

TEST_F(BridgeHostPass, FailuresStopThePassAndSaySo) {
  struct Case {
    const char* what;
    std::function<void(BridgeHostPass&)> arrange;
    std::string warning;  // what follows "bridge host so.velmora.bridge: "
    bool registers_nothing;
  };
  // `registers_nothing` marks failures that happen before the first registry write.
  const Case cases[] = {
      {"no bridge program shipped", [](BridgeHostPass& t) { fs::remove(t.bin / "tabferry"); },
       "no sidecar bundled at ", true},
      {"shipped program cannot be read and none is installed",
       [](BridgeHostPass& t) {
         fs::remove(t.bin / "tabferry");
         // A folder in place of the shipped program makes reading it fail with "Is a directory".
         fs::create_directories(t.bin / "tabferry");
       },
       "installing the sidecar: Is a directory (os error 21)", true},
      {"sidecar path is a file",
       [](BridgeHostPass& t) {
         fs::create_directories(t.data);
         // A file at `data/sidecar` blocks creating the install folder.
         write_text(t.data / "sidecar", "in the way");
       },
       "Not a directory (os error 20)", true},
      {"config file cannot be written",
       [](BridgeHostPass& t) { fs::create_directories(t.paths.config_file); }, "writing ", true},
      {"third registration refused",
       [](BridgeHostPass& t) { t.failing_key = registration_key(kBrowsers[2]); },
       "registering " + registration_key(kBrowsers[2]) + ": Access is denied. (os error 5)", false},
  };
  // Each case starts from an empty registry, no refused key, an empty log and a freshly shipped
  // program.
  for (const auto& c : cases) {
    fs::remove_all(data);
    fs::remove_all(bin);
    registry.clear();
    failing_key.clear();
    logged.clear();
    SetUp();
    c.arrange(*this);
    install_bridge_host(data, env());
    EXPECT_NE(log().find("warning bridge host so.velmora.bridge: " + c.warning), std::string::npos)
        << c.what << "\n"
        << log();
    EXPECT_EQ(log().find("registered"), std::string::npos) << c.what;
    if (c.registers_nothing) {
      EXPECT_TRUE(registry.empty()) << c.what;
    } else {
      // Browsers 0 and 1 were registered before the refused third; the pass stops there, so 3 and
      // 4 stay unwritten.
      EXPECT_EQ(registry.size(), 2u) << c.what;
    }
  }
}

}  // namespace
}  // namespace tunedock::bridge_host
