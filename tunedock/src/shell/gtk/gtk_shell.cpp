#include "shell/gtk/gtk_shell.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

// Xlib names a type Status, as the seam does.
#undef Status

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "shell/gtk/assets.hpp"
#include "shell/gtk/gate.hpp"
#include "shell/gtk/icon_images.hpp"
#include "shell/gtk/module_entry.hpp"
#include "shell/gtk/shell_log.hpp"
#include "shell/window_config.hpp"
#include "velmora/log.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell::gtk {

using velmora::Error;
using velmora::Expected;
using velmora::Status;

namespace {

constexpr const char* kMessageHandler = "tunedock";

std::string page_uri(const std::string& page) {
  return std::string(kOrigin) + "/" + page;
}

// Logical (GTK) pixels from physical ones, and back.
int to_logical(double physical, int scale) {
  return static_cast<int>(std::lround(physical / std::max(scale, 1)));
}

Rect physical_rect(const GdkRectangle& r, int scale) {
  return Rect{double(r.x) * scale, double(r.y) * scale, double(r.width) * scale,
              double(r.height) * scale};
}

// The time stamp a focus request carries: the current event's, else the X server's now,
// so that a window manager's focus-stealing prevention sees a fresh request.
guint32 focus_time(GtkWidget* w) {
  guint32 t = gtk_get_current_event_time();
  if (t != GDK_CURRENT_TIME) return t;
  GdkWindow* gw = gtk_widget_get_window(w);
  if (gw && GDK_IS_X11_WINDOW(gw)) return gdk_x11_get_server_time(gw);
  return GDK_CURRENT_TIME;
}

struct GErrorText {
  GError* e = nullptr;
  ~GErrorText() {
    if (e) g_error_free(e);
  }
  std::string text() const { return e && e->message ? e->message : "unknown error"; }
};

}  // namespace

class GWindow;
class GCheckItem;

struct GtkShell::Impl {
  ShellOptions options;
  WebKitWebContext* context = nullptr;
  std::vector<GdkPixbuf*> icons;  // smallest first
  std::map<std::string, std::unique_ptr<GWindow>, std::less<>> windows;
  WindowEventHandler window_handler;
  PageCallHandler page_handler;
  std::mutex observer_mu;
  EventObserver observer;

  GtkStatusIcon* tray = nullptr;
  GtkWidget* menu = nullptr;
  TrayHandlers tray_handlers;
  std::map<std::string, GtkWidget*> menu_items;
  std::shared_ptr<GCheckItem> check_item;

  std::mutex exit_mu;
  std::optional<int> exit_code;

  ~Impl();
  GWindow* find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }
  static void post(std::function<void()> task);
  GdkPixbuf* icon_for(int size) const;
  std::optional<TrayRect> tray_rect() const;
  void dispatch_tray(const TrayEvent& ev) {
    if (tray_handlers.on_icon) tray_handlers.on_icon(ev);
  }
};

// ---- main-thread tasks ----

namespace {
gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  // A failing task must not end the event loop, and with it the program.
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

void GtkShell::Impl::post(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  drop_task);
}

// ---- windows ----

class GWindow : public Window {
 public:
  // `related`: a web view whose web process this one shares.
  GWindow(GtkShell::Impl& shell, const WindowConfig& cfg, WebKitWebView* related);
  ~GWindow() override;

