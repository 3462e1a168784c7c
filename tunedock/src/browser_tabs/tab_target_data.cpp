#include "browser_tabs/tab_target_data.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "browser_tabs/tab_ids.hpp"
#include "velmora/saturating.hpp"
#include "velmora/text.hpp"

namespace tunedock::browser_tabs {

namespace {

// 20 minutes in milliseconds; tab_is_episode counts a duration at or above it as long media.
constexpr std::uint64_t kEpisodeMs = 1'200'000;

// rate × elapsed as whole milliseconds: negative gives 0, too large the largest value.
std::uint64_t scaled(double rate, std::uint64_t elapsed) {
  // NaN and negative rates count as 0. !(v > 0) turns a zero or NaN product (infinity times 0
  // elapsed) into 0, and products at or above 2^64 saturate.
  if (std::isnan(rate) || rate < 0) rate = 0;
  double v = rate * static_cast<double>(elapsed);
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

}  // namespace

std::optional<std::uint64_t> tab_position_now(const MediaTab& tab, std::int64_t now_ms) {
  if (!tab.duration_ms) return std::nullopt;
  std::uint64_t pos = tab.position_ms;
  if (tab.playing) {
    // The true difference always fits in 64 unsigned bits, and wrapping arithmetic gives it.
    std::uint64_t elapsed = now_ms > tab.updated_at ? static_cast<std::uint64_t>(now_ms) -
                                                          static_cast<std::uint64_t>(tab.updated_at)
                                                    : 0;
    // Example: position 10000, rate 1.5 and 2000 ms since updated_at give 10000 + 3000 = 13000
    // before the clamp. A clock behind updated_at adds nothing.
    pos = velmora::sat_add(pos, scaled(tab.playback_rate, elapsed));
  }
  return std::min(pos, *tab.duration_ms);
}

bool tab_can_seek(const MediaTab& tab) {
  return tab.can_seek && tab.duration_ms.has_value();
}

bool tab_can_skip(const MediaTab& tab) {
  return tab.can_next || tab.can_prev;
}

bool tab_is_episode(const MediaTab& tab) {
  // Either condition alone makes an episode, so an unknown duration with a blank artist still
  // counts.
  return (tab.duration_ms && *tab.duration_ms >= kEpisodeMs) ||
         velmora::trim_ascii(tab.artist).empty();
}

MediaTarget tab_media_target(const TabTarget& t, std::int64_t now_ms) {
  MediaTarget m;
  m.id = t.id;
  m.title = t.tab.title;
  m.playing = t.tab.playing;
  m.can_seek = tab_can_seek(t.tab);
  m.can_skip = tab_can_skip(t.tab);
  m.position_ms = tab_position_now(t.tab, now_ms);
  m.duration_ms = t.tab.duration_ms;
  return m;
}

std::optional<std::string> standin_tab_id(const std::vector<TabTarget>& snapshot,
                                          std::string_view browser_part) {
  const TabTarget* best = nullptr;
  // Pairs compare playing first, then last_played_at. The >= below lets a later tab in the
  // snapshot replace an equal one.
  auto rank = [](const MediaTab& t) { return std::make_pair(t.playing, t.last_played_at); };
  for (const auto& t : snapshot) {
    auto parsed = parse_tab_target_id(t.id);
    if (!parsed || parsed->first != browser_part) continue;
    // std::optional orders "none" below every value, as wanted.
    if (!best || rank(t.tab) >= rank(best->tab)) best = &t;
  }
  if (!best) return std::nullopt;
  return best->id;
}

std::string tab_site_name(std::string_view url) {
  std::string_view rest = url;
  if (auto s = rest.find("://"); s != std::string_view::npos) rest.remove_prefix(s + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with("www.")) rest.remove_prefix(4);
  return std::string(rest);
}

nlohmann::json play_pause_payload(std::optional<bool> playing) {
  // An unknown playing state sends play.
  return {{"action", playing.value_or(false) ? "pause" : "play"}};
}

nlohmann::json skip_payload(bool next) {
  return {{"action", next ? "next" : "previous"}};
}

nlohmann::json seek_payload(std::uint64_t position_ms) {
  return {{"action", "seekTo"}, {"positionMs", position_ms}};
}

nlohmann::json rate_payload(double rate) {
  return {{"action", "setRate"}, {"rate", rate}};
}

nlohmann::json focus_payload() {
  return {{"action", "focus"}};
}

}  // namespace tunedock::browser_tabs
