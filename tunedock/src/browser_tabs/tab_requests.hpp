#pragma once
// The engine's way into the tab link: the snapshot of every reported tab under its
// target id, and one command to one tab as a `media.control` request.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "browser_tabs/media_tab.hpp"
#include "browser_tabs/tabs_state.hpp"
#include "velmora/expected.hpp"

namespace tunedock::browser_tabs {

inline constexpr std::chrono::milliseconds TAB_COMMAND_TIMEOUT{2500};

using TabTarget = engine::TabTarget;

// Every tab of every connection (copies), sorted by id in byte order; ties keep the
// connections' order.
std::vector<TabTarget> tab_targets(TabsState& state);

// The `playing` flag of the tab with exactly this target id; nullopt when there is none.
std::optional<bool> tab_is_playing(TabsState& state, const std::string& target_id);

// The compact `media.control` text, keys of every object in byte order.
std::string control_frame_text(const std::string& request_id, const nlohmann::json& payload);

// Sends `payload` (an object; null counts as {}) with `tabId` set to the tab named by
// `target_id`, and waits up to `timeout` for the answer. Success for `ok`; the answer's
// error text for `error`; "{id} has no media session anymore" when no connection holds
// that tab; "the tab didn't answer" when no answer came in time.
velmora::Status send_tab_command(TabsState& state, const std::string& target_id,
                                 nlohmann::json payload,
                                 std::chrono::milliseconds timeout = TAB_COMMAND_TIMEOUT);

}  // namespace tunedock::browser_tabs
