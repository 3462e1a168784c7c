#pragma once
// What the GTK shell holds: the web context, the icons, the two windows, the tray and the
// program's handlers. Shared by the shell's seam side (gtk_shell.cpp) and its window
// system side (gtk_driver.cpp).

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/gtk_tray.hpp"
#include "shell/gtk/gtk_window.hpp"

namespace tunedock::shell::gtk {

struct GtkShell::Impl final : WindowHost {
  ShellOptions options;
  WebKitWebContext* web_context = nullptr;
  std::vector<GdkPixbuf*> app_icons;  // smallest first
  std::map<std::string, std::unique_ptr<GWindow>, std::less<>> windows;
  WindowEventHandler window_handler;
  PageCallHandler page_handler;
  std::mutex observer_mu;
  EventObserver observer;
  Tray tray;

  std::mutex exit_mu;
  std::optional<int> exit_code;

  ~Impl() override;
  GWindow* find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // WindowHost.
  bool dispatch(Window& window, WindowEvent event) override {
    return window_handler ? window_handler(window, event) : false;
  }
  void observe(const std::string& window, std::string_view event,
               std::string_view payload_json) override {
    EventObserver copy;
    {
      std::lock_guard lk(observer_mu);
      copy = observer;
    }
    if (copy) copy(window, std::string(event), std::string(payload_json));
  }
  const std::vector<GdkPixbuf*>& icons() const override { return app_icons; }
  WebKitWebContext* context() const override { return web_context; }
  WebKitWebView* related_view(const GWindow& asking) const override {
    for (const auto& [_, w] : windows)
      if (w.get() != &asking && w->view()) return w->view();
    return nullptr;
  }
};

}  // namespace tunedock::shell::gtk
