#pragma once
// GTK's and the web engine's own log records, sent to the program's log.

namespace tunedock::shell::gtk {

// Once per process; later calls do nothing.
void route_glib_log();

// While one lives, GTK's failed checks, and GObject's warning of a missing (NULL) instance,
// go to the debug level: for the moment GTK takes down a window that the window system has
// already destroyed, when it finds the parts of it that are gone (its frame clock, its
// handlers, its X window) and says so, harmlessly.
class QuietGtkChecks {
 public:
  QuietGtkChecks();
  ~QuietGtkChecks();
  QuietGtkChecks(const QuietGtkChecks&) = delete;
  QuietGtkChecks& operator=(const QuietGtkChecks&) = delete;
};

}  // namespace tunedock::shell::gtk
