#include "shell/web/gate.hpp"

#include "velmora/text.hpp"

namespace tunedock::shell::web {

const PageCommand* gate(std::string_view cmd) {
  // What a page may call is declared with the commands themselves.
  return find_page_command(cmd);
}

std::string refusal_text(std::string_view cmd) {
  return "Command " + velmora::escape_control(cmd) + " not allowed";
}

bool is_embedded_origin(std::string_view uri) {
  // Strict on purpose: the scheme (in any case, as URL parsers read schemes), then exactly
  // our host, then the end, a path, a query or a fragment. A port, user info, another host
  // that begins like ours, or an escape in the host is not ours.
  auto scheme_is = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != b[i]) return false;
    }
    return true;
  };
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || !scheme_is(uri.substr(0, colon), kScheme)) return false;
  std::string_view rest = uri.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return authority == kHost;
}

}  // namespace tunedock::shell::web