  std::string label() const override { return cfg_.label; }
  Expected<bool> is_visible() override { return bool(gtk_widget_get_visible(widget())); }
  Status show() override {
    gtk_widget_show(widget());
    ++shown_;
    return {};
  }
  Status hide() override {
    gtk_widget_hide(widget());
    return {};
  }
  Status unminimize() override {
    gtk_window_deiconify(win_);
    return {};
  }
  Status set_focus() override {
    if (!gtk_widget_get_visible(widget())) return {};
    gtk_window_present_with_time(win_, focus_time(widget()));
    return {};
  }
  Status set_size(std::uint32_t width, std::uint32_t height) override {
    int s = scale();
    int w = std::max(1, to_logical(width, s)), h = std::max(1, to_logical(height, s));
    if (!cfg_.resizable) fix_size(w, h);
    gtk_window_resize(win_, w, h);
    return {};
  }
  Status set_position(std::int32_t x, std::int32_t y) override {
    int s = scale();
    gtk_window_move(win_, to_logical(x, s), to_logical(y, s));
    return {};
  }
  Expected<double> scale_factor() override { return double(scale()); }
  Status emit(std::string_view event, std::string_view payload_json) override {
    EventObserver observer;
    {
      std::lock_guard lk(shell_.observer_mu);
      observer = shell_.observer;
    }
    if (observer) observer(cfg_.label, std::string(event), std::string(payload_json));
    // Events come from any thread (the engine's among them); the page lives on the main one.
    GtkShell::Impl::post(
        [this, e = std::string(event), p = std::string(payload_json)] { bridge_.emit(e, p); });
    return {};
  }

