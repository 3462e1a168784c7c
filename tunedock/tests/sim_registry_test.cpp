// The simulated registry against the registry facility's contract, and its file.

#include <gtest/gtest.h>

#include "platform/sim/sim_platform.hpp"
#include "velmora/testing.hpp"

namespace tunedock::platform::sim {
namespace {

using velmora::testing::read_text;
using velmora::testing::TempDir;
using velmora::testing::write_text;

// Short names for the two roots used throughout.
constexpr auto HKCU = RegistryRoot::CurrentUser;
constexpr auto HKLM = RegistryRoot::LocalMachine;
// A Run key path, with each backslash doubled in the C string.
const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Keys are named by root prefix and path. A value is either a plain string or an object holding a
// type and one of text, data or valid. HKLM\Software\Vendor exists with no values. "failing" maps
// a key to the error that every call on that key, or below it, returns.
const char* kKeys = R"({"registry":{"keys":{
  "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run":{
    "Player":"\"C:\\Player.exe\"",
    "Expand":{"type":"expandString","text":"%APPDATA%\\x"},
    "Number":{"type":"dword","data":1},
    "Garbled":{"type":"string","valid":false}},
  "HKLM\\Software\\Vendor":{}
},
"failing":{"HKCU\\Software\\Locked":{"code":5,"message":"Access is denied."}}}})";

struct RegistryFixture : ::testing::Test {
  SimPlatform p;
  // Bound after p, which owns the registry.
  Registry& reg = p.registry();
  void SetUp() override { ASSERT_TRUE(p.desk().set(Json::parse(kKeys))); }
};

// Traced from kKeys: a dword reads as type Other, with empty text and valid_text false. A string
// marked valid false keeps type String but has no valid text.
TEST_F(RegistryFixture, ReadsValuesByTypeWithoutRegardToCase) {
  struct Case {
    RegistryRoot root;
    const char* key;
    const char* name;
    std::optional<RegistryText> want;  // nullopt: the "not found" error
  } cases[] = {
      {HKCU, kRun, "Player", RegistryText{RegistryText::Type::String, "\"C:\\Player.exe\"", true}},
      {HKCU, "software\\microsoft\\windows\\currentversion\\RUN", "player",
       RegistryText{RegistryText::Type::String, "\"C:\\Player.exe\"", true}},
      {HKCU, kRun, "Expand", RegistryText{RegistryText::Type::ExpandString, "%APPDATA%\\x", true}},
      {HKCU, kRun, "Number", RegistryText{RegistryText::Type::Other, "", false}},
      {HKCU, kRun, "Garbled", RegistryText{RegistryText::Type::String, "", false}},
      {HKCU, kRun, "Missing", std::nullopt},
      {HKLM, kRun, "Player", std::nullopt},  // the other root
      {HKCU, "Software\\Nowhere", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.name);
    // read_value returns the value or an error string.
    auto got = reg.read_value(c.root, c.key, c.name);
    if (!c.want) {
      ASSERT_FALSE(got);
      // A missing value, a missing key and the wrong root all give the same not-found text with os
      // error 2.
      EXPECT_EQ(got.error(), "The system cannot find the file specified. (os error 2)");
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->type, c.want->type);
    EXPECT_EQ(got->text, c.want->text);
    EXPECT_EQ(got->valid_text, c.want->valid_text);
  }
  // An existing key with no values opens; a key not listed does not.
  EXPECT_TRUE(reg.open_read_write(HKLM, "Software\\Vendor"));
  EXPECT_FALSE(reg.open_read_write(HKLM, "Software\\Other"));
}

