#include "shell/gtk/x_errors.hpp"

#include <gdk/gdkx.h>

namespace tunedock::shell::gtk {

void survive_x_errors() {
  static bool held = false;
  GdkDisplay* display = gdk_display_get_default();
  if (held || !display || !GDK_IS_X11_DISPLAY(display)) return;
  // Never popped: the trap lasts as long as the display.
  gdk_x11_display_error_trap_push(display);
  held = true;
}

}  // namespace tunedock::shell::gtk
