#pragma once
// X errors the program does not die of.

namespace tunedock::shell::gtk {

// GTK ends the process (exit code 1) on any X error it did not expect. One it cannot
// expect: another client destroys one of the program's windows (a window manager that
// destroys rather than asks to close, `xdotool windowclose`) while GTK still has requests
// under way for it, which then fail. So one GDK error trap is held open for the whole run,
// under GDK's own: an error that no trap of GDK's expects is dropped instead of ending
// the program. Called once, after GTK has opened the display.
void survive_x_errors();

}  // namespace tunedock::shell::gtk
