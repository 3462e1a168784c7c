#include "shell/gtk/glib_log.hpp"

#include <glib.h>

#include <atomic>
#include <mutex>
#include <string_view>

#include "shell/gtk/shell_log.hpp"

namespace tunedock::shell::gtk {

namespace {

std::atomic<int> quiet_checks = 0;

// GTK 3's own false alarm, on most starts under a tray such as trayer: when the tray
// docks GtkStatusIcon's icon, GTK makes the icon's window again while a resize of the
// first one is still counted as pending (GtkPlug does not clear that count when it is
// unmapped). The new window is then thawed once for a resize it never asked for, and
// mapping it trips this check, which refuses the extra thaw and changes nothing: the icon
// draws as it should, and nothing of the program's takes part. Not an error of the
// program's, so it is kept at debug level.
bool is_harmless(std::string_view domain, std::string_view message) {
  return domain == "Gdk" && message.starts_with(
                                "gdk_window_thaw_toplevel_updates: assertion "
                                "'window->update_and_descendants_freeze_count > 0' failed");
}

// What GTK says while it takes down a window the window system has already destroyed
// (QuietGtkChecks): its failed checks, and GObject's warning when GTK's dispose of the window
// hides it and so unmaps parts of it that are already gone (the widget's X window): GTK's own
// code with none of the program's on the stack, and the window goes away whole all the same.
bool is_teardown_noise(GLogLevelFlags level, std::string_view domain, std::string_view message) {
  if (level & G_LOG_LEVEL_CRITICAL) return true;
  return (level & G_LOG_LEVEL_WARNING) && domain == "GLib-GObject" &&
         message == "invalid (NULL) pointer instance";
}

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
  if (is_harmless(domain, message) ||
      (quiet_checks > 0 && is_teardown_noise(level, domain, message)))
    lg()->debug("{}: {}", domain, message);
  else if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
    lg()->error("{}: {}", domain, message);
  else if (level & G_LOG_LEVEL_WARNING)
    lg()->warn("{}: {}", domain, message);
  else if (level & G_LOG_LEVEL_MESSAGE)
    lg()->info("{}: {}", domain, message);
  // Debug and info records stay quiet, as GLib keeps them by default.
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

QuietGtkChecks::QuietGtkChecks() {
  ++quiet_checks;
}

QuietGtkChecks::~QuietGtkChecks() {
  --quiet_checks;
}

void route_glib_log() {
  static std::once_flag writer;
  std::call_once(writer, [] { g_log_set_writer_func(write_glib_log, nullptr, nullptr); });
}

}  // namespace tunedock::shell::gtk
