// The simulated desktop's framework: sections, scenarios, failure switches and the record.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sim/sim_platform.hpp"
#include "velmora/testing.hpp"

namespace tunedock::platform::sim {
namespace {

using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::write_text;

// One refusal case: `name` labels the trace, `sections` is the JSON handed to set(), and
// `error_part` must appear in the error.
struct BadInput {
  const char* name;
  const char* sections;
  const char* error_part;
};

// Each of these is refused whole: the valid "keyboard" part beside the bad one must not
// take effect either.
const BadInput kBadSections[] = {
    {"unknown section", R"({"keyboard":{"held":[17]},"mediaPlayers":[]})",
     "unknown section `mediaPlayers`"},
    {"held not a list", R"({"keyboard":{"held":17}})", "`held` must be an array"},
    {"key code out of range", R"({"keyboard":{"held":[17,300]}})", "300 is not a key code"},
    {"unknown keyboard field", R"({"keyboard":{"held":[17],"down":[]}})", "unknown field `down`"},
    {"unknown call", R"({"keyboard":{"held":[17]},"failures":{"explode":{"code":5}}})",
     "unknown call `explode`"},
    {"code missing", R"({"failures":{"install_hook":{"message":"x"}}})", "`code` must be"},
    {"code too wide", R"({"failures":{"install_hook":{"code":4294967296}}})", "`code` must be"},
    {"code not hex", R"({"failures":{"install_hook":{"code":"0xZZ"}}})", "`code` must be"},
    {"hang false", R"({"failures":{"send_input":{"hang":false}}})", "`hang` must be true"},
    {"hang with code", R"({"failures":{"send_input":{"hang":true,"code":5}}})",
     "`hang` stands alone"},
    {"zero times", R"({"failures":{"send_input":{"code":5,"times":0}}})", "`times` must be"},
    // A media-session call answers on a thread of its own: raising there would end the
    // whole program, not the caller.
    {"raise on a call that cannot", R"({"failures":{"media_play":{"raise":true}}})",
     "cannot be switched to raise"},
    {"raise with times", R"({"failures":{"window_app_id":{"raise":true,"times":1}}})",
     "`raise` stands alone"},
    {"not an object", R"([])", "must be a JSON object"},
};

TEST(SimDesktop, RefusesBadSectionsWholeAndNamesTheFault) {
  for (const auto& c : kBadSections) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh platform with the demo loaded, so there is non-empty state a partial
    // apply would visibly change.
    SimPlatform p;
    ASSERT_TRUE(p.desk().load_demo());
    const Json before = p.desk().get();
    auto st = p.desk().set(Json::parse(c.sections));
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(c.error_part), std::string::npos) << st.error();
    // Comparing the whole get() output proves that no section, valid or not, took effect.
    EXPECT_EQ(p.desk().get(), before);
  }
}

TEST(SimDesktop, SetReplacesOnlyTheNamedSectionsAndGetShowsThem) {
  SimPlatform p;
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"keyboard":{"held":[16]}})")));
  // The second set() names only `failures`, so the keyboard section from the first call must
  // survive it.
  ASSERT_TRUE(p.desk().set(Json::parse(
      R"({"failures":{"install_hook":{"code":"0x80070005","message":"Access is denied.","times":2}}})")));
  const Json got = p.desk().get();
  EXPECT_EQ(got["keyboard"], Json::parse(R"({"held":[16]})"));
  EXPECT_EQ(
      got["failures"],
      Json::parse(
          R"({"install_hook":{"code":"0x80070005","message":"Access is denied.","times":2}})"));
  // Setting sections adds nothing to the passed-key record.
  EXPECT_TRUE(got["record"]["passed"].empty());
  // `held` 16 in the section shows up as key 0x10 (16) being down.
  EXPECT_TRUE(p.keyboard().is_key_down(0x10));
}

