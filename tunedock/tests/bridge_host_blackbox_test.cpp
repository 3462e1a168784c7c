// Headless tunedock started twice on the same folders: it installs the bridge program
// beside its data, registers it for the browsers that need it without taking a working
// registration of another product away, and keeps the start-with-Windows entry in the
// current user's Run key only.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "blackbox_support.hpp"

namespace {

using namespace blackbox;
namespace fs = std::filesystem;
using velmora::testing::read_text;

const std::string kHost = "so.velmora.bridge";
const std::string kChrome =
    "HKCU\\Software\\Google\\Chrome\\NativeMessagingHosts\\so.velmora.bridge";
const std::string kEdge =
    "HKCU\\Software\\Microsoft\\Edge\\NativeMessagingHosts\\so.velmora.bridge";
const std::string kBrave =
    "HKCU\\Software\\BraveSoftware\\Brave-Browser\\NativeMessagingHosts\\so.velmora.bridge";
const std::string kComet =
    "HKCU\\Software\\Perplexity\\Comet\\NativeMessagingHosts\\so.velmora.bridge";
const std::string kChromium = "HKCU\\Software\\Chromium\\NativeMessagingHosts\\so.velmora.bridge";
const std::string kUserRun = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kMachineRun = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kProduct = "Velmora Media Controller";

json invoke(const std::string& cmd, json args = json::object()) {
  return json{
      {"id", cmd}, {"op", "invoke"}, {"window", "main"}, {"cmd", cmd}, {"args", std::move(args)}};
}

json registry_keys(tunedock::ctl::ControlClient& c) {
  return request(c, R"({"id":"reg","op":"desk","get":true})").answer["ok"]["registry"]["keys"];
}

// The registry calls the program made so far.
std::vector<json> registry_calls(tunedock::ctl::ControlClient& c) {
  const json state = request(c, R"({"id":"rec","op":"desk","get":true})").answer;
  std::vector<json> out;
  for (const auto& call : state["ok"]["record"]["calls"]) {
    const std::string name = call.value("call", "");
    if (name.rfind("registry_", 0) == 0) out.push_back(call);
  }
  return out;
}

// Another product's registrations: one working, the others broken in the ways a
// registration can be.
struct OtherProducts {
  fs::path root;
  fs::path working_manifest = root / "other" / "working.json";
  fs::path broken_manifest = root / "other" / "broken.json";

  explicit OtherProducts(const fs::path& dir) : root(dir) {
    fs::create_directories(root / "other");
    write_text(root / "other" / "otherhost", "#!/bin/sh\n");
    write_text(working_manifest,
               json{{"name", kHost}, {"path", (root / "other" / "otherhost").string()}}.dump());
    write_text(broken_manifest,
               json{{"name", kHost}, {"path", (root / "other" / "gone").string()}}.dump());
  }

