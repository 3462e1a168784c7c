#pragma once
// Running a task on the thread that runs GTK's main loop, from any thread.

#include <functional>

namespace tunedock::shell::gtk {

// A task that throws is logged; the loop, and with it the program, goes on.
void post_to_main(std::function<void()> task);

}  // namespace tunedock::shell::gtk
