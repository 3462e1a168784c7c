// Headless tunedock on a simulated desktop, driven through its control channel as a
// test or a person would: keys pressed, lines observed, bad input refused.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "blackbox_support.hpp"

namespace {

using namespace blackbox;

// One key sequence and what must come of it. settings, when set, is given to the program at start.
// keys are key code and down pairs, sent in order. passed lists, in order, the key events the
// program is expected to hand back to the system.
struct PressCase {
  const char* name;
  std::optional<std::string> settings;
  std::vector<std::pair<int, bool>> keys;
  std::vector<json> passed;
};

TEST(ControlBlackBox, NextReachesTheSystemOnlyWhenTheHookLetsItThrough) {
  const PressCase cases[] = {
      // Taken over; on a desktop without media the engine hands the tap back to the system
      // as one press carrying the program's marker.
      {"Next alone is taken over",
       std::nullopt,
       {{NEXT, true}, {NEXT, true}, {NEXT, false}},
       {passed(NEXT, true, true), passed(NEXT, false, true)}},
      {"Next with Ctrl held passes whole",
       std::nullopt,
       {{CTRL, true}, {NEXT, true}, {NEXT, false}, {CTRL, false}},
       {passed(CTRL, true), passed(NEXT, true), passed(NEXT, false), passed(CTRL, false)}},
      {"Next with the hook's flags off passes",
       R"({"enabled":false,"volumeKeys":"playingApp"})",
       {{NEXT, true}, {NEXT, false}},
       {passed(NEXT, true), passed(NEXT, false)}},
  };
  // Each case starts its own program, so one case's settings and passed keys cannot leak into the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tunedock td(c.settings);
    tunedock::ctl::ControlClient client;
    ASSERT_TRUE(td.connect(client));
    std::vector<json> seen;
    // Request ids count from 1 within a case, and each answer must echo its own id.
    int id = 0;
    for (auto [vk, down] : c.keys) {
      Exchange ex = request(client, key(++id, vk, down));
      EXPECT_EQ(ex.answer["id"], id);
      seen.insert(seen.end(), ex.observed.begin(), ex.observed.end());
    }
    // Keys passed on by the engine arrive after the key-up's answer.
    backlog(client).clear();  // already in `seen`
    // Counts the passed lines collected so far; other observed lines are not counted.
    auto passed_count = [&] {
      return std::count_if(seen.begin(), seen.end(),
                           [](const json& j) { return j.value("observe", "") == "passed"; });
    };
    // Waits for more passed lines until the expected number has arrived. wait_line returns false
    // when none comes in time, which ends the loop so the comparison below shows what is missing.
    while (static_cast<std::size_t>(passed_count()) < c.passed.size() &&
           wait_line(
               client, [](const json& j) { return j.value("observe", "") == "passed"; }, &seen)) {
    }
    // The record agrees with what was observed.
    Exchange state = request(client, R"({"id":"s","op":"desk","get":true})");
    seen.insert(seen.end(), state.observed.begin(), state.observed.end());
    // Only passed events are compared; any other observed lines are dropped.
    std::erase_if(seen, [](const json& j) { return j.value("observe", "") != "passed"; });
    EXPECT_EQ(seen, c.passed);
    // The program's own record of passed keys must hold the same events in the same order.
    EXPECT_EQ(state.answer["ok"]["record"]["passed"], json(c.passed));

    // SIGTERM must end the program with exit code 0 within kWait.
    td.child().signal(SIGTERM);
    EXPECT_EQ(td.child().wait(kWait), 0);
  }
}

