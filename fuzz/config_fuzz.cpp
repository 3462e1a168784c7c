// tabferry's configuration. bridge-config.json's `appWs` agrees with nlohmann's reading
// of the text (the last `appWs` of an object, when it is a string); the debug port is the
// number an independent reading of the text gives, else the default; the endpoints come
// from the environment first, then the configuration, then the defaults.
#include <charconv>
#include <nlohmann/json.hpp>
#include <string>

#include "config.hpp"
#include "fuzz_support.hpp"
#include "velmora/json_reader.hpp"

using velmora::fuzz::check;

namespace {

std::uint16_t expected_port(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  unsigned long v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v > 65535)
    return tabferry::kDefaultDebugPort;
  return static_cast<std::uint16_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = velmora::fuzz::text(data, size);

  const auto app_ws = tabferry::app_ws_from_config_text(text);
  const auto strict = velmora::json::parse(text);
  const bool deep = !strict && strict.error().find("recursion") != std::string::npos;
  // Where the two readers differ on purpose (depth, a byte-order mark, a NUL byte; see
  // json_reader_fuzz.cpp) there is nothing to compare.
  if (!deep && text.substr(0, 3) != "\xEF\xBB\xBF" && text.find('\0') == std::string_view::npos) {
    const nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    std::optional<std::string> theirs;
    if (j.is_object())
      if (auto it = j.find("appWs"); it != j.end() && it->is_string()) theirs = *it;
    check(app_ws == theirs, "appWs agrees with nlohmann's reading", app_ws.value_or("(none)"));
  }

  check(tabferry::parse_debug_port(text) == expected_port(text), "the debug port");
  check(tabferry::parse_debug_port(std::nullopt) == tabferry::kDefaultDebugPort,
        "no debug port is the default");

  // Which of APP_WS, TRELVO_WS, MEDIA_WS and the configuration are set comes from the size.
  const tabferry::EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
    const int bit = name == "APP_WS" ? 1 : name == "TRELVO_WS" ? 2 : name == "MEDIA_WS" ? 4 : 0;
    if (bit && (size & bit)) return std::string(text) + std::string(name);
    return std::nullopt;
  };
  bool asked = false;
  const auto e = tabferry::settle_endpoints(env, [&] {
    asked = true;
    return (size & 8) ? app_ws : std::nullopt;
  });
  check(asked == !(size & 1), "the configuration is read only without APP_WS");
  check(e.app == ((size & 1)             ? std::string(text) + "APP_WS"
                  : (size & 8) && app_ws ? *app_ws
                                         : std::string(tabferry::kDefaultAppWs)),
        "the app endpoint");
  check(e.trelvo == ((size & 2) ? std::string(text) + "TRELVO_WS"
                                : std::string(tabferry::kDefaultTrelvoWs)),
        "the trelvo endpoint");
  check(e.media ==
            ((size & 4) ? std::string(text) + "MEDIA_WS" : std::string(tabferry::kDefaultMediaWs)),
        "the media endpoint");
  return 0;
}