  GtkWidget* widget() const { return GTK_WIDGET(win_); }
  WebKitWebView* view() const { return view_; }
  PageBridge& bridge() { return bridge_; }
  int scale() const { return gtk_widget_get_scale_factor(widget()); }
  WindowState state() const;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static void on_crashed(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

  // A window the user may not resize is still sized by the program: GTK keeps it
  // resizable, and the window manager is told its only size.
  void fix_size(int w, int h) {
    GdkGeometry g{};
    g.min_width = g.max_width = w;
    g.min_height = g.max_height = h;
    gtk_window_set_geometry_hints(win_, nullptr, &g,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }

  bool dispatch(WindowEvent ev) {
    return shell_.window_handler ? shell_.window_handler(*this, ev) : false;
  }

  GtkShell::Impl& shell_;
  WindowConfig cfg_;
  GtkWindow* win_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  PageBridge bridge_;
  int shown_ = 0;
  bool loaded_ = false;
  bool minimized_ = false;
  int crashes_ = 0;
};

GWindow::GWindow(GtkShell::Impl& shell, const WindowConfig& cfg, WebKitWebView* related)
    : shell_(shell),
      cfg_(cfg),
      bridge_(cfg.label,
              PageBridge::Hooks{
                  [this](const std::string& text) {
                    auto script = deliver_script(text);
                    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr);
                  },
                  [](std::function<void()> task) { GtkShell::Impl::post(std::move(task)); },
              }) {
  win_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(win_);
  gtk_window_set_title(win_, cfg.title.c_str());
  gtk_window_set_role(win_, cfg.label.c_str());
  gtk_window_set_default_size(win_, int(cfg.size.width), int(cfg.size.height));
  if (cfg.min_size) {
    GdkGeometry g{};
    g.min_width = int(cfg.min_size->width);
    g.min_height = int(cfg.min_size->height);
    gtk_window_set_geometry_hints(win_, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (!cfg.resizable) fix_size(int(cfg.size.width), int(cfg.size.height));
  gtk_window_set_decorated(win_, cfg.decorations);
  gtk_window_set_keep_above(win_, cfg.always_on_top);
  gtk_window_set_skip_taskbar_hint(win_, cfg.skip_taskbar);
  gtk_window_set_skip_pager_hint(win_, cfg.skip_taskbar);
  if (cfg.all_workspaces) gtk_window_stick(win_);
  gtk_window_set_accept_focus(win_, TRUE);
  gtk_window_set_focus_on_map(win_, cfg.focus);
  GList* icons = nullptr;
  for (auto* pb : shell.icons) icons = g_list_append(icons, pb);
  gtk_window_set_icon_list(win_, icons);
  g_list_free(icons);

  GdkScreen* screen = gtk_widget_get_screen(widget());
  const bool see_through = cfg.transparent && gdk_screen_is_composited(screen);
  if (see_through) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget(), rgba);
    gtk_widget_set_app_paintable(widget(), TRUE);
  }

  // Each web view has its own content manager, so a message names its web view by the
  // manager that received it.
  content_ = webkit_user_content_manager_new();
  auto script = bridge_user_script(cfg.label);
  WebKitUserScript* us =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, us);
  webkit_user_script_unref(us);
  g_signal_connect(content_, "script-message-received::tunedock", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler(content_, kMessageHandler);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Both pages come from one origin and are tiny: one web process serves both (each web
  // view still has its own content manager, so messages still name their window).
  view_ = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                             content_, "settings", settings, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context,
                             "user-content-manager", content_, "settings", settings, nullptr));
  g_object_unref(settings);
  if (see_through) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(win_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(win_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(win_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(win_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(win_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(win_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_crashed), this);

  webkit_web_view_load_uri(view_, page_uri(cfg.page).c_str());
}

GWindow::~GWindow() {
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(win_, this);
  gtk_widget_destroy(widget());
  g_object_unref(win_);
  g_object_unref(content_);
}

WindowState GWindow::state() const {
  WindowState st;
  st.label = cfg_.label;
  const int s = scale();
  st.visible = gtk_widget_get_visible(widget());
  st.minimized = minimized_;
  st.focused = st.visible && gtk_window_is_active(win_);
  int x = 0, y = 0, w = 0, h = 0;
  GdkWindow* gw = gtk_widget_get_window(widget());
  if (gw && st.visible) {
    // What the window system has now: the frame's corner and the inner size.
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    x = frame.x;
    y = frame.y;
    w = gdk_window_get_width(gw);
    h = gdk_window_get_height(gw);
  } else {
    gtk_window_get_position(win_, &x, &y);
    gtk_window_get_size(win_, &w, &h);
  }
  st.x = x * s;
  st.y = y * s;
  st.width = std::uint32_t(std::max(0, w * s));
  st.height = std::uint32_t(std::max(0, h * s));
  st.show_count = shown_;
  st.loaded = loaded_;
  const char* uri = webkit_web_view_get_uri(view_);
  st.uri = uri ? uri : "";
  return st;
}

gboolean GWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GWindow*>(self);
  // Windows are never destroyed: an uncancelled close only hides, so the page keeps running.
  if (!w->dispatch(WindowEvent::CloseRequested)) gtk_widget_hide(w->widget());
  return TRUE;
}

gboolean GWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GWindow*>(self)->dispatch(WindowEvent::Focused);
  return FALSE;
}

gboolean GWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GWindow*>(self);
  // Hiding takes the focus too; only a shown window loses it to the user.
  if (gtk_widget_get_visible(w->widget())) w->dispatch(WindowEvent::FocusLost);
  return FALSE;
}

gboolean GWindow::on_state(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
  static_cast<GWindow*>(self)->minimized_ = ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  return FALSE;
}

void GWindow::on_realize(GtkWidget*, gpointer self) {
  auto* w = static_cast<GWindow*>(self);
  const auto& c = w->cfg_;
  if (c.maximizable && c.minimizable && c.resizable) return;
  // What the window manager offers on the frame and its menu.
  int functions = GDK_FUNC_MOVE;
  if (c.closable) functions |= GDK_FUNC_CLOSE;
  if (c.resizable) functions |= GDK_FUNC_RESIZE;
  if (c.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (c.minimizable) functions |= GDK_FUNC_MINIMIZE;
  gdk_window_set_functions(gtk_widget_get_window(w->widget()), GdkWMFunction(functions));
}

void GWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* w = static_cast<GWindow*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    lg()->warn("window {}: ignored a page message that is not a text", w->cfg_.label);
    return;
  }
  gchar* text = jsc_value_to_string(value);
  w->bridge_.receive(text ? std::string_view(text) : std::string_view());
  g_free(text);
}