TEST_F(RegistryFixture, WritesCreateKeysOnTheWayAndAreRecorded) {
  // A deep key none of whose parents are listed.
  const char* key = "Software\\Google\\Chrome\\NativeMessagingHosts\\com.velmora.bridge";
  // An empty value name is stored and read back like any other name. The write creates every
  // missing key along the path.
  ASSERT_TRUE(reg.write_string(HKCU, key, "", "C:\\data\\manifest.json"));
  // The intermediate key now exists.
  EXPECT_TRUE(reg.open_read_write(HKCU, "Software\\Google\\Chrome"));
  EXPECT_EQ(reg.read_value(HKCU, key, "")->text, "C:\\data\\manifest.json");
  // A second write replaces the value, whatever the case of its name.
  ASSERT_TRUE(reg.write_string(HKCU, kRun, "PLAYER", "new"));
  EXPECT_EQ(reg.read_value(HKCU, kRun, "Player")->text, "new");
  // The delete also matches the value name without regard to case.
  ASSERT_TRUE(reg.delete_value(HKCU, kRun, "player"));
  EXPECT_FALSE(reg.read_value(HKCU, kRun, "Player"));
  // Removing what is not there succeeds and changes nothing.
  EXPECT_TRUE(reg.delete_value(HKCU, kRun, "player"));
  EXPECT_TRUE(reg.delete_value(HKCU, "Software\\Nowhere", "x"));

  // Three calls recorded: two writes and the first delete. Reads, opens and deletes that found
  // nothing are not recorded.
  const Json calls = p.desk().get()["record"]["calls"];
  ASSERT_EQ(calls.size(), 3u);
  // The recorded key carries its root prefix and the full path.
  EXPECT_EQ(calls[0], Json::parse(R"({"observe":"call","call":"registry_write",
      "key":"HKCU\\Software\\Google\\Chrome\\NativeMessagingHosts\\com.velmora.bridge",
      "name":"","text":"C:\\data\\manifest.json"})"));
  EXPECT_EQ(calls[2]["call"], "registry_delete");
}

TEST_F(RegistryFixture, AFailingKeyFailsEveryCallOnItAndBelow) {
  const std::string err = "Access is denied. (os error 5)";
  // Errors from a failing key read as the message plus the os error code.
  EXPECT_EQ(reg.open_read_write(HKCU, "Software\\Locked").error(), err);
  // The lower-case "locked" still fails, because failing keys cover their descendants and match
  // without case.
  EXPECT_EQ(reg.read_value(HKCU, "Software\\locked\\Inner", "x").error(), err);
  // A write below the failing key fails instead of creating Inner.
  EXPECT_EQ(reg.write_string(HKCU, "Software\\Locked\\Inner", "x", "y").error(), err);
  EXPECT_EQ(reg.delete_value(HKCU, "Software\\Locked", "x").error(), err);
  // A sibling whose name only begins the same is not below it.
  EXPECT_TRUE(reg.write_string(HKCU, "Software\\LockedNot", "x", "y"));
  EXPECT_FALSE(reg.open_read_write(HKCU, "Software\\Locked\\Inner").ok());
}

