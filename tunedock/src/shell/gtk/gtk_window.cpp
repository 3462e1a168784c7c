#include "shell/gtk/gtk_window.hpp"

#include <string>

#include "shell/gtk/gtk_util.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/shell_log.hpp"
#include "shell/web/assets.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell::gtk {

using velmora::Error;
using velmora::Expected;
using velmora::Status;

namespace {

// The name the page's texts arrive under, and the injected script's way of posting them.
constexpr const char* kMessageHandler = "tunedock";
constexpr std::string_view kPostFunction =
    "((h) => (text) => h.postMessage(text))(window.webkit.messageHandlers.tunedock)";

// The length of a JavaScript string in UTF-16 units, and its first characters, read in the
// web engine's own context so that a huge text is not copied to be refused. A text has at
// least as many UTF-8 bytes as UTF-16 units.
double js_length(JSCValue* text) {
  JSCContext* ctx = jsc_value_get_context(text);
  JSCValue* fn = jsc_context_evaluate(ctx, "(s) => s.length", -1);
  JSCValue* n = jsc_value_function_call(fn, JSC_TYPE_VALUE, text, G_TYPE_NONE);
  double out = jsc_value_to_double(n);
  g_object_unref(n);
  g_object_unref(fn);
  return out;
}

std::string js_head(JSCValue* text, int chars) {
  JSCContext* ctx = jsc_value_get_context(text);
  JSCValue* fn = jsc_context_evaluate(ctx, "(s, n) => s.slice(0, n)", -1);
  JSCValue* head =
      jsc_value_function_call(fn, JSC_TYPE_VALUE, text, G_TYPE_INT, chars, G_TYPE_NONE);
  gchar* utf8 = jsc_value_to_string(head);
  std::string out = utf8 ? utf8 : "";
  g_free(utf8);
  g_object_unref(head);
  g_object_unref(fn);
  return out;
}

// The head of a text the page's bridge found too long to send ({tooLong, head}), or of
// a text posted past the bridge that is too long; nothing for any other message.
std::optional<std::string> oversized_head(JSCValue* value) {
  if (jsc_value_is_string(value)) {
    if (js_length(value) <= double(web::kMaxRequestBytes)) return std::nullopt;
    return js_head(value, 64);
  }
  if (!jsc_value_is_object(value) || !jsc_value_object_has_property(value, "tooLong"))
    return std::nullopt;
  JSCValue* head = jsc_value_object_get_property(value, "head");
  std::string out;
  if (jsc_value_is_string(head)) out = js_head(head, 64);
  g_object_unref(head);
  return out;
}

// The largest icon a window that is on no taskbar carries.
constexpr int kSmallIconMax = 32;

// The icons a window carries, from the program's (smallest first). A window manager reads
// them again each time it maps the window (openbox converts every image anew), so a popup
// shown with a click would pay for the large ones on every show: some 10 ms of each show on
// a test desktop. A window on no taskbar shows its icon at most small, in a window switcher.
std::vector<GdkPixbuf*> window_icons(const std::vector<GdkPixbuf*>& all, bool skip_taskbar) {
  if (!skip_taskbar || all.empty()) return all;
  std::vector<GdkPixbuf*> out;
  for (auto* pb : all)
    if (gdk_pixbuf_get_width(pb) <= kSmallIconMax) out.push_back(pb);
  if (out.empty()) out.push_back(all.front());
  return out;
}

// A Tab past the page's last control (or a Shift+Tab before its first) makes the engine
// blur the page's window while it hands the focus to the window, which keeps it and brings it
// round to the page's other end: the window never lost the focus, so the page is not told it
// did. (Its listeners on the window come after this one, which the page cannot remove.)
constexpr const char* kKeepFocusScript = R"JS((() => {
  let tabbing = false;
  addEventListener('keydown', (e) => {
    // (Shift+Tab reaches the page as a key the engine leaves "Unidentified", code 9.)
    if ((e.key !== 'Tab' && e.keyCode !== 9) || tabbing) return;
    tabbing = true;
    setTimeout(() => { tabbing = false; }, 0);
  }, true);
  addEventListener('blur', (e) => {
    if (tabbing && e.target === window) e.stopImmediatePropagation();
  }, true);
})();)JS";