  std::string scenario() const {
    json keys = {
        {kChrome, {{"", working_manifest.string()}}},
        {kEdge, {{"", broken_manifest.string()}}},
        {kBrave, {{"", {{"type", "dword"}, {"data", 1}}}}},
        {kChromium,
         {{"", {{"type", "expandString"}, {"text", "%LOCALAPPDATA%\\other\\host.json"}}}}},
    };
    return json{{"registry", {{"keys", keys}}}}.dump();
  }
};

TEST(BridgeHostBlackBox, InstallsTheBridgeAndRegistersItOnlyWhereNoWorkingRegistrationIs) {
  velmora::testing::TempDir others;
  OtherProducts other(others.path());
  Tunedock td(std::nullopt, other.scenario());
  const fs::path sidecar = td.config_dir() / "sidecar";
  const fs::path manifest = sidecar / "so.velmora.bridge.json";
  const fs::path program = sidecar / "tabferry";
  const std::string registered =
      "bridge host so.velmora.bridge: registered " + program.string() + " for 4 browser(s)";

  tunedock::ctl::ControlClient c;
  ASSERT_TRUE(td.connect(c));
  ASSERT_TRUE(td.child().wait_out([&](const std::string& s) {
    return s.find(registered) != std::string::npos;
  })) << td.child().out();

  // The working registration stays; the broken, mistyped and missing ones are ours now.
  const json keys = registry_keys(c);
  EXPECT_EQ(keys[kChrome], (json{{"", other.working_manifest.string()}}));
  for (const auto& k : {kEdge, kBrave, kComet, kChromium}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(keys[k], (json{{"", manifest.string()}}));
  }
  std::vector<std::string> written;
  for (const auto& call : registry_calls(c)) {
    EXPECT_EQ(call["call"], "registry_write") << call;
    written.push_back(call.value("key", ""));
  }
  EXPECT_EQ(written, (std::vector<std::string>{kEdge, kBrave, kComet, kChromium}));

  // The shipped program whole, and the two files exactly as the browsers and the bridge read them.
  EXPECT_EQ(read_text(program), read_text(TABFERRY_BIN));
  EXPECT_EQ(
      read_text(sidecar / "bridge-config.json"),
      "{\n  \"appWs\": \"ws://127.0.0.1:17342\",\n  \"manifestName\": \"so.velmora.bridge\"\n}");
  EXPECT_EQ(
      read_text(manifest),
      "{\n"
      "  \"allowed_origins\": [\n"
      "    \"chrome-extension://pcnkhgdmlafeobjijpgmcakdhnelfbog/\"\n"
      "  ],\n"
      "  \"description\": \"Velmora browser bridge (Glimra, Trelvo, Velmora Media Controller)\",\n"
      "  \"name\": \"so.velmora.bridge\",\n"
      "  \"path\": " +
          json(program.string()).dump() +
          ",\n"
          "  \"type\": \"stdio\"\n"
          "}");
  EXPECT_FALSE(fs::exists(sidecar / "tabferry.tmp"));

  // The next start renews its own registrations from the registry it kept, and puts back
  // an installed copy that no longer matches the shipped one.
  ASSERT_EQ(td.stop(), 0);
  write_text(program, "damaged");
  write_text(sidecar / "bridge-config.json", "{}");
  td.start();
  tunedock::ctl::ControlClient again;
  ASSERT_TRUE(td.connect(again));
  ASSERT_TRUE(td.child().wait_out([&](const std::string& s) {
    return s.find(registered) != std::string::npos;
  })) << td.child().out();
  EXPECT_EQ(registry_keys(again), keys);
  std::vector<std::string> rewritten;
  for (const auto& call : registry_calls(again)) rewritten.push_back(call.value("key", ""));
  EXPECT_EQ(rewritten, written);
  EXPECT_EQ(read_text(program), read_text(TABFERRY_BIN));
  // The browser starts the copy itself.
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(
      read_text(sidecar / "bridge-config.json"),
      "{\n  \"appWs\": \"ws://127.0.0.1:17342\",\n  \"manifestName\": \"so.velmora.bridge\"\n}");
}

TEST(BridgeHostBlackBox, WorkingRegistrationsOfAnotherProductEverywhereLeaveEverythingAlone) {
  velmora::testing::TempDir others;
  OtherProducts other(others.path());
  json keys = json::object();
  for (const auto& k : {kChrome, kEdge, kBrave, kComet, kChromium})
    keys[k] = json{{"", other.working_manifest.string()}};
  Tunedock td(std::nullopt, json{{"registry", {{"keys", keys}}}}.dump());
  tunedock::ctl::ControlClient c;
  ASSERT_TRUE(td.connect(c));
  // The pass has its own thread and nothing to say here: its end shows only in its
  // absence, so the program's end is the point after which nothing can come.
  EXPECT_EQ(registry_keys(c), keys);
  ASSERT_EQ(td.stop(), 0);
  EXPECT_EQ(td.child().out().find("bridge host"), std::string::npos) << td.child().out();
  EXPECT_FALSE(fs::exists(td.config_dir() / "sidecar"));
}

TEST(BridgeHostBlackBox, StartWithWindowsUsesTheCurrentUsersRunKeyOnly) {
  const std::string machine_entry = "\"C:\\Program Files\\Velmora\\tunedock.exe\"";
  const json machine_key = {{kProduct, machine_entry}};
  Tunedock td(std::nullopt, json{{"registry", {{"keys", {{kMachineRun, machine_key}}}}}}.dump());
  const std::string quoted_self = "\"" + fs::canonical(TUNEDOCK_BIN).string() + "\"";

  tunedock::ctl::ControlClient c;
  ASSERT_TRUE(td.connect(c));
  EXPECT_EQ(request_json(c, invoke("autostart_is_enabled")).answer["ok"], false);

  ASSERT_EQ(request_json(c, invoke("set_autostart_enabled", {{"on", true}})).answer,
            (json{{"id", "set_autostart_enabled"}, {"ok", nullptr}}));
  EXPECT_EQ(request_json(c, invoke("autostart_is_enabled")).answer["ok"], true);
  json keys = registry_keys(c);
  EXPECT_EQ(keys[kUserRun][kProduct], quoted_self);
  EXPECT_EQ(keys[kMachineRun], machine_key);
  for (const auto& call : registry_calls(c))
    EXPECT_NE(call.value("key", "").rfind("HKLM", 0), 0u) << call;
  EXPECT_TRUE(td.child().wait_out([&](const std::string& s) {
    return s.find("autostart: leaving the machine-wide Run entry") != std::string::npos &&
           s.find(machine_entry) != std::string::npos;
  })) << td.child().out();

  // Switching it on again changes nothing. (The bridge host's pass registers the bridge on
  // its own thread meanwhile, so only the Run keys are compared.)
  ASSERT_EQ(request_json(c, invoke("set_autostart_enabled", {{"on", true}})).answer["ok"], nullptr);
  json after = registry_keys(c);
  EXPECT_EQ(after[kUserRun], keys[kUserRun]);
  EXPECT_EQ(after[kMachineRun], keys[kMachineRun]);

  // An entry left by an older copy elsewhere is pointed at this one by the next start.
  keys[kUserRun][kProduct] = "\"C:\\Old\\tunedock.exe\"";
  ASSERT_EQ(request_json(
                c, json{{"id", "stale"}, {"op", "desk"}, {"set", {{"registry", {{"keys", keys}}}}}})
                .answer["ok"],
            true);
  ASSERT_EQ(td.stop(), 0);
  td.start();
  tunedock::ctl::ControlClient again;
  ASSERT_TRUE(td.connect(again));
  EXPECT_EQ(registry_keys(again)[kUserRun][kProduct], quoted_self);
  EXPECT_EQ(request_json(again, invoke("autostart_is_enabled")).answer["ok"], true);

  ASSERT_EQ(request_json(again, invoke("set_autostart_enabled", {{"on", false}})).answer["ok"],
            nullptr);
  EXPECT_EQ(request_json(again, invoke("autostart_is_enabled")).answer["ok"], false);
  keys = registry_keys(again);
  EXPECT_FALSE(keys[kUserRun].contains(kProduct)) << keys;
  EXPECT_EQ(keys[kMachineRun], machine_key);
  for (const auto& call : registry_calls(again))
    EXPECT_NE(call.value("key", "").rfind("HKLM", 0), 0u) << call;
}

}  // namespace
