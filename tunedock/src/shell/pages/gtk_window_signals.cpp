// What the window system and the web engine tell a window, and what the window makes of it.

#include <memory>
#include <string>

#include "shell/gtk/gtk_util.hpp"
#include "shell/gtk/shell_log.hpp"
#include "shell/pages/gtk_window.hpp"
#include "shell/web/assets.hpp"
#include "shell/web/navigation.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell::gtk {

namespace {

// A message as WebKitGTK hands it over: the page's own JavaScript value, measured and cut
// in the web engine's own context so that a huge text is not copied to be refused.
class JsMessage final : public web::PostedValue {
 public:
  JsMessage(JSCValue* value, bool owned) : value_(value), owned_(owned) {}
  ~JsMessage() override {
    if (owned_) g_object_unref(value_);
  }
  JsMessage(const JsMessage&) = delete;
  JsMessage& operator=(const JsMessage&) = delete;

  bool is_text() const override { return jsc_value_is_string(value_); }
  double text_length() const override {
    JSCValue* fn = jsc_context_evaluate(jsc_value_get_context(value_), "(s) => s.length", -1);
    JSCValue* n = jsc_value_function_call(fn, JSC_TYPE_VALUE, value_, G_TYPE_NONE);
    double out = jsc_value_to_double(n);
    g_object_unref(n);
    g_object_unref(fn);
    return out;
  }
  std::string text_head(int units) const override {
    JSCValue* fn =
        jsc_context_evaluate(jsc_value_get_context(value_), "(s, n) => s.slice(0, n)", -1);
    JSCValue* head =
        jsc_value_function_call(fn, JSC_TYPE_VALUE, value_, G_TYPE_INT, units, G_TYPE_NONE);
    gchar* utf8 = jsc_value_to_string(head);
    std::string out = utf8 ? utf8 : "";
    g_free(utf8);
    g_object_unref(head);
    g_object_unref(fn);
    return out;
  }
  bool has_property(const char* name) const override {
    return jsc_value_is_object(value_) && jsc_value_object_has_property(value_, name);
  }
  std::unique_ptr<web::PostedValue> property(const char* name) const override {
    return std::make_unique<JsMessage>(jsc_value_object_get_property(value_, name), true);
  }

 private:
  JSCValue* value_;
  bool owned_;
};

}  // namespace

struct GWindow::Signals {
  static gboolean close_request(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    // Windows are never destroyed: an uncancelled close only hides, so the page keeps running.
    if (!w->dispatch(WindowEvent::CloseRequested)) gtk_widget_hide(w->widget());
    return TRUE;
  }

  static gboolean destroy_event(GtkWidget*, GdkEvent*, gpointer self) {
    // The window system destroyed the window; GTK takes it down next (see QuietGtkChecks).
    static_cast<GWindow*>(self)->quiet_.emplace();
    return FALSE;
  }

  static void destroyed(GtkWidget*, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    w->quiet_.reset();
    // Only the window system destroys a window: the program never does while it runs.
    lg()->warn("window {}: destroyed by the window system; it is made again when next shown",
               w->cfg_.label);
    w->let_go(false);
  }

  static gboolean focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GWindow*>(self)->dispatch(WindowEvent::Focused);
    return FALSE;
  }

  static gboolean focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    // Hiding takes the focus too; only a shown window loses it to the user. A popup of the
    // window's own (a list of choices opened in its page) takes the focus for a while and
    // gives it back: that is no loss either.
    if (gtk_widget_get_visible(w->widget()) && !w->own_popup_is_up())
      w->dispatch(WindowEvent::FocusLost);
    return FALSE;
  }

  static gboolean window_state(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    w->minimized_ = ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    w->host_.changed(*w);
    return FALSE;
  }

  // Shown, hidden, moved or resized: the program keeps what it needs to make the window
  // again as it was.
  static gboolean changed(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    w->host_.changed(*w);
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

  // The web view's own menu (back, forward, reload) has no use in either window; a popup
  // would also take the focus and so hide the mixer, leaving the menu behind.
  static gboolean context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                               gpointer) {
    return TRUE;
  }

  static void message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (auto head = web::oversized_head(JsMessage(value, false)))
      return w->bridge_.refuse_oversized(*head);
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
    // Frames included: nothing but the program's own page may load in its windows.
    const auto what = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                          ? web::Navigation::NewWindow
                          : web::Navigation::Load;
    if (auto refusal = web::navigation_refusal(what, uri ? uri : "")) {
      lg()->warn("window {}: {}", w->cfg_.label, *refusal);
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
      w->fail_scripts(kPageWentAway);
      w->restarts_.unloaded();
      w->reshow_page_ = true;
    } else if (ev == WEBKIT_LOAD_FINISHED) {
      if (!w->restarts_.is_loaded()) lg()->info("window {}: page loaded", w->cfg_.label);
      w->restarts_.loaded(std::chrono::steady_clock::now());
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

  static void crashed(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    w->page_ended(reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                  : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                       : "was ended");
  }
};

void GWindow::connect_signals() {
  g_signal_connect(content_, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(Signals::message), this);
  g_signal_connect(win_, "delete-event", G_CALLBACK(Signals::close_request), this);
  g_signal_connect(win_, "destroy-event", G_CALLBACK(Signals::destroy_event), this);
  g_signal_connect(win_, "destroy", G_CALLBACK(Signals::destroyed), this);
  g_signal_connect(win_, "focus-in-event", G_CALLBACK(Signals::focus_in), this);
  g_signal_connect(win_, "focus-out-event", G_CALLBACK(Signals::focus_out), this);
  g_signal_connect(win_, "window-state-event", G_CALLBACK(Signals::window_state), this);
  g_signal_connect(win_, "configure-event", G_CALLBACK(Signals::changed), this);
  g_signal_connect(win_, "map-event", G_CALLBACK(Signals::changed), this);
  g_signal_connect(win_, "unmap-event", G_CALLBACK(Signals::changed), this);
  keys_.attach(win_, view_);
  g_signal_connect(win_, "realize", G_CALLBACK(Signals::realize), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(Signals::context_menu), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::crashed), this);
}

}  // namespace tunedock::shell::gtk
