#pragma once
// The GTK shell module's one entry, which the program finds by name when it loads the
// module (shell/gtk/built_shells.cpp). The module holds the web engine's libraries, which
// a run without windows has no use for.

#include "shell/open_shell.hpp"

namespace tunedock::shell::gtk {

inline constexpr const char* kModuleName = "tunedock-shell-gtk";
inline constexpr const char* kModuleEntry = "tunedock_open_gtk_shell";

}  // namespace tunedock::shell::gtk

// Opens the GTK shell; the caller owns the result.
extern "C" tunedock::shell::OpenedShell* tunedock_open_gtk_shell(
    const tunedock::shell::ShellOptions* options);