const std::string kPageWentAway =
    "the page went away before the script answered (it navigated, was loaded again or its "
    "web process ended)";

}  // namespace

// A `script` request under way: answered once, by the page or by its going away.
struct GWindow::Script {
  Done done;
  void answer(Expected<std::string> result) {
    if (!done) return;
    auto d = std::move(done);
    done = nullptr;
    d(std::move(result));
  }
};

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

  // The page's focus went past its last control (or before its first): the web engine hands
  // it back to the window, which would take it from the web view, and the page would see its
  // window lose the focus (the mixer then stops). The focus stays in the web view instead, and
  // comes round to the page's other end.
  static gboolean focus_move(GtkWidget*, GtkDirectionType dir, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    if (dir != GTK_DIR_TAB_FORWARD && dir != GTK_DIR_TAB_BACKWARD) return FALSE;
    if (gtk_window_get_focus(w->win_) != GTK_WIDGET(w->view_)) return FALSE;
    // The engine hands the focus back on its own (outside any event), and then, done with
    // the key, passes it on to the window as one it did not handle: the focus is brought round
    // then, unless that key was the one played to bring it round (a page with no control).
    GdkEvent* current = gtk_get_current_event();
    if (!current) {
      w->wrap_pending_ = true;
      return TRUE;
    }
    const bool played = (current->type == GDK_KEY_PRESS || current->type == GDK_KEY_RELEASE) &&
                        current->key.send_event;
    gdk_event_free(current);
    if (w->wrap_pending_ && !played) w->wrap_focus(dir == GTK_DIR_TAB_BACKWARD);
    w->wrap_pending_ = false;
    return TRUE;
  }

  // Sees every key event GTK is handed, the web engine's own among them: a key the page
  // did not handle is passed back to GTK once the page is done with it, and when the window
  // was hidden meanwhile (Escape in the mixer), GTK drops it before any widget sees it.
  static gint key_snooper(GtkWidget*, GdkEventKey* ev, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    if (ev->type != GDK_KEY_PRESS || !ev->window || !w->exists()) return FALSE;
    GdkWindow* top = gtk_widget_get_window(w->widget());
    if (top && gdk_window_get_toplevel(ev->window) == top && !gdk_window_is_viewable(ev->window))
      w->key_dropped_ = true;
    return FALSE;
  }

  static gboolean mapped(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    if (w->key_dropped_) w->take_dropped_key();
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

  // The web view's own menu (back, forward, reload) has no use in either window; a popup
  // would also take the focus and so hide the mixer, leaving the menu behind.
  static gboolean context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                               gpointer) {
    return TRUE;
  }

  static void message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* w = static_cast<GWindow*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (auto head = oversized_head(value)) return w->bridge_.refuse_oversized(*head);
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

GWindow::GWindow(WindowHost& host, const WindowConfig& cfg)
    : host_(host),
      cfg_(cfg),
      bridge_(cfg.label, web::PageBridge::Hooks{
                             [this](const std::string& text) {
                               if (!view_) return;
                               auto script = web::deliver_script(text);
                               webkit_web_view_evaluate_javascript(view_, script.c_str(), -1,
                                                                   nullptr, nullptr, nullptr,
                                                                   nullptr, nullptr);
                             },
                             [](std::function<void()> task) { post_to_main(std::move(task)); },
                             [this](const std::string&) {
                               // The page listens: it is ready to hear that it is shown.
                               if (!reshow_page_) return;
                               reshow_page_ = false;
                               if (exists() && gtk_widget_get_visible(widget()))
                                 dispatch(WindowEvent::PageReady);
                             },
                         }) {
  build();
}

