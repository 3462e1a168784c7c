#pragma once
// Where the three endpoints are, the debug server switch and port, and the connection
// id: decided from the environment and bridge-config.json, as plain functions.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tabferry {

inline constexpr std::string_view kDefaultAppWs = "ws://127.0.0.1:17342";
inline constexpr std::string_view kDefaultTrelvoWs = "ws://127.0.0.1:17346";
inline constexpr std::string_view kDefaultMediaWs = "ws://127.0.0.1:17348";
inline constexpr std::uint16_t kDefaultDebugPort = 17888;

// A variable's value when it is set to valid UTF-8; anything else counts as unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_env();

struct Endpoints {
  std::string app;
  std::string trelvo;
  std::string media;
};

// `config_app_ws` is only asked when APP_WS is not set.
Endpoints settle_endpoints(const EnvLookup& env,
                           const std::function<std::optional<std::string>()>& config_app_ws);

// The `appWs` string of a bridge-config.json text, or nothing.
std::optional<std::string> app_ws_from_config_text(std::string_view text);

// The `appWs` of the bridge-config.json beside the running executable, or nothing.
std::optional<std::string> read_app_ws_from_config();

// SIDE_CAR_DEBUG_WS is exactly "1".
bool debug_server_enabled(const EnvLookup& env);

// DEBUG_WS_PORT: an optional "+", then decimal digits up to 65535; else the default.
std::uint16_t parse_debug_port(std::optional<std::string_view> value);

// "{unix ms}-{pid}".
std::string make_connection_id(std::uint64_t unix_ms, std::uint32_t pid);

}  // namespace tabferry
