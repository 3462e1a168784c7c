/*
 * Judges each navigation a web engine reports: a new window is always refused, and a load is
 * refused only when its address lies outside the program's own origin.
 */
#include "shell/web/navigation.hpp"

#include "shell/web/assets.hpp"
#include "shell/web/gate.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell::web {

std::optional<std::string> navigation_refusal(Navigation what, std::string_view uri) {
  const std::string where = velmora::escape_control(request_path(uri));
  if (what == Navigation::NewWindow) return "refused to open a new window for " + where;
  if (!is_embedded_origin(uri)) return "refused to leave the program's page for " + where;
  return std::nullopt;
}

}  // namespace tunedock::shell::web