void GWindow::build() {
  const auto& cfg = cfg_;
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
  gtk_window_set_accept_focus(win_, TRUE);
  gtk_window_set_focus_on_map(win_, cfg.focus);
  GList* icons = nullptr;
  for (auto* pb : window_icons(host_.icons(), cfg.skip_taskbar)) icons = g_list_append(icons, pb);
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
  us = webkit_user_script_new(kKeepFocusScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
  WebKitWebView* related = host_.related_view(*this);
  view_ = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                             content_, "settings", settings, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host_.context(),
                             "user-content-manager", content_, "settings", settings, nullptr));
  g_object_ref_sink(view_);
  g_object_unref(settings);
  if (see_through) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(win_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(win_, "delete-event", G_CALLBACK(Signals::close_request), this);
  g_signal_connect(win_, "destroy-event", G_CALLBACK(Signals::destroy_event), this);
  g_signal_connect(win_, "destroy", G_CALLBACK(Signals::destroyed), this);
  g_signal_connect(win_, "focus-in-event", G_CALLBACK(Signals::focus_in), this);
  g_signal_connect(win_, "focus-out-event", G_CALLBACK(Signals::focus_out), this);
  g_signal_connect(win_, "window-state-event", G_CALLBACK(Signals::window_state), this);
  g_signal_connect(win_, "focus", G_CALLBACK(Signals::focus_move), this);
  g_signal_connect(win_, "map-event", G_CALLBACK(Signals::mapped), this);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  snooper_ = gtk_key_snooper_install(Signals::key_snooper, this);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(win_, "realize", G_CALLBACK(Signals::realize), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(Signals::context_menu), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::crashed), this);

  restarts_.reset();
  lay_out_hidden();
  load_page();
}

// GTK lays out only what it shows, so the page of a window that was never shown would be laid
// out at no width at all. It gets the window's own size instead: what a hidden page renders
// (the mixer's sessions, and the height it reports for them) is then what the first show shows.
void GWindow::lay_out_hidden() {
  if (gtk_widget_get_visible(widget())) return;
  int w = 0, h = 0;
  gtk_window_get_size(win_, &w, &h);
  GtkRequisition least{};
  gtk_widget_get_preferred_size(GTK_WIDGET(view_), &least, nullptr);
  GtkAllocation a{0, 0, std::max(w, least.width), std::max(h, least.height)};
  gtk_widget_size_allocate(GTK_WIDGET(view_), &a);
}

// The page has no control focused now (the engine cleared it when it handed the focus
// back), so one more Tab (or Shift+Tab) press in it lands on its first (or last) control, in
// the engine's own order. Played a moment later, outside the window's handling of the key,
// and before the next key.
void GWindow::wrap_focus(bool backward) {
  wrap_backward_ = backward;
  if (wrap_source_) return;
  // Ahead of the window system's events, so that a key pressed after this one comes after it.
  wrap_source_ = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        auto* w = static_cast<GWindow*>(self);
        w->wrap_source_ = 0;
        if (w->exists()) w->press_tab(w->wrap_backward_);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// The web engine, having passed a key back to GTK, lets the next key it is given go by
// without sending it to the page, as that one is taken to be the key it passed back. GTK
// dropped that key (its window was hidden), so the first key after the next show would be
// lost: a key of no meaning takes its place.
void GWindow::take_dropped_key() {
  key_dropped_ = false;
  GtkWidget* view = GTK_WIDGET(view_);
  GdkWindow* target = gtk_widget_get_window(view);
  if (!target) return;
  GdkEvent* ev = gdk_event_new(GDK_KEY_PRESS);
  ev->key.window = GDK_WINDOW(g_object_ref(target));
  ev->key.send_event = TRUE;
  ev->key.time = gtk_get_current_event_time();
  ev->key.keyval = GDK_KEY_VoidSymbol;
  gdk_event_set_device(
      ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(view))));
  gtk_widget_event(view, ev);
  gdk_event_free(ev);
}

void GWindow::press_tab(bool backward) {
  GtkWidget* view = GTK_WIDGET(view_);
  GdkWindow* target = gtk_widget_get_window(view);
  if (!target || !gtk_widget_has_focus(view)) return;
  GdkDisplay* display = gtk_widget_get_display(view);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  guint16 keycode = 0;
  guint8 group = 0;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_Tab, &keys,
                                        &n) &&
      n > 0) {
    keycode = guint16(keys[0].keycode);
    group = guint8(keys[0].group);
  }
  g_free(keys);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* ev = gdk_event_new(type);
    ev->key.window = GDK_WINDOW(g_object_ref(target));
    ev->key.time = gtk_get_current_event_time();
    ev->key.send_event = TRUE;  // one of ours
    ev->key.state = backward ? GDK_SHIFT_MASK : 0;
    ev->key.keyval = backward ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab;
    ev->key.hardware_keycode = keycode;
    ev->key.group = group;
    gdk_event_set_device(ev, keyboard);
    gtk_widget_event(view, ev);
    gdk_event_free(ev);
  }
}

