/*
 * Decides what a page's message may do and checks a page's origin. gate looks the command up among
 * the declared page commands and routes it by how it runs. refusal_text builds the error with
 * control characters escaped. is_embedded_origin parses the URI with GLib.
 */
#include "shell/gtk/gate.hpp"

#include <glib.h>

#include "shell/page_commands.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell::gtk {

Route gate(std::string_view cmd) {
  // What a page may call is declared with the commands themselves.
  const PageCommand* c = find_page_command(cmd);
  if (!c) return Route::Refused;
  switch (c->runs) {
    case Runs::AtOnce:
    case Runs::Waits:
      return Route::Command;
    case Runs::HostListen:
      return Route::Listen;
    case Runs::HostUnlisten:
      return Route::Unlisten;
  }
  return Route::Refused;
}

std::string refusal_text(std::string_view cmd) {
  return "Command " + velmora::escape_control(cmd) + " not allowed";
}

bool is_embedded_origin(std::string_view uri) {
  std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  // Only the exact scheme and host pass, with no explicit port and no user info; a text GLib
  // cannot parse is refused.
  bool ok = scheme && host && std::string_view(scheme) == kScheme &&
            std::string_view(host) == kHost && g_uri_get_port(parsed) == -1 &&
            g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return ok;
}

}  // namespace tunedock::shell::gtk