// An empty path, a leading or trailing separator, and an empty segment between doubled separators
// are each refused with os error 87.
TEST_F(RegistryFixture, MalformedKeyPathsAreRefused) {
  for (const char* key : {"", "\\Software", "Software\\", "Software\\\\Run"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(reg.write_string(HKCU, key, "x", "y").error(),
              "The parameter is incorrect. (os error 87)");
  }
}

TEST(SimRegistryFile, ValuesSurviveARestartAndABrokenFileIsLeftAlone) {
  TempDir dir;
  {
    SimPlatform p;
    // From here on, the registry is kept in a file in dir, so the write below lands there.
    ASSERT_TRUE(p.registry().persist_in(dir.path()));
    ASSERT_TRUE(p.registry().write_string(HKCU, kRun, "Velmora Media Controller", "\"C:\\t.exe\""));
  }
  {
    SimPlatform p;
    // The file, when there is one, wins over what the scenario had.
    ASSERT_TRUE(p.desk().set(Json::parse(kKeys)));
    // The second platform loads the file written by the first, replacing the keys the scenario
    // just set.
    ASSERT_TRUE(p.registry().persist_in(dir.path()));
    EXPECT_EQ(p.registry().read_value(HKCU, kRun, "Velmora Media Controller")->text,
              "\"C:\\t.exe\"");
    // The scenario's Player value is gone, because the file replaced the scenario's keys.
    EXPECT_FALSE(p.registry().read_value(HKCU, kRun, "Player"));
    // The written key and its ancestors make five levels; none of kKeys' own keys, such as the
    // HKLM one, remain.
    EXPECT_EQ(p.desk().get()["registry"]["keys"].size(), 5u);  // Run and its parents
  }

  const auto file = dir.path() / kRegistryFileName;
  // Three broken contents: text that doesn't parse, a key with an unknown root prefix, and a top
  // level that isn't an object.
  for (const char* broken : {"{not json", R"({"keys":{"HKXX\\a":{}}})", R"([])"}) {
    SCOPED_TRACE(broken);
    write_text(file, broken);
    SimPlatform p;
    ASSERT_TRUE(p.desk().set(Json::parse(kKeys)));
    // A broken file makes persist_in fail.
    EXPECT_FALSE(p.registry().persist_in(dir.path()));
    // The scenario's keys stay, in memory only; the file keeps what the user had.
    ASSERT_TRUE(p.registry().write_string(HKCU, kRun, "x", "y"));
    // The write went to memory only; the broken file still holds exactly what was there.
    EXPECT_EQ(read_text(file), broken);
  }
}

TEST(SimRegistryFile, AChangeThatCannotBeKeptFailsAndChangesNothing) {
  TempDir dir;
  SimPlatform p;
  ASSERT_TRUE(p.desk().set(Json::parse(kKeys)));
  ASSERT_TRUE(p.registry().persist_in(dir.path()));
  const auto file = dir.path() / kRegistryFileName;
  std::filesystem::remove(file);
  // A directory where the file should be means no save can succeed.
  std::filesystem::create_directory(file);  // nothing can be written there now
  // The failed save also undoes the change in memory: the value is not readable afterwards.
  EXPECT_FALSE(p.registry().write_string(HKCU, kRun, "New", "x"));
  EXPECT_FALSE(p.registry().read_value(HKCU, kRun, "New"));
  // The failed delete leaves Player in place.
  EXPECT_FALSE(p.registry().delete_value(HKCU, kRun, "Player"));
  EXPECT_TRUE(p.registry().read_value(HKCU, kRun, "Player"));
  // Changes that could not be kept are not recorded.
  EXPECT_TRUE(p.desk().get()["record"]["calls"].empty());
}

// As the system's registry, which needs no folder of ours, the keys then live in memory.
TEST(SimRegistryFile, AFolderThatCannotBeWrittenKeepsTheKeysInMemoryAndSaysSo) {
  // Collects log output so the warning can be checked.
  velmora::testing::LogCapture logged;
  TempDir dir;
  // A regular file named "plain", used below as the folder, so nothing can be created inside it.
  write_text(dir.path() / "plain", "x");
  SimPlatform p;
  ASSERT_TRUE(p.desk().set(Json::parse(kKeys)));
  // Unlike a broken file, an unwritable folder still counts as success. The registry logs a
  // warning naming the file path and keeps its keys in memory.
  EXPECT_TRUE(p.registry().persist_in(dir.path() / "plain"));
  EXPECT_NE(logged.text().find("warning simulated desktop: registry kept in memory only: cannot "
                               "write " +
                               (dir.path() / "plain" / kRegistryFileName).string()),
            std::string::npos)
      << logged.text();
  // Writes keep working, in memory.
  ASSERT_TRUE(p.registry().write_string(HKCU, kRun, "New", "x"));
  EXPECT_EQ(p.registry().read_value(HKCU, kRun, "New")->text, "x");
  // The file at that path keeps its contents.
  EXPECT_EQ(read_text(dir.path() / "plain"), "x");
}

TEST(SimRegistrySection, RefusesBadKeysAndRoundTripsGoodOnes) {
  // Each pair is a bad registry section and a fragment of its error. Duplicate keys and value
  // names are caught regardless of case, a dword holds only data, and a string holds only text.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"keys":{"Software\\Run":{}}})", "is not a key path"},
      {R"({"keys":{"HKCU\\A":{},"hkcu\\a":{}}})", "`hkcu\\a` is listed twice"},
      {R"({"keys":{"HKCU\\A":{"x":"1","X":"2"}}})", "value `X` is listed twice"},
      {R"({"keys":{"HKCU\\A":{"x":5}}})", "a value is a string or an object"},
      {R"({"keys":{"HKCU\\A":{"x":{"type":"dword","text":"5"}}}})", "holds `data` only"},
      {R"({"keys":{"HKCU\\A":{"x":{"type":"string","data":5}}}})", "holds `text`, not `data`"},
      {R"({"failing":{"HKCU\\A":{"message":"x"}}})", "`code` must be"},
      {R"({"values":{}})", "unknown field `values`"},
  };
  SimPlatform p;
  for (const auto& [text, part] : bad) {
    SCOPED_TRACE(text);
    // Each case sets only the registry section; the set must be refused.
    auto st = p.desk().set(Json{{"registry", Json::parse(text)}});
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(part), std::string::npos) << st.error();
  }
  // Round trip: what get() reports after kKeys is accepted by set() and reads back unchanged.
  ASSERT_TRUE(p.desk().set(Json::parse(kKeys)));
  const Json got = p.desk().get()["registry"];
  ASSERT_TRUE(p.desk().set(Json{{"registry", got}}));
  EXPECT_EQ(p.desk().get()["registry"], got);
}

}  // namespace
}  // namespace tunedock::platform::sim
