#pragma once
// One of the shell's windows: a GTK window holding a WebKitGTK web view that shows the
// embedded page, with the page bridge of that web view.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"
#include "shell/web/page_bridge.hpp"
#include "shell/window_config.hpp"
#include "velmora/expected.hpp"

namespace tunedock::shell::gtk {

// What a window needs of the shell that holds it; main thread, except `observe`.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The program's window-event handler; true cancels a close.
  virtual bool dispatch(Window& window, WindowEvent event) = 0;
  // Shows an event on its way to a page to the shell's observer; any thread.
  virtual void observe(const std::string& window, std::string_view event,
                       std::string_view payload_json) = 0;
  virtual const std::vector<GdkPixbuf*>& icons() const = 0;
  virtual WebKitWebContext* context() const = 0;
};

class GWindow final : public Window {
 public:
  // `related`: a web view whose web process this one shares.
  GWindow(WindowHost& host, const WindowConfig& cfg, WebKitWebView* related);
  ~GWindow() override;
  GWindow(const GWindow&) = delete;
  GWindow& operator=(const GWindow&) = delete;

  // The seam.
  std::string label() const override { return cfg_.label; }
  velmora::Expected<bool> is_visible() override;
  velmora::Status show() override;
  velmora::Status hide() override;
  velmora::Status unminimize() override;
  velmora::Status set_focus() override;
  velmora::Status set_size(std::uint32_t width, std::uint32_t height) override;
  velmora::Status set_position(std::int32_t x, std::int32_t y) override;
  velmora::Expected<double> scale_factor() override;
  velmora::Status emit(std::string_view event, std::string_view payload_json) override;

  // The window system's side.
  void minimize();
  WindowState state() const;
  GtkWidget* widget() const { return GTK_WIDGET(win_); }
  WebKitWebView* view() const { return view_; }
  web::PageBridge& bridge() { return bridge_; }

 private:
  struct Signals;
  friend struct Signals;

  int scale() const { return gtk_widget_get_scale_factor(widget()); }
  void fix_size(int w, int h);
  bool dispatch(WindowEvent ev) { return host_.dispatch(*this, ev); }

  WindowHost& host_;
  WindowConfig cfg_;
  GtkWindow* win_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  web::PageBridge bridge_;
  int shown_ = 0;
  bool loaded_ = false;
  bool minimized_ = false;
  int crashes_ = 0;
};

}  // namespace tunedock::shell::gtk