TEST(SimDesktop, ScenarioFileComesFromTheEnvironment) {
  TempDir dir;
  struct Case {
    const char* text;
    bool ok;
    const char* error_part;
  } cases[] = {
      {"{}", true, ""},
      {R"({"keyboard":{"held":[17]}})", true, ""},
      {R"({"keyboard":)", false, "is not JSON"},
      {R"({"windows":[]})", false, "unknown section `windows`"},
      {"[1]", false, "must be a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The same file path is rewritten for each case before the platform is opened.
    write_text(dir / "scenario.json", c.text);
    // ScopedEnv restores the variable when each iteration ends, so cases do not leak into each
    // other or the tests after them.
    ScopedEnv env(kScenarioEnv, (dir / "scenario.json").string());
    auto p = open_sim_platform();
    ASSERT_EQ(p.ok(), c.ok) << (p.ok() ? "" : p.error());
    if (!c.ok) {
      EXPECT_NE(p.error().find(c.error_part), std::string::npos) << p.error();
    }
  }
  // A path to a file that does not exist must fail with a read error, not load the demo.
  ScopedEnv env(kScenarioEnv, (dir / "missing.json").string());
  auto missing = open_sim_platform();
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cannot read the scenario"), std::string::npos);
}

TEST(SimDesktop, DemoDesktopLoadsWithoutTheVariable) {
  // With the variable unset, open_sim_platform falls back to the demo desktop, which includes a
  // keyboard section.
  ScopedEnv env(kScenarioEnv, std::nullopt);
  auto p = open_sim_platform();
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_TRUE((*p)->desk().get().contains("keyboard"));
}

TEST(SimDesktop, FailureSwitchFailsTheGivenNumberOfCallsThenClears) {
  SimPlatform p;
  ASSERT_TRUE(p.desk().set(Json::parse(
      R"({"failures":{"install_hook":{"code":"0x80070005","message":"Access is denied.","times":2}}})")));
  // With `times` 2, exactly two calls receive the switched error. The third passes, and the switch
  // no longer appears to apply.
  for (int i = 0; i < 2; ++i) {
    auto e = p.desk().enter_call("install_hook");
    ASSERT_TRUE(e);
    // The error text is the message followed by the code in parentheses.
    EXPECT_EQ(e->text(), "Access is denied. (0x80070005)");
  }
  EXPECT_FALSE(p.desk().enter_call("install_hook"));
  EXPECT_FALSE(p.desk().enter_call("send_input")) << "other calls are untouched";
}

TEST(SimDesktop, HangHoldsTheCallUntilClearedOrShutDown) {
  SimPlatform p;
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"failures":{"send_input":{"hang":true}}})")));
  // Atomic because it is written on thread `a` and read on the test thread.
  std::atomic<int> returned{0};
  std::thread a([&] {
    EXPECT_FALSE(p.desk().enter_call("send_input"));
    ++returned;
  });
  // hung_calls counts callers currently blocked inside enter_call, so this waits until `a` is
  // really held.
  ASSERT_TRUE(velmora::testing::wait_until([&] { return p.desk().hung_calls() == 1; }));
  EXPECT_EQ(returned, 0);
  // Clearing the failures releases the hung call, and it returns no error.
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"failures":{}})")));
  a.join();
  EXPECT_EQ(returned, 1);

  ASSERT_TRUE(p.desk().set(Json::parse(R"({"failures":{"send_input":{"hang":true}}})")));
  // Shutdown also releases a hung call, but this time enter_call returns an error value.
  std::thread b([&] { EXPECT_TRUE(p.desk().enter_call("send_input")) << "cancelled at shutdown"; });
  ASSERT_TRUE(velmora::testing::wait_until([&] { return p.desk().hung_calls() == 1; }));
  p.shutdown();
  b.join();
}

TEST(SimDesktop, RecordsCallsAndTellsObservers) {
  SimPlatform p;
  std::vector<Json> seen;
  // Each recorded entry is sent to observers as one JSON line, with the call's fields merged after
  // `observe` and `call`.
  auto id = p.desk().observe([&](const Json& line) { seen.push_back(line); });
  p.desk().record_call("set_volume", Json{{"target", "player.exe"}, {"volume", 0.5}});
  p.desk().record_passed(0xB0, true, false);
  p.desk().unobserve(id);
  // After unobserve, this entry reaches no observer but is still stored, which is why `passed`
  // holds two entries below.
  p.desk().record_passed(0xB0, false, false);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].dump(),
            R"({"observe":"call","call":"set_volume","target":"player.exe","volume":0.5})");
  // The key code 0xB0 appears in decimal, 176, in the dumped line.
  EXPECT_EQ(seen[1].dump(), R"({"observe":"passed","vk":176,"down":true,"marker":false})");
  EXPECT_EQ(p.desk().get()["record"]["passed"].size(), 2u);
  EXPECT_EQ(p.desk().get()["record"]["calls"].size(), 1u);
}

}  // namespace
}  // namespace tunedock::platform::sim
