#include "shell/gtk/gate.hpp"

#include <glib.h>

#include <array>
#include <utility>

#include "velmora/text.hpp"

namespace tunedock::shell::gtk {

namespace {

constexpr std::array<std::pair<std::string_view, Route>, 19> kGrant{{
    {"get_settings", Route::Command},
    {"set_settings", Route::Command},
    {"get_status", Route::Command},
    {"get_sessions", Route::Command},
    {"get_now_playing", Route::Command},
    {"tunedock", Route::Command},
    {"dismiss_media", Route::Command},
    {"get_media_art", Route::Command},
    {"get_audio_apps", Route::Command},
    {"set_app_volume", Route::Command},
    {"set_app_mute", Route::Command},
    {"fit_mixer", Route::Command},
    {"hide_mixer", Route::Command},
    {"open_settings", Route::Command},
    {"request_accessibility", Route::Command},
    {"set_autostart_enabled", Route::Command},
    {"autostart_is_enabled", Route::Command},
    {"event_listen", Route::Listen},
    {"event_unlisten", Route::Unlisten},
}};

}  // namespace

Route gate(std::string_view cmd) {
  for (const auto& [name, route] : kGrant)
    if (name == cmd) return route;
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
  bool ok = scheme && host && std::string_view(scheme) == kScheme &&
            std::string_view(host) == kHost && g_uri_get_port(parsed) == -1 &&
            g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return ok;
}

}  // namespace tunedock::shell::gtk
