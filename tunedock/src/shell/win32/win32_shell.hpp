#pragma once
// The shell on Windows: the tray icon in the notification area with its menu, the two
// windows as plain top-level windows with their configured styles, and the main thread's
// message loop. It draws no pages (there is no web view in this build): each window shows
// one line saying so, and events for a page go to the event observer only.

#include "shell/open_shell.hpp"

namespace tunedock::shell::win32 {

// Makes the shell on the calling thread, which becomes its main thread; the windows are
// created hidden.
OpenedShell open_win32_shell(const ShellOptions& options);

}  // namespace tunedock::shell::win32