gboolean GWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<GWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string where = uri ? std::string(request_path(uri)) : std::string();
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    lg()->warn("window {}: refused to open a new window for {}", w->cfg_.label,
               velmora::escape_control(where));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Frames included: nothing but the program's own page may load in its windows.
  if (!uri || !is_embedded_origin(uri)) {
    lg()->warn("window {}: refused to leave the program's page for {}", w->cfg_.label,
               velmora::escape_control(where));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

void GWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer self) {
  auto* w = static_cast<GWindow*>(self);
  if (ev == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    w->bridge_.document_committed(uri ? uri : "");
    w->loaded_ = false;
  } else if (ev == WEBKIT_LOAD_FINISHED) {
    if (!w->loaded_) lg()->info("window {}: page loaded", w->cfg_.label);
    w->loaded_ = true;
  }
}

gboolean GWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self) {
  auto* w = static_cast<GWindow*>(self);
  // A navigation this shell refused ends here too; that was logged when it was refused.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  lg()->warn("window {}: the page {} did not load: {}", w->cfg_.label,
             velmora::escape_control(request_path(uri ? uri : "")),
             error && error->message ? error->message : "unknown error");
  return FALSE;
}

void GWindow::on_crashed(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                         gpointer self) {
  auto* w = static_cast<GWindow*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                         : "was ended";
  lg()->error("window {}: the page's web process {}", w->cfg_.label, why);
  // A window without its page is useless; load it again, but not in an endless loop.
  if (++w->crashes_ <= 3) webkit_web_view_load_uri(view, page_uri(w->cfg_.page).c_str());
}

// ---- tray ----

class GCheckItem : public CheckItem {
 public:
  explicit GCheckItem(GtkCheckMenuItem* item) : item_(item) { g_object_ref(item_); }
  ~GCheckItem() override { g_object_unref(item_); }
  Status set_checked(bool checked) override {
    // Setting the mark activates the item; that is not the user's pick.
    quiet_ = true;
    gtk_check_menu_item_set_active(item_, checked);
    quiet_ = false;
    return {};
  }
  Expected<bool> is_checked() override { return bool(gtk_check_menu_item_get_active(item_)); }
  bool quiet() const { return quiet_; }

 private:
  GtkCheckMenuItem* item_;
  bool quiet_ = false;
};

