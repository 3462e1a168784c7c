/*
 * Puts a task on GTK's main loop as a heap-allocated std::function on a one-shot idle source. The
 * source runs it once and logs any std::exception, and GLib's destroy notify then frees it.
 */
#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <exception>

#include "shell/gtk/shell_log.hpp"

namespace tunedock::shell::gtk {

namespace {

gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  try {
    (*task)();
  } catch (const std::exception& e) {
    lg()->error("main-thread task failed: {}", e.what());
  }
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void post_to_main(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  drop_task);
}

}  // namespace tunedock::shell::gtk
