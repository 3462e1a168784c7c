#pragma once
// The shell on Windows: the tray icon in the notification area with its menu, the two
// windows with their configured styles, each showing its page in WebView2 (or one line
// saying what it needs), and the main thread's message loop.

#include "shell/open_shell.hpp"

namespace tunedock::shell::win32 {

// Makes the shell on the calling thread, which becomes its main thread; the windows are
// created hidden.
OpenedShell open_win32_shell(const ShellOptions& options);

}  // namespace tunedock::shell::win32