namespace {

struct MenuPick {
  GtkShell::Impl* shell;
  std::string id;
};

void on_menu_activate(GtkMenuItem*, gpointer data) {
  auto* pick = static_cast<MenuPick*>(data);
  auto& shell = *pick->shell;
  if (shell.check_item && shell.check_item->quiet()) return;
  if (shell.tray_handlers.on_menu) shell.tray_handlers.on_menu(pick->id);
}

void drop_pick(gpointer data, GClosure*) {
  delete static_cast<MenuPick*>(data);
}

gboolean on_tray_button(GtkStatusIcon*, GdkEventButton* ev, gpointer data) {
  auto& shell = *static_cast<GtkShell::Impl*>(data);
  TrayEvent te;
  te.kind = ev->type == GDK_2BUTTON_PRESS ? TrayEvent::Kind::DoubleClick : TrayEvent::Kind::Click;
  te.button = ev->button == 1   ? MouseButton::Left
              : ev->button == 3 ? MouseButton::Right
                                : MouseButton::Middle;
  te.state = ev->type == GDK_BUTTON_RELEASE ? ButtonState::Up : ButtonState::Down;
  if (auto r = shell.tray_rect()) te.rect = *r;
  shell.dispatch_tray(te);
  return FALSE;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void on_tray_popup(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
  auto& shell = *static_cast<GtkShell::Impl*>(data);
  gtk_menu_popup(GTK_MENU(shell.menu), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                 button, time);
}

gboolean on_tray_size(GtkStatusIcon* icon, gint size, gpointer data) {
  auto& shell = *static_cast<GtkShell::Impl*>(data);
  if (GdkPixbuf* pb = shell.icon_for(size)) {
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pb, size, size, GDK_INTERP_BILINEAR);
    gtk_status_icon_set_from_pixbuf(icon, scaled);
    g_object_unref(scaled);
  }
  return TRUE;
}

gboolean check_tray_embedded(gpointer data) {
  auto& shell = *static_cast<GtkShell::Impl*>(data);
  if (shell.tray && !gtk_status_icon_is_embedded(shell.tray))
    lg()->warn(
        "there is no system tray to show the icon in; the program goes on without it (start "
        "it again to open the settings window)");
  return G_SOURCE_REMOVE;
}

void on_tray_embedded(GObject* icon, GParamSpec*, gpointer) {
  if (gtk_status_icon_is_embedded(GTK_STATUS_ICON(icon)))
    lg()->info("the tray icon is in the system tray");
}
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

GdkPixbuf* GtkShell::Impl::icon_for(int size) const {
  for (auto* pb : icons)
    if (gdk_pixbuf_get_width(pb) >= size) return pb;
  return icons.empty() ? nullptr : icons.back();
}

std::optional<TrayRect> GtkShell::Impl::tray_rect() const {
  if (!tray) return std::nullopt;
  GdkScreen* screen = nullptr;
  GdkRectangle area{};
  GtkOrientation orientation;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!gtk_status_icon_get_geometry(tray, &screen, &area, &orientation)) return std::nullopt;
  G_GNUC_END_IGNORE_DEPRECATIONS
  GdkDisplay* display = screen ? gdk_screen_get_display(screen) : gdk_display_get_default();
  GdkMonitor* m = gdk_display_get_monitor_at_point(display, area.x, area.y);
  int s = m ? gdk_monitor_get_scale_factor(m) : 1;
  Rect r = physical_rect(area, s);
  return TrayRect{r.x, r.y, r.width, r.height, false};
}

// ---- the shell ----

GtkShell::Impl::~Impl() {
  windows.clear();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (tray) {
    g_signal_handlers_disconnect_by_data(tray, this);
    gtk_status_icon_set_visible(tray, FALSE);
    g_object_unref(tray);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  check_item.reset();
  if (menu) gtk_widget_destroy(menu);
  for (auto* pb : icons) g_object_unref(pb);
  if (context) g_object_unref(context);
}

namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto fail = [&](const std::string& why) {
    lg()->warn("refused the request for {}: {}",
               velmora::escape_control(request_path(uri ? uri : "")), why);
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
  };
  if (!uri || !is_embedded_origin(uri)) return fail("not the program's own origin");
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = find_asset(embedded_assets(), path ? path : "");
  if (!asset) return fail("the program carries no page");
  auto bytes = decompress(*asset);
  if (!bytes) return fail(bytes.error());
  GBytes* data = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(bytes->size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, std::string(mime_type(asset->key)).c_str());
  // The page loads its script and style sheet in CORS mode.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kOrigin).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

}  // namespace

// GTK's and the web engine's own complaints (a window-system call that failed, a
// critical check) go to the program's log, and the program goes on.
static GLogWriterOutput write_glib_log(GLogLevelFlags level, const GLogField* fields, gsize n,
                                       gpointer) {
  std::string_view domain = "glib", message;
  for (gsize i = 0; i < n; ++i) {
    std::string_view key = fields[i].key;
    if (fields[i].length >= 0 && key != "MESSAGE" && key != "GLIB_DOMAIN") continue;
    auto* value = static_cast<const char*>(fields[i].value);
    std::string_view text =
        fields[i].length < 0 ? std::string_view(value) : std::string_view(value, fields[i].length);
    if (key == "MESSAGE") message = text;
    if (key == "GLIB_DOMAIN") domain = text;
  }
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
    lg()->error("{}: {}", domain, message);
  else if (level & G_LOG_LEVEL_WARNING)
    lg()->warn("{}: {}", domain, message);
  else if (level & G_LOG_LEVEL_MESSAGE)
    lg()->info("{}: {}", domain, message);
  // Debug and info records stay quiet, as GLib keeps them by default.
  return G_LOG_WRITER_HANDLED;
}

