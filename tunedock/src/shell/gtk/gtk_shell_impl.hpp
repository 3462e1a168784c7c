#pragma once
// What the GTK shell holds: the icons, the tray, the page host that draws both windows
// (page_host.hpp) with the program's side of each window, and the program's handlers.
// Shared by the shell's seam side (gtk_shell.cpp) and its window system side
// (gtk_driver.cpp).

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/gtk_tray.hpp"
#include "shell/gtk/page_host.hpp"
#include "shell/gtk/page_window.hpp"

namespace tunedock::shell::gtk {

struct GtkShell::Impl final {
  ShellOptions options;
  std::vector<GdkPixbuf*> app_icons;  // smallest first
  // Before the windows: they call it until they go.
  std::unique_ptr<PageHost> pages;
  std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows;
  WindowEventHandler window_handler;
  PageCallHandler page_handler;
  std::mutex observer_mu;
  EventObserver observer;
  Tray tray;

  // Answers posted to the main loop are dropped once the shell is gone.
  std::shared_ptr<int> alive = std::make_shared<int>(0);

  std::mutex exit_mu;
  std::optional<int> exit_code;

  ~Impl();
  PageWindow* find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  bool dispatch(Window& window, WindowEvent event) {
    return window_handler ? window_handler(window, event) : false;
  }
  void observe(const std::string& window, std::string_view event, std::string_view payload_json) {
    EventObserver copy;
    {
      std::lock_guard lk(observer_mu);
      copy = observer;
    }
    if (copy) copy(window, std::string(event), std::string(payload_json));
  }
  // What the page host tells of the windows: events, states and the pages' calls.
  void heard(const velmora::json::Node& msg);
};

}  // namespace tunedock::shell::gtk
