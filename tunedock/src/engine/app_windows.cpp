/*
 * Matches desktop windows to an application id and picks the one to bring to the front. Only
 * windows that pass the eligibility test are considered. A match on the window's application id
 * always beats a match on its executable, because the two are searched in separate passes over the
 * list.
 */
#include "engine/app_windows.hpp"

#include "velmora/app_names.hpp"

namespace tunedock::engine {

using velmora::ascii_iequal;
using velmora::exe_stem;
using velmora::id_matches_name;

bool window_app_id_matches(const WindowInfo& w, std::string_view app_id) {
  // A window whose application id is absent or reads as empty never matches, even when `app_id` is
  // itself empty.
  return w.app_user_model_id && !w.app_user_model_id->empty() &&
         ascii_iequal(*w.app_user_model_id, app_id);
}

bool window_process_matches(const WindowInfo& w, std::string_view app_id) {
  if (!w.process_image_path) return false;
  // The executable's stem (for example "player" from a path ending in "Player.exe") is tested as
  // an application name against the id.
  return id_matches_name(app_id, exe_stem(*w.process_image_path));
}

std::optional<std::size_t> pick_focus_window(const std::vector<WindowInfo>& windows,
                                             std::string_view app_id) {
  auto eligible = [](const WindowInfo& w) {
    return w.visible && !w.has_owner && !w.tool_window && w.title_length > 0 && !w.own_process;
  };
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (eligible(windows[i]) && window_app_id_matches(windows[i], app_id)) return i;
  // This pass runs only when no eligible window anywhere in the list matched by application id, so
  // a later id match wins over an earlier executable match.
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (eligible(windows[i]) && window_process_matches(windows[i], app_id)) return i;
  return std::nullopt;
}

}  // namespace tunedock::engine