Expected<std::unique_ptr<GtkShell>> GtkShell::open(const ShellOptions& options) {
  // The tray icon's rectangle and placing windows by position need X11 (XWayland will do).
  gdk_set_allowed_backends("x11");
  g_set_prgname("tunedock");
  static std::once_flag writer;
  std::call_once(writer, [] { g_log_set_writer_func(write_glib_log, nullptr, nullptr); });
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return Error{"no display (DISPLAY is not set)"};
  if (!gtk_init_check(nullptr, nullptr))
    return Error{std::string("cannot open the display ") + display};

  // With hardware acceleration off nothing is drawn through the GPU; this keeps the web
  // engine from setting up GPU buffer sharing (and a software GL with its threads) anyway.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);

  auto impl = std::make_unique<Impl>();
  impl->options = options;
  for (const auto& img : app_icon_images()) {
    GInputStream* in =
        g_memory_input_stream_new_from_data(img.png.data(), gssize(img.png.size()), nullptr);
    GErrorText err;
    GdkPixbuf* pb = gdk_pixbuf_new_from_stream(in, nullptr, &err.e);
    g_object_unref(in);
    if (!pb) return Error{"the program's icon cannot be read: " + err.text()};
    impl->icons.push_back(pb);
  }
  GList* defaults = nullptr;
  for (auto* pb : impl->icons) defaults = g_list_append(defaults, pb);
  gtk_window_set_default_icon_list(defaults);
  g_list_free(defaults);

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.web_data_dir.c_str(), "base-cache-directory",
      options.web_cache_dir.c_str(), nullptr);
  impl->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Two small pages that are loaded once: keep no cache of other documents.
  webkit_web_context_set_cache_model(impl->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(impl->context, std::string(kScheme).c_str(), serve_asset,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kScheme).c_str());

  WebKitWebView* first = nullptr;
  for (const auto& cfg : window_configs()) {
    auto w = std::make_unique<GWindow>(*impl, cfg, first);
    if (!first) first = w->view();
    impl->windows.emplace(cfg.label, std::move(w));
  }
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  for (auto& [_, w] : impl_->windows)
    w->bridge().set_call_handler([this](PageCall call) {
      if (impl_->page_handler) return impl_->page_handler(std::move(call));
      call.answer(false, "the program is not ready");
    });
}

GtkShell::~GtkShell() = default;

Window* GtkShell::window(std::string_view label) {
  return impl_->find(label);
}

Expected<std::vector<Monitor>> GtkShell::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return Error{"there is no display"};
  std::vector<Monitor> out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    int s = gdk_monitor_get_scale_factor(m);
    GdkRectangle geo{}, work{};
    gdk_monitor_get_geometry(m, &geo);
    gdk_monitor_get_workarea(m, &work);
    out.push_back(Monitor{physical_rect(geo, s), physical_rect(work, s), double(s)});
  }
  return out;
}

std::optional<Monitor> GtkShell::primary_monitor() {
  auto list = monitors();
  if (!list) return std::nullopt;
  for (const auto& m : *list)
    if (m.area.x <= 0 && 0 < m.area.x + m.area.width && m.area.y <= 0 &&
        0 < m.area.y + m.area.height)
      return m;
  return std::nullopt;
}