// Lets go of the GTK objects: at the end, or when the window system destroyed the window
// (GTK is then destroying it already).
void GWindow::let_go(bool destroy) {
  if (!exists()) return;
  fail_scripts("the window " + cfg_.label + " was destroyed");
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(win_, this);
  bridge_.document_committed("");  // its listeners and the answers owed to it are dropped
  GtkWindow* win = win_;
  WebKitWebView* view = view_;
  WebKitUserContentManager* content = content_;
  GtkWidget* notice = notice_;
  win_ = nullptr;
  view_ = nullptr;
  content_ = nullptr;
  notice_ = nullptr;
  restarts_.unloaded();
  reshow_page_ = false;
  wrap_pending_ = false;
  key_dropped_ = false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (snooper_) gtk_key_snooper_remove(snooper_);
  G_GNUC_END_IGNORE_DEPRECATIONS
  snooper_ = 0;
  if (wrap_source_) g_source_remove(wrap_source_);
  wrap_source_ = 0;
  if (destroy) gtk_widget_destroy(GTK_WIDGET(win));
  if (notice) g_object_unref(notice);
  g_object_unref(view);
  g_object_unref(content);
  g_object_unref(win);
}

GWindow::~GWindow() {
  // At the end of the program nobody waits for these any more: dropped, not answered.
  for (auto& s : scripts_) s->done = nullptr;
  scripts_.clear();
  let_go(true);
}

void GWindow::load_page() {
  webkit_web_view_load_uri(view_, page_uri(cfg_.page).c_str());
}

void GWindow::page_ended(const char* why) {
  const bool again = restarts_.ended(std::chrono::steady_clock::now());
  fail_scripts(kPageWentAway);
  bridge_.document_committed("");
  lg()->error("window {}: the page's web process {}", cfg_.label, why);
  if (!again) return give_up();
  // A window without its page is useless; load it again. A shown window's page starts as
  // if the window had just been shown, once it listens for events (WindowEvent::PageReady).
  load_page();
}

void GWindow::give_up() {
  const std::string text = restarts_.give_up_line();
  lg()->error("window {}: {}", cfg_.label, restarts_.give_up_log());
  reshow_page_ = false;
  gtk_container_remove(GTK_CONTAINER(win_), GTK_WIDGET(view_));
  notice_ = gtk_label_new(text.c_str());
  g_object_ref_sink(notice_);
  gtk_label_set_line_wrap(GTK_LABEL(notice_), TRUE);
  gtk_label_set_justify(GTK_LABEL(notice_), GTK_JUSTIFY_CENTER);
  gtk_widget_set_margin_start(notice_, 16);
  gtk_widget_set_margin_end(notice_, 16);
  gtk_container_add(GTK_CONTAINER(win_), notice_);
  gtk_widget_show(notice_);
}

std::shared_ptr<GWindow::Script> GWindow::keep(Done done) {
  std::erase_if(scripts_, [](const auto& s) { return !s->done; });
  auto s = std::make_shared<Script>(Script{std::move(done)});
  scripts_.push_back(s);
  return s;
}

void GWindow::fail_scripts(const std::string& why) {
  auto pending = std::move(scripts_);
  scripts_.clear();
  for (auto& s : pending) s->answer(Error{why});
}

// A popup window of ours (a menu or a list of choices) that belongs to this window.
bool GWindow::own_popup_is_up() const {
  bool found = false;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l && !found; l = l->next) {
    auto* top = GTK_WINDOW(l->data);
    if (top == win_ || gtk_window_get_window_type(top) != GTK_WINDOW_POPUP ||
        !gtk_widget_get_visible(GTK_WIDGET(top)))
      continue;
    // Up the chain of windows it was opened for (a submenu's menu, then ours).
    GtkWindow* parent = gtk_window_get_transient_for(top);
    for (int depth = 0; parent && depth < 8 && !found; ++depth) {
      found = parent == win_;
      parent = gtk_window_get_transient_for(parent);
    }
  }
  g_list_free(all);
  return found;
}

