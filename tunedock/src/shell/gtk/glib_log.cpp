#include "shell/gtk/glib_log.hpp"

#include <glib.h>

#include <mutex>
#include <string_view>

#include "shell/gtk/shell_log.hpp"

namespace tunedock::shell::gtk {

namespace {

// GTK's and the web engine's own complaints (a window-system call that failed, a critical
// check) go to the program's log, and the program goes on.
GLogWriterOutput write_glib_log(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  std::string_view domain = "glib", message;
  for (gsize i = 0; i < n; ++i) {
    std::string_view key = fields[i].key;
    if (fields[i].length >= 0 && key != "MESSAGE" && key != "GLIB_DOMAIN") continue;
    auto* value = static_cast<const char*>(fields[i].value);
    std::string_view text =
        fields[i].length < 0 ? std::string_view(value) : std::string_view(value, fields[i].length);
    if (key == "MESSAGE") message = text;
    if (key == "GLIB_DOMAIN") domain = text;
  }
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
    lg()->error("{}: {}", domain, message);
  else if (level & G_LOG_LEVEL_WARNING)
    lg()->warn("{}: {}", domain, message);
  else if (level & G_LOG_LEVEL_MESSAGE)
    lg()->info("{}: {}", domain, message);
  // Debug and info records stay quiet, as GLib keeps them by default.
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_log() {
  static std::once_flag writer;
  std::call_once(writer, [] { g_log_set_writer_func(write_glib_log, nullptr, nullptr); });
}

}  // namespace tunedock::shell::gtk
