/*
 * Decides settings from an EnvLookup and the config text, each function on its own: only the app
 * endpoint consults bridge-config.json, and only when APP_WS is unset.
 */
#include "config.hpp"

#include "platform/environment.hpp"
#include "platform/self_process.hpp"
#include "velmora/files.hpp"
#include "velmora/json_reader.hpp"
#include "velmora/text.hpp"

namespace tabferry {

EnvLookup process_env() {
  return [](std::string_view name) { return environment_variable(name); };
}

Endpoints settle_endpoints(const EnvLookup& env,
                           const std::function<std::optional<std::string>()>& config_app_ws) {
  Endpoints e;
  if (auto v = env("APP_WS")) {
    e.app = *v;
  } else if (auto c = config_app_ws()) {
    e.app = *c;
  } else {
    e.app = kDefaultAppWs;
  }
  e.trelvo = env("TRELVO_WS").value_or(std::string(kDefaultTrelvoWs));
  e.media = env("MEDIA_WS").value_or(std::string(kDefaultMediaWs));
  return e;
}

// Invalid UTF-8, a text that is not one JSON object, or a last appWs that is not a string all give
// nothing.
std::optional<std::string> app_ws_from_config_text(std::string_view text) {
  if (!velmora::is_valid_utf8(text)) return std::nullopt;
  auto doc = velmora::json::parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  // Of a repeated key the last one counts, as in a general JSON map.
  const velmora::json::Node* v = nullptr;
  for (const auto& [k, n] : doc->members)
    if (k == "appWs") v = &n;
  if (!v || !v->is_string()) return std::nullopt;
  return v->str;
}

std::optional<std::string> read_app_ws_from_config() {
  auto exe = executable_path();
  // Without a known executable directory there is no file to read.
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  auto text = velmora::read_file(exe->parent_path() / "bridge-config.json");
  if (!text) return std::nullopt;
  return app_ws_from_config_text(*text);
}

bool debug_server_enabled(const EnvLookup& env) {
  auto v = env("SIDE_CAR_DEBUG_WS");
  return v && *v == "1";
}

// "+8080" gives 8080; "", "+", "-1" and "70000" give the default, and "0" is accepted as 0.
std::uint16_t parse_debug_port(std::optional<std::string_view> value) {
  if (!value) return kDefaultDebugPort;
  std::string_view s = *value;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return kDefaultDebugPort;
  std::uint32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return kDefaultDebugPort;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps n at most 655359, so the uint32_t cannot wrap on long
    // inputs.
    if (n > 65535) return kDefaultDebugPort;
  }
  return static_cast<std::uint16_t>(n);
}

std::string make_connection_id(std::uint64_t unix_ms, std::uint32_t pid) {
  // For 1234 ms and pid 56 this gives "1234-56".
  return std::to_string(unix_ms) + "-" + std::to_string(pid);
}

}  // namespace tabferry