Expected<std::shared_ptr<CheckItem>> GtkShell::build_tray(const TrayConfig& config,
                                                          const std::string& check_id,
                                                          TrayHandlers handlers) {
  auto& s = *impl_;
  if (s.tray) return Error{"tray icon " + config.id + " already exists"};
  const MenuItem* check = nullptr;
  for (const auto& item : config.menu)
    if (item.kind == MenuItem::Kind::Check && item.id == check_id) check = &item;
  if (!check) return Error{"the tray menu has no check item " + check_id};
  if (s.icons.empty()) return Error{"the program has no icon for the tray"};

  s.tray_handlers = std::move(handlers);
  s.menu = gtk_menu_new();
  g_object_ref_sink(s.menu);
  for (const auto& item : config.menu) {
    GtkWidget* w = nullptr;
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        w = gtk_separator_menu_item_new();
        break;
      case MenuItem::Kind::Check:
        w = gtk_check_menu_item_new_with_label(item.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.checked);
        break;
      case MenuItem::Kind::Item:
        w = gtk_menu_item_new_with_label(item.text.c_str());
        break;
    }
    if (item.kind != MenuItem::Kind::Separator) {
      g_signal_connect_data(w, "activate", G_CALLBACK(on_menu_activate), new MenuPick{&s, item.id},
                            drop_pick, GConnectFlags(0));
      s.menu_items[item.id] = w;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(s.menu), w);
  }
  gtk_widget_show_all(s.menu);
  s.check_item = std::make_shared<GCheckItem>(GTK_CHECK_MENU_ITEM(s.menu_items[check_id]));

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  s.tray = gtk_status_icon_new_from_pixbuf(s.icons.back());
  gtk_status_icon_set_name(s.tray, "tunedock");
  gtk_status_icon_set_title(s.tray, config.tooltip.c_str());
  gtk_status_icon_set_tooltip_text(s.tray, config.tooltip.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(s.tray, "button-press-event", G_CALLBACK(on_tray_button), &s);
  g_signal_connect(s.tray, "button-release-event", G_CALLBACK(on_tray_button), &s);
  g_signal_connect(s.tray, "popup-menu", G_CALLBACK(on_tray_popup), &s);
  g_signal_connect(s.tray, "size-changed", G_CALLBACK(on_tray_size), &s);
  g_signal_connect(s.tray, "notify::embedded", G_CALLBACK(on_tray_embedded), nullptr);
  // A desktop without a system tray still runs the program; say so once.
  g_timeout_add_seconds(3, check_tray_embedded, &s);
  return std::shared_ptr<CheckItem>(s.check_item);
}

void GtkShell::on_window_event(WindowEventHandler handler) {
  impl_->window_handler = std::move(handler);
}

void GtkShell::post(std::function<void()> task) {
  Impl::post(std::move(task));
}

void GtkShell::exit(int code) {
  {
    std::lock_guard lk(impl_->exit_mu);
    if (!impl_->exit_code) impl_->exit_code = code;
  }
  g_main_context_wakeup(nullptr);
}

