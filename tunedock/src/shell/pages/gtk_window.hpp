#pragma once
// One of the shell's windows: a GTK window holding a WebKitGTK web view that shows the
// embedded page, with the page bridge of that web view.
//
// The window owns its GTK objects. A window system may still destroy the window from
// outside (a window manager that destroys instead of asking to close, `xdotool
// windowclose`): the window then lets go of them and builds them again the next time it
// is shown. A web process that ends is replaced by loading the page again, a few times in
// a row at most; past that the window says so and tries again when it is next shown.

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/glib_log.hpp"
#include "shell/pages/key_focus.hpp"
#include "shell/shell.hpp"
#include "shell/web/page_bridge.hpp"
#include "shell/web/page_restarts.hpp"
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
  // A web view of another window whose web process a new one may share, or null.
  virtual WebKitWebView* related_view(const class GWindow& asking) const = 0;
  // The window was shown, hidden, moved or resized.
  virtual void changed(class GWindow& window) { (void)window; }
};

class GWindow final : public Window {
 public:
  using Done = std::function<void(velmora::Expected<std::string>)>;

  GWindow(WindowHost& host, const WindowConfig& cfg);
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

  // The time of the user's event a show or a focus request that comes next is made for:
  // a window manager gives the focus to a window only for a recent one.
  void set_user_time(std::uint32_t time) { user_time_ = time; }

  // The window system's side.
  void minimize();
  WindowState state() const;
  // An answer the window owes the driver (a `snapshot` or a `script`, gtk_driver.cpp) until
  // its page gives it: answered once, with an error when the page goes away first.
  struct Owed {
    Done done;
    void answer(velmora::Expected<std::string> result);
  };
  std::shared_ptr<Owed> owe(Done done);

  // While the window exists on the display (not destroyed from outside).
  GtkWidget* widget() const { return GTK_WIDGET(win_); }
  WebKitWebView* view() const { return view_; }
  web::PageBridge& bridge() { return bridge_; }

 private:
  struct Signals;  // gtk_window_signals.cpp
  friend struct Signals;

  // The name the page's texts arrive under.
  static constexpr const char* kMessageHandler = "tunedock";
  static constexpr const char* kPageWentAway =
      "the page went away before the script answered (it navigated, was loaded again or its "
      "web process ended)";

  void build();
  void make_window();
  bool paint_through();
  void make_content();
  void make_view(bool see_through);
  void connect_signals();
  void let_go(bool destroy);
  bool exists() const { return win_ != nullptr; }
  int scale() const { return exists() ? gtk_widget_get_scale_factor(widget()) : 1; }
  void fix_size(int w, int h);
  bool dispatch(WindowEvent ev) { return host_.dispatch(*this, ev); }
  void load_page();
  void lay_out_hidden();
  void page_ended(const char* why);
  void give_up();
  void fail_scripts(const std::string& why);
  bool own_popup_is_up() const;

  WindowHost& host_;
  WindowConfig cfg_;
  GtkWindow* win_ = nullptr;
  WebKitWebView* view_ = nullptr;  // held by the window and by us
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* notice_ = nullptr;  // shown in place of a page that keeps ending
  web::PageBridge bridge_;
  std::vector<std::shared_ptr<Owed>> owed_;
  int shown_ = 0;
  bool minimized_ = false;
  web::PageRestarts restarts_;           // whether loaded, web processes ended in a row
  bool reshow_page_ = false;             // the document has not listened for events yet
  std::optional<QuietGtkChecks> quiet_;  // while GTK takes down a destroyed window
  KeyFocus keys_;
  std::uint32_t user_time_ = 0;  // for the next show or focus request; 0: none given
};

}  // namespace tunedock::shell::gtk
