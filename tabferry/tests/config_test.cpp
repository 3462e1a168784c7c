/*
 * Tests the configuration helpers, which are called with injected inputs instead of the real
 * process environment. settle_endpoints resolves the app, trelvo and media URLs from an EnvLookup,
 * and it takes a config-file reader that it calls only when APP_WS is absent.
 * app_ws_from_config_text pulls appWs out of that file's text. The debug switch, the port parser
 * and the connection-id formatter are checked as pure functions.
 */
#include "config.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tabferry {
namespace {

// The map is moved into the lambda, so the lookup owns its variables and outlives the caller's
// map. A missing name yields nullopt, while a name set to the empty string yields "". The "APP_WS
// empty beats the file" case depends on that difference.
EnvLookup fake_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view n) -> std::optional<std::string> {
    auto it = vars.find(std::string(n));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Config, SettlesEndpointUrls) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::optional<std::string> config;
    Endpoints expected;
    // This records whether the reader callback was invoked at all. The cases expect it only when
    // APP_WS is unset, even if the file's value would have been overridden anyway.
    bool config_read;
  } cases[] = {
      {"defaults",
       {},
       std::nullopt,
       {"ws://127.0.0.1:17342", "ws://127.0.0.1:17346", "ws://127.0.0.1:17348"},
       true},
      {"config file",
       {},
       "ws://127.0.0.1:9",
       {"ws://127.0.0.1:9", "ws://127.0.0.1:17346", "ws://127.0.0.1:17348"},
       true},
      {"APP_WS empty beats the file",
       {{"APP_WS", ""}},
       "ws://127.0.0.1:9",
       {"", "ws://127.0.0.1:17346", "ws://127.0.0.1:17348"},
       false},
      {"all set",
       {{"APP_WS", "a"}, {"TRELVO_WS", "t"}, {"MEDIA_WS", "m"}},
       std::nullopt,
       {"a", "t", "m"},
       false},
  };
  for (const auto& c : cases) {
    bool read = false;
    // The reader flips `read` as a side effect. This lets the test tell "file never consulted"
    // apart from "file consulted but its value ignored".
    auto e = settle_endpoints(fake_env(c.env), [&] {
      read = true;
      return c.config;
    });
    EXPECT_EQ(e.app, c.expected.app) << c.what;
    EXPECT_EQ(e.trelvo, c.expected.trelvo) << c.what;
    EXPECT_EQ(e.media, c.expected.media) << c.what;
    EXPECT_EQ(read, c.config_read) << c.what;
  }
}

// Only a JSON object whose appWs is a string counts, and the empty string is kept as a value. A
// number, null, an array, a missing key, non-JSON text, empty text and invalid UTF-8 all give
// nullopt.
TEST(Config, ReadsOnlyAStringAppWsOfAnObject) {
  struct Case {
    std::string text;
    std::optional<std::string> app_ws;
  } cases[] = {
      {R"({"appWs":"ws://127.0.0.1:9","manifestName":"so.velmora.bridge"})", "ws://127.0.0.1:9"},
      {R"({"appWs":""})", ""},
      {R"({"appWs":9})", std::nullopt},
      {R"({"appWs":null})", std::nullopt},
      {R"(["ws://127.0.0.1:9"])", std::nullopt},
      {R"({"manifestName":"x"})", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {"{\"appWs\":\"\xff\"}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app_ws_from_config_text(c.text), c.app_ws) << c.text;
}

// The switch is on only for the exact text "1". For the port, one leading '+' and leading zeros
// are accepted within 0..65535, and anything else falls back to 17888. For example, "65536", a
// trailing space, "++80", an overflowing number and an unset variable all give 17888.
TEST(Config, DebugServerSwitchAndPort) {
  struct Switch {
    std::optional<std::string> value;
    bool on;
  } switches[] = {{"1", true},   {"true", false}, {"01", false},        {" 1", false},
                  {"1 ", false}, {"", false},     {std::nullopt, false}};
  for (const auto& s : switches) {
    std::map<std::string, std::string> env;
    if (s.value) env["SIDE_CAR_DEBUG_WS"] = *s.value;
    EXPECT_EQ(debug_server_enabled(fake_env(env)), s.on) << s.value.value_or("<unset>");
  }

  struct Port {
    std::optional<std::string> value;
    std::uint16_t port;
  } ports[] = {{"+8080", 8080},
               {"08080", 8080},
               {"65535", 65535},
               {"0", 0},
               {"65536", 17888},
               {"-1", 17888},
               {"8080 ", 17888},
               {"+", 17888},
               {"-", 17888},
               {"", 17888},
               {"80a", 17888},
               {"++80", 17888},
               {"99999999999999999999", 17888},
               {std::nullopt, 17888}};
  for (const auto& p : ports) {
    // The view points into p.value, which stays alive for this iteration of the loop.
    std::optional<std::string_view> v;
    if (p.value) v = *p.value;
    EXPECT_EQ(parse_debug_port(v), p.port) << p.value.value_or("<unset>");
  }
}

TEST(Config, ConnectionIdIsTimeAndPid) {
  // The result is the two numbers in decimal joined by '-', with no padding, so (0, 1) gives
  // "0-1".
  EXPECT_EQ(make_connection_id(1'700'000'000'123ULL, 4711), "1700000000123-4711");
  EXPECT_EQ(make_connection_id(0, 1), "0-1");
}

}  // namespace
}  // namespace tabferry
