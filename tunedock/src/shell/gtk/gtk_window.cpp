#include "shell/gtk/gtk_window.hpp"

#include <string>

#include "shell/gtk/gtk_util.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/shell_log.hpp"
#include "shell/web/assets.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell::gtk {

using velmora::Expected;
using velmora::Status;

namespace {

// The name the page's texts arrive under, and the injected script's way of posting them.
constexpr const char* kMessageHandler = "tunedock";
constexpr std::string_view kPostFunction =
    "((h) => (text) => h.postMessage(text))(window.webkit.messageHandlers.tunedock)";

}  // namespace

struct GWindow::Signals {
  static gboolean close_request(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    // Windows are never destroyed: an uncancelled close only hides, so the page keeps running.
    if (!w->dispatch(WindowEvent::CloseRequested)) gtk_widget_hide(w->widget());
    return TRUE;
  }

  static gboolean focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GWindow*>(self)->dispatch(WindowEvent::Focused);
    return FALSE;
  }

  static gboolean focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    // Hiding takes the focus too; only a shown window loses it to the user.
    if (gtk_widget_get_visible(w->widget())) w->dispatch(WindowEvent::FocusLost);
    return FALSE;
  }

  static gboolean window_state(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
    static_cast<GWindow*>(self)->minimized_ = ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    return FALSE;
  }

  static void realize(GtkWidget*, gpointer self) {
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

  static void message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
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

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    std::string where = uri ? std::string(web::request_path(uri)) : std::string();
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      lg()->warn("window {}: refused to open a new window for {}", w->cfg_.label,
                 velmora::escape_control(where));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Frames included: nothing but the program's own page may load in its windows.
    if (!uri || !web::is_embedded_origin(uri)) {
      lg()->warn("window {}: refused to leave the program's page for {}", w->cfg_.label,
                 velmora::escape_control(where));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
  }

  static void load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer self) {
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

  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                              gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    // A navigation this shell refused ends here too; that was logged when it was refused.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
      return FALSE;
    lg()->warn("window {}: the page {} did not load: {}", w->cfg_.label,
               velmora::escape_control(web::request_path(uri ? uri : "")),
               error && error->message ? error->message : "unknown error");
    return FALSE;
  }

  static void crashed(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                      gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                           : "was ended";
    lg()->error("window {}: the page's web process {}", w->cfg_.label, why);
    // A window without its page is useless; load it again, but not in an endless loop.
    if (++w->crashes_ <= 3) webkit_web_view_load_uri(view, page_uri(w->cfg_.page).c_str());
  }
};

GWindow::GWindow(WindowHost& host, const WindowConfig& cfg, WebKitWebView* related)
    : host_(host),
      cfg_(cfg),
      bridge_(cfg.label, web::PageBridge::Hooks{
                             [this](const std::string& text) {
                               auto script = web::deliver_script(text);
                               webkit_web_view_evaluate_javascript(view_, script.c_str(), -1,
                                                                   nullptr, nullptr, nullptr,
                                                                   nullptr, nullptr);
                             },
                             [](std::function<void()> task) { post_to_main(std::move(task)); },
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
  for (auto* pb : host.icons()) icons = g_list_append(icons, pb);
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
  auto script = web::bridge_user_script(cfg.label, kPostFunction);
  WebKitUserScript* us =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, us);
  webkit_user_script_unref(us);
  g_signal_connect(content_, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(Signals::message), this);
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
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host.context(),
                             "user-content-manager", content_, "settings", settings, nullptr));
  g_object_unref(settings);
  if (see_through) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(win_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(win_, "delete-event", G_CALLBACK(Signals::close_request), this);
  g_signal_connect(win_, "focus-in-event", G_CALLBACK(Signals::focus_in), this);
  g_signal_connect(win_, "focus-out-event", G_CALLBACK(Signals::focus_out), this);
  g_signal_connect(win_, "window-state-event", G_CALLBACK(Signals::window_state), this);
  g_signal_connect(win_, "realize", G_CALLBACK(Signals::realize), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::crashed), this);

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

Expected<bool> GWindow::is_visible() {
  return bool(gtk_widget_get_visible(widget()));
}

Status GWindow::show() {
  gtk_widget_show(widget());
  ++shown_;
  return {};
}

Status GWindow::hide() {
  gtk_widget_hide(widget());
  return {};
}

Status GWindow::unminimize() {
  gtk_window_deiconify(win_);
  return {};
}

Status GWindow::set_focus() {
  if (!gtk_widget_get_visible(widget())) return {};
  gtk_window_present_with_time(win_, focus_time(widget()));
  return {};
}

Status GWindow::set_size(std::uint32_t width, std::uint32_t height) {
  int s = scale();
  int w = std::max(1, to_logical(width, s)), h = std::max(1, to_logical(height, s));
  if (!cfg_.resizable) fix_size(w, h);
  gtk_window_resize(win_, w, h);
  return {};
}

Status GWindow::set_position(std::int32_t x, std::int32_t y) {
  int s = scale();
  gtk_window_move(win_, to_logical(x, s), to_logical(y, s));
  return {};
}

Expected<double> GWindow::scale_factor() {
  return double(scale());
}

Status GWindow::emit(std::string_view event, std::string_view payload_json) {
  host_.observe(cfg_.label, event, payload_json);
  // Events come from any thread (the engine's among them); the page lives on the main one.
  post_to_main(
      [this, e = std::string(event), p = std::string(payload_json)] { bridge_.emit(e, p); });
  return {};
}

void GWindow::minimize() {
  gtk_window_iconify(win_);
}

// A window the user may not resize is still sized by the program: GTK keeps it resizable,
// and the window manager is told its only size.
void GWindow::fix_size(int w, int h) {
  GdkGeometry g{};
  g.min_width = g.max_width = w;
  g.min_height = g.max_height = h;
  gtk_window_set_geometry_hints(win_, nullptr, &g,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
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

}  // namespace tunedock::shell::gtk
