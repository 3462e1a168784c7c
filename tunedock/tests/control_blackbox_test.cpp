// Headless tunedock on a simulated desktop, driven through its control channel as a
// test or a person would: keys pressed, lines observed, bad input refused.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "control_client.hpp"
#include "velmora/testing.hpp"

namespace {

using nlohmann::json;
using velmora::testing::Child;
using velmora::testing::TempDir;
using velmora::testing::wait_until;
using velmora::testing::write_text;

constexpr int NEXT = 0xB0, CTRL = 0x11;
constexpr auto kWait = std::chrono::seconds(10);

class Tunedock {
 public:
  // `settings` (when given) is written as settings.json first; `scenario` is the
  // TUNEDOCK_SIM file's text.
  explicit Tunedock(std::optional<std::string> settings = std::nullopt,
                    const std::string& scenario = "{}") {
    if (settings) {
      std::filesystem::create_directories(dir_ / "config" / "com.velmora.tunedock");
      write_text(dir_ / "config" / "com.velmora.tunedock" / "settings.json", *settings);
    }
    write_text(dir_ / "scenario.json", scenario);
    child_.emplace(
        TUNEDOCK_BIN, std::vector<std::string>{},
        std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                           {"XDG_STATE_HOME", (dir_ / "state").string()},
                                           {"TUNEDOCK_SHELL", "headless"},
                                           {"TUNEDOCK_SIM", (dir_ / "scenario.json").string()},
                                           {"TUNEDOCK_CONTROL", socket().string()}},
        std::vector<std::string>{}, dir_.path());
  }
  std::filesystem::path socket() const { return dir_ / "control.sock"; }
  Child& child() { return *child_; }

  // Connects once the channel listens (it opens last in start-up, so the hook is ready).
  ::testing::AssertionResult connect(tunedock::ctl::ControlClient& c) {
    if (wait_until([&] { return c.connect(socket().string()).ok(); }, kWait))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no control channel; stderr: " << child_->err();
  }

 private:
  TempDir dir_;
  std::optional<Child> child_;
};

// Sends one request; the answer, with every line without an id that came before it.
struct Exchange {
  json answer;
  std::vector<json> observed;
};

Exchange request(tunedock::ctl::ControlClient& c, const std::string& line) {
  Exchange ex;
  EXPECT_TRUE(c.send_line(line).ok());
  while (auto got = c.read_line(kWait)) {
    json j = json::parse(*got);
    if (j.contains("id")) {
      ex.answer = j;
      return ex;
    }
    ex.observed.push_back(j);
  }
  ADD_FAILURE() << "no answer to " << line;
  return ex;
}

std::string key(int id, int vk, bool down) {
  return json{{"id", id}, {"op", "key"}, {"vk", vk}, {"down", down}}.dump();
}
json passed(int vk, bool down) {
  return json{{"observe", "passed"}, {"vk", vk}, {"down", down}, {"marker", false}};
}

struct PressCase {
  const char* name;
  std::optional<std::string> settings;
  std::vector<std::pair<int, bool>> keys;
  std::vector<json> passed;
};

TEST(ControlBlackBox, NextReachesTheSystemOnlyWhenTheHookLetsItThrough) {
  const PressCase cases[] = {
      {"Next alone is taken over", std::nullopt, {{NEXT, true}, {NEXT, true}, {NEXT, false}}, {}},
      {"Next with Ctrl held passes whole",
       std::nullopt,
       {{CTRL, true}, {NEXT, true}, {NEXT, false}, {CTRL, false}},
       {passed(CTRL, true), passed(NEXT, true), passed(NEXT, false), passed(CTRL, false)}},
      {"Next with the hook's flags off passes",
       R"({"enabled":false,"volumeKeys":"playingApp"})",
       {{NEXT, true}, {NEXT, false}},
       {passed(NEXT, true), passed(NEXT, false)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tunedock td(c.settings);
    tunedock::ctl::ControlClient client;
    ASSERT_TRUE(td.connect(client));
    std::vector<json> seen;
    int id = 0;
    for (auto [vk, down] : c.keys) {
      Exchange ex = request(client, key(++id, vk, down));
      EXPECT_EQ(ex.answer["id"], id);
      seen.insert(seen.end(), ex.observed.begin(), ex.observed.end());
    }
    // The record agrees with what was observed.
    Exchange state = request(client, R"({"id":"s","op":"desk","get":true})");
    seen.insert(seen.end(), state.observed.begin(), state.observed.end());
    EXPECT_EQ(seen, c.passed);
    EXPECT_EQ(state.answer["ok"]["record"]["passed"], json(c.passed));

    td.child().signal(SIGTERM);
    EXPECT_EQ(td.child().wait(kWait), 0);
  }
}

TEST(ControlBlackBox, BadRequestsGetAnErrorAndChangeNothing) {
  Tunedock td;
  tunedock::ctl::ControlClient c;
  ASSERT_TRUE(td.connect(c));
  ASSERT_TRUE(
      request(c, R"({"id":0,"op":"desk","set":{"keyboard":{"held":[16]}}})").answer.contains("ok"));
  const json before = request(c, R"({"id":1,"op":"desk","get":true})").answer["ok"];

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
    EXPECT_TRUE(ex.observed.empty());
  }
  EXPECT_EQ(request(c, R"({"id":10,"op":"desk","get":true})").answer["ok"], before);

  // The socket is the owner's alone, and goes away with the program.
  struct stat st {};
  ASSERT_EQ(::stat(td.socket().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  td.child().signal(SIGINT);
  EXPECT_EQ(td.child().wait(kWait), 0);
  EXPECT_FALSE(std::filesystem::exists(td.socket()));
}

TEST(ControlBlackBox, SeveralClientsEachGetTheirAnswersAndAllSeePassedKeys) {
  Tunedock td(R"({"enabled":false})");
  tunedock::ctl::ControlClient a, b;
  ASSERT_TRUE(td.connect(a));
  ASSERT_TRUE(td.connect(b));
  // An answer on each proves the server has taken both connections in.
  EXPECT_TRUE(request(b, R"({"id":0,"op":"desk","get":true})").answer.contains("ok"));
  Exchange ex = request(a, key(1, NEXT, true));
  EXPECT_EQ(ex.observed, std::vector<json>{passed(NEXT, true)});
  auto line = b.read_line(kWait);
  ASSERT_TRUE(line);
  EXPECT_EQ(json::parse(*line), passed(NEXT, true));
}

TEST(ControlBlackBox, ABadScenarioStopsStartUpWithAMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"keyboard":)", "is not JSON"},
      {R"({"keyboard":{"held":[]},"printers":[]})", "unknown section `printers`"},
      {R"({"failures":{"install_hook":{"hang":"yes"}}})", "`hang` must be true"},
  };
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
  EXPECT_NE(td.child().out().find("media keys not intercepted: Access is denied. (0x80070005)"),
            std::string::npos)
      << td.child().out();
}

}  // namespace
