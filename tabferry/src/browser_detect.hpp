#pragma once
// Which browser started the bridge: walk up from our own process past the shells and
// our own executable to the first other process.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config.hpp"
#include "platform/process_table.hpp"

namespace tabferry {

inline constexpr int kMaxWalk = 5;

// What a lower-cased process name means on the walk up.
enum class WalkStep { Browser, Skip };
WalkStep classify_process_name(std::string_view lower_name);

// The display name for a lower-cased module name.
std::string display_name(std::string_view lower_module_name);

// The browser's process id, starting from `self`, or nothing.
std::optional<std::uint32_t> find_browser_pid(ProcessTable& table, std::uint32_t self);

// BRIDGE_BROWSER when set, else the name of the process found by the walk, else "Unknown".
std::string detect_browser_name(ProcessTable& table, std::uint32_t self, const EnvLookup& env);

}  // namespace tabferry