int GtkShell::run() {
  for (;;) {
    {
      std::lock_guard lk(impl_->exit_mu);
      if (impl_->exit_code) return *impl_->exit_code;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
}

void GtkShell::on_page_call(PageCallHandler handler) {
  impl_->page_handler = std::move(handler);
}

void GtkShell::set_event_observer(EventObserver observer) {
  std::lock_guard lk(impl_->observer_mu);
  impl_->observer = std::move(observer);
}

// ---- the window system's side, for the control channel ----

Status GtkShell::deliver_tray_click(std::optional<TrayRect> rect) {
  if (!impl_->tray) return Error{"there is no tray icon"};
  TrayEvent ev;
  ev.kind = TrayEvent::Kind::Click;
  ev.button = MouseButton::Left;
  ev.state = ButtonState::Up;
  if (!rect) rect = impl_->tray_rect();
  if (!rect) return Error{"the tray icon is not shown, so it has no place; give `rect`"};
  ev.rect = *rect;
  impl_->dispatch_tray(ev);
  return {};
}

Status GtkShell::deliver_menu_pick(const std::string& item_id) {
  if (!impl_->tray) return Error{"there is no tray icon"};
  auto it = impl_->menu_items.find(item_id);
  if (item_id.empty() || it == impl_->menu_items.end())
    return Error{"the tray menu has no item " + item_id};
  // As a click on the item: a check item flips its mark, then the program hears of it.
  gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
  return {};
}

Status GtkShell::deliver_window_action(std::string_view label, std::string_view action) {
  GWindow* w = impl_->find(label);
  if (!w) return Error{"there is no window " + std::string(label)};
  auto handler = impl_->window_handler;
  if (action == "show") {
    (void)w->show();
    return w->set_focus();
  }
  if (action == "hide") return w->hide();
  if (action == "minimize") {
    gtk_window_iconify(GTK_WINDOW(w->widget()));
    return {};
  }
  if (action == "focus-lost") {
    if (handler) handler(*w, WindowEvent::FocusLost);
    return {};
  }
  if (action == "close") {
    bool cancelled = handler && handler(*w, WindowEvent::CloseRequested);
    if (!cancelled) (void)w->hide();
    return {};
  }
  return Error{"unknown window action " + std::string(action) +
               " (show, hide, minimize, focus-lost or close)"};
}

std::optional<WindowState> GtkShell::window_state(std::string_view label) const {
  GWindow* w = impl_->find(label);
  if (!w) return std::nullopt;
  return w->state();
}

namespace {

struct Pending {
  std::function<void(Expected<std::string>)> done;
};

cairo_status_t append_png(void* out, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void snapshot_ready(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  GErrorText err;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &err.e);
  if (!surface) return p->done(Error{"no snapshot: " + err.text()});
  std::string png;
  auto st = cairo_surface_write_to_png_stream(surface, append_png, &png);
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS)
    return p->done(Error{std::string("no snapshot: ") + cairo_status_to_string(st)});
  p->done(std::move(png));
}

void script_ready(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  GErrorText err;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &err.e);
  if (!value) return p->done(Error{"the script failed: " + err.text()});
  std::string json = "null";
  if (!jsc_value_is_undefined(value)) {
    char* text = jsc_value_to_json(value, 0);
    if (!text) {
      g_object_unref(value);
      return p->done(Error{"the script's result cannot be written as JSON"});
    }
    json = text;
    g_free(text);
  }
  g_object_unref(value);
  p->done(std::move(json));
}

}  // namespace

void GtkShell::snapshot(std::string_view label, std::function<void(Expected<std::string>)> done) {
  GWindow* w = impl_->find(label);
  if (!w) return done(Error{"there is no window " + std::string(label)});
  // A hidden window shows nothing on screen; its page is still drawn whole.
  auto region = gtk_widget_get_visible(w->widget()) ? WEBKIT_SNAPSHOT_REGION_VISIBLE
                                                    : WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT;
  webkit_web_view_get_snapshot(w->view(), region, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               snapshot_ready, new Pending{std::move(done)});
}

void GtkShell::run_script(std::string_view label, std::string body,
                          std::function<void(Expected<std::string>)> done) {
  GWindow* w = impl_->find(label);
  if (!w) return done(Error{"there is no window " + std::string(label)});
  webkit_web_view_call_async_javascript_function(w->view(), body.c_str(), gssize(body.size()),
                                                 nullptr, nullptr, nullptr, nullptr, script_ready,
                                                 new Pending{std::move(done)});
}

}  // namespace tunedock::shell::gtk

extern "C" tunedock::shell::OpenedShell* tunedock_open_gtk_shell(
    const tunedock::shell::ShellOptions* options) {
  using tunedock::shell::OpenedShell;
  auto shell = tunedock::shell::gtk::GtkShell::open(*options);
  if (!shell) return new OpenedShell(velmora::Error{shell.error()});
  return new OpenedShell(std::unique_ptr<tunedock::shell::Shell>(std::move(*shell)));
}