TEST(ControlBlackBox, BadRequestsGetAnErrorAndChangeNothing) {
  Tunedock td;
  tunedock::ctl::ControlClient c;
  ASSERT_TRUE(td.connect(c));
  ASSERT_TRUE(td.bridge_host_settled());
  // Holds a key first so the desk state differs from its default, which makes a reset by a bad
  // request visible in the final comparison.
  ASSERT_TRUE(
      request(c, R"({"id":0,"op":"desk","set":{"keyboard":{"held":[16]}}})").answer.contains("ok"));
  const json before = request(c, R"({"id":1,"op":"desk","get":true})").answer["ok"];

  // id is what the error answer must echo. It is null when the line gives no usable id: not JSON,
  // not an object, or no `id` field.
  struct Bad {
    const char* line;
    json id;
    const char* error_part;
  } bad[] = {
      {"this is not json", nullptr, "malformed line"},
      {R"([1,2])", nullptr, "a request is a JSON object"},
      {R"({"op":"key","vk":176,"down":true})", nullptr, "`id` must be"},
      {R"({"id":2})", 2, "`op` must be a string"},
      {R"({"id":3,"op":"teleport"})", 3, "unknown op `teleport`"},
      {R"({"id":4,"op":"key","vk":0,"down":true})", 4, "`vk` must be"},
      {R"({"id":5,"op":"key","vk":176,"down":1})", 5, "`down` must be"},
      {R"({"id":6,"op":"key","vk":176,"down":true,"repeat":2})", 6, "unknown field `repeat`"},
      {R"({"id":"seven","op":"desk","set":{"keyboard":{"held":[]},"weather":{}}})", "seven",
       "unknown section `weather`"},
      {R"({"id":8,"op":"desk","set":{"keyboard":{"held":"all"}}})", 8, "`held` must be"},
      {R"({"id":9,"op":"desk","get":true,"set":{}})", 9, "either `set` or `get`"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.line);
    Exchange ex = request(c, b.line);
    EXPECT_EQ(ex.answer["id"], b.id);
    ASSERT_TRUE(ex.answer.contains("err")) << ex.answer;
    EXPECT_NE(ex.answer["err"].get<std::string>().find(b.error_part), std::string::npos)
        << ex.answer;
    // A refused request must produce no observed lines.
    EXPECT_TRUE(ex.observed.empty());
  }
  // After all the bad requests, the desk state must equal the snapshot taken before them.
  EXPECT_EQ(request(c, R"({"id":10,"op":"desk","get":true})").answer["ok"], before);

  // The socket is the owner's alone, and goes away with the program.
  struct stat st {};
  ASSERT_EQ(::stat(td.socket().c_str(), &st), 0);
  // Mode 0600 means read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // After SIGINT the program must exit 0 and remove its socket path.
  td.child().signal(SIGINT);
  EXPECT_EQ(td.child().wait(kWait), 0);
  EXPECT_FALSE(std::filesystem::exists(td.socket()));
}

TEST(ControlBlackBox, SeveralClientsEachGetTheirAnswersAndAllSeePassedKeys) {
  // With enabled false, Next is passed straight to the system instead of being taken over.
  Tunedock td(R"({"enabled":false})");
  tunedock::ctl::ControlClient a, b;
  ASSERT_TRUE(td.connect(a));
  ASSERT_TRUE(td.connect(b));
  // An answer on each proves the server has taken both connections in.
  EXPECT_TRUE(request(b, R"({"id":0,"op":"desk","get":true})").answer.contains("ok"));
  // Only the passed keys: the bridge host's registry writes at start may be observed too.
  const auto is_passed = [](const json& j) { return j.value("observe", "") == "passed"; };
  Exchange ex = request(a, key(1, NEXT, true));
  std::erase_if(ex.observed, [&](const json& j) { return !is_passed(j); });
  EXPECT_EQ(ex.observed, std::vector<json>{passed(NEXT, true)});
  // Client b sent nothing, yet it must receive the passed line that a's key caused.
  auto line = wait_line(b, is_passed);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, passed(NEXT, true));
}

// Each scenario must be refused at start. The program exits nonzero, its stderr contains the
// reason, and no socket is left behind.
TEST(ControlBlackBox, ABadScenarioStopsStartUpWithAMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"keyboard":)", "is not JSON"},
      {R"({"keyboard":{"held":[]},"printers":[]})", "unknown section `printers`"},
      {R"({"failures":{"install_hook":{"hang":"yes"}}})", "`hang` must be true"},
  };
  // The second Tunedock argument is the scenario text; no settings are given.
  for (const auto& [scenario, error_part] : cases) {
    SCOPED_TRACE(scenario);
    Tunedock td(std::nullopt, scenario);
    auto code = td.child().wait(kWait);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
    EXPECT_NE(td.child().err().find(error_part), std::string::npos) << td.child().err();
    EXPECT_FALSE(std::filesystem::exists(td.socket()));
  }
}

// The hook failure is injected through the scenario with a code and a message. Without a hook,
// every key must be answered as passed.
TEST(ControlBlackBox, AHookThatCannotBeInstalledLeavesEveryKeyToTheSystem) {
  Tunedock td(
      std::nullopt,
      R"({"failures":{"install_hook":{"code":"0x80070005","message":"Access is denied."}}})");
  tunedock::ctl::ControlClient c;
  ASSERT_TRUE(td.connect(c));
  Exchange ex = request(c, key(1, NEXT, true));
  EXPECT_EQ(ex.answer["ok"]["passed"], true);
  td.child().signal(SIGTERM);
  EXPECT_EQ(td.child().wait(kWait), 0);
  // The startup output must carry the failure's message followed by its code in parentheses.
  EXPECT_NE(td.child().out().find("media keys not intercepted: Access is denied. (0x80070005)"),
            std::string::npos)
      << td.child().out();
}

}  // namespace