Expected<bool> GWindow::is_visible() {
  return exists() && gtk_widget_get_visible(widget());
}

Status GWindow::show() {
  if (!exists()) build();
  if (notice_) {
    // The page gave up earlier: the user asks for the window again, so try again.
    gtk_container_remove(GTK_CONTAINER(win_), notice_);
    g_object_unref(notice_);
    notice_ = nullptr;
    gtk_container_add(GTK_CONTAINER(win_), GTK_WIDGET(view_));
    restarts_.retry();
    lg()->info("window {}: loading the page again", cfg_.label);
    load_page();
  }
  // Window managers forget that a window is on every desktop when it is hidden.
  if (cfg_.all_workspaces) gtk_window_stick(win_);
  gtk_widget_show(widget());
  ++shown_;
  return {};
}

Status GWindow::hide() {
  if (exists()) gtk_widget_hide(widget());
  return {};
}

Status GWindow::unminimize() {
  if (exists()) gtk_window_deiconify(win_);
  return {};
}

Status GWindow::set_focus() {
  if (!exists() || !gtk_widget_get_visible(widget())) return {};
  gtk_window_present_with_time(win_, focus_time(widget()));
  return {};
}

Status GWindow::set_size(std::uint32_t width, std::uint32_t height) {
  if (!exists()) return Error{"the window " + cfg_.label + " is not there"};
  int s = scale();
  int w = std::max(1, to_logical(width, s)), h = std::max(1, to_logical(height, s));
  if (!cfg_.resizable) fix_size(w, h);
  gtk_window_resize(win_, w, h);
  return {};
}

Status GWindow::set_position(std::int32_t x, std::int32_t y) {
  if (!exists()) return Error{"the window " + cfg_.label + " is not there"};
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
  if (exists()) gtk_window_iconify(win_);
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
  st.show_count = shown_;
  st.loaded = restarts_.is_loaded();
  if (!exists()) {
    st.uri = "";
    return st;
  }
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
  const char* uri = webkit_web_view_get_uri(view_);
  st.uri = uri ? uri : "";
  return st;
}

namespace {

cairo_status_t append_png(void* out, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void GWindow::snapshot(Done done) {
  if (!exists()) return done(Error{"the window " + cfg_.label + " is not there"});
  auto s = keep(std::move(done));
  // A hidden window shows nothing on screen; its page is still drawn whole.
  auto region = gtk_widget_get_visible(widget()) ? WEBKIT_SNAPSHOT_REGION_VISIBLE
                                                 : WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT;
  webkit_web_view_get_snapshot(
      view_, region, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Script>> p(static_cast<std::shared_ptr<Script>*>(data));
        GErrorText err;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &err.e);
        if (!surface) return (*p)->answer(Error{"no snapshot: " + err.text()});
        std::string png;
        auto st = cairo_surface_write_to_png_stream(surface, append_png, &png);
        cairo_surface_destroy(surface);
        if (st != CAIRO_STATUS_SUCCESS)
          return (*p)->answer(Error{std::string("no snapshot: ") + cairo_status_to_string(st)});
        (*p)->answer(std::move(png));
      },
      new std::shared_ptr<Script>(s));
}

void GWindow::run_script(std::string body, Done done) {
  if (!exists()) return done(Error{"the window " + cfg_.label + " is not there"});
  auto s = keep(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Script>> p(static_cast<std::shared_ptr<Script>*>(data));
        GErrorText err;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &err.e);
        if (!value) return (*p)->answer(Error{"the script failed: " + err.text()});
        std::string json = "null";
        if (!jsc_value_is_undefined(value)) {
          char* text = jsc_value_to_json(value, 0);
          if (!text) {
            g_object_unref(value);
            return (*p)->answer(Error{"the script's result cannot be written as JSON"});
          }
          json = text;
          g_free(text);
        }
        g_object_unref(value);
        (*p)->answer(std::move(json));
      },
      new std::shared_ptr<Script>(s));
}

}  // namespace tunedock::shell::gtk
