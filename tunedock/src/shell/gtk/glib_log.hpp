#pragma once
// GTK's and the web engine's own log records, sent to the program's log.

namespace tunedock::shell::gtk {

// Once per process; later calls do nothing.
void route_glib_log();

}  // namespace tunedock::shell::gtk
