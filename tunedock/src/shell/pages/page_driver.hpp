#pragma once
// What the control channel's `snapshot` and `script` do in a window of the page host.

#include <string>

#include "shell/pages/gtk_window.hpp"

namespace tunedock::shell::gtk {

// A PNG of what the window's page shows, handed to `done` (later, on the main thread).
void take_snapshot(GWindow* w, GWindow::Done done);
// Runs `body` as the body of an async function in the window's page; its result as JSON.
void run_page_script(GWindow* w, std::string body, GWindow::Done done);

}  // namespace tunedock::shell::gtk
