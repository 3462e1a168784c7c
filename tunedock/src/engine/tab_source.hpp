#pragma once
// The engine's view of browser tabs with media: the tab record, tab target ids, and the
// interface through which the engine reads tabs and sends them commands. The tab link
// provides the real source; until it runs, `NoTabs` stands in.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/expected.hpp"

namespace tunedock::engine {

// One browser tab with media as the extension reports it.
struct MediaTab {
  std::int64_t tab_id = 0;
  std::string url;
  std::string title;
  std::string artist;
  std::optional<std::string> artwork_url;
  bool playing = false;
  std::uint64_t position_ms = 0;  // at `updated_at`
  std::optional<std::uint64_t> duration_ms;
  double playback_rate = 1.0;
  std::int64_t updated_at = 0;                 // Unix ms
  std::optional<std::int64_t> last_played_at;  // Unix ms
  bool can_seek = false;
  bool can_next = false;
  bool can_prev = false;

  bool operator==(const MediaTab&) const = default;
};

// One item of the tab snapshot.
struct TabTarget {
  std::string id;  // "{browser}!tab{tabId}"
  MediaTab tab;
};

// The browser part and tab id of a tab target id, or nullopt for a system session's id.
std::optional<std::pair<std::string, std::int64_t>> parse_tab_target_id(std::string_view id);

// Whether an id names a browser tab rather than a system session.
inline bool is_tab_target_id(std::string_view id) {
  return parse_tab_target_id(id).has_value();
}

// A browser as it appears in tab ids: "" becomes "browser", exactly "edge" becomes
// "msedge" (the name its own media session carries); anything else is kept as is.
std::string normalize_browser_name(std::string_view browser);

// The tab target id for a browser name as reported ("" reads "browser", "edge" "msedge").
std::string tab_target_id(std::string_view browser, std::int64_t tab_id);

// The playing flag of the first tab with exactly this id, or nullopt when none has it.
std::optional<bool> tab_is_playing(const std::vector<TabTarget>& snapshot, std::string_view id);

// The engine's way into the tab link.
class TabSource {
 public:
  virtual ~TabSource() = default;
  // Every reported tab, sorted by id in byte order.
  virtual std::vector<TabTarget> tab_targets() = 0;
  // Carries one command (an object holding `action`) to a tab and waits a bounded time
  // for its answer; the error is the text to show.
  virtual velmora::Status send_tab_command(const std::string& target_id,
                                           nlohmann::json payload) = 0;
};

// No browser link: no tabs, and every tab command finds no tab.
class NoTabs final : public TabSource {
 public:
  std::vector<TabTarget> tab_targets() override { return {}; }
  velmora::Status send_tab_command(const std::string& target_id, nlohmann::json) override {
    return velmora::make_error(target_id + " has no media session anymore");
  }
};

}  // namespace tunedock::engine
