#include "shell/pages/key_focus.hpp"

#include <initializer_list>

namespace tunedock::shell::gtk {

namespace {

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

}  // namespace

void KeyFocus::add_page_script(WebKitUserContentManager* content) {
  WebKitUserScript* us =
      webkit_user_script_new(kKeepFocusScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, us);
  webkit_user_script_unref(us);
}

void KeyFocus::attach(GtkWindow* win, WebKitWebView* view) {
  win_ = win;
  view_ = view;
  g_signal_connect(win_, "focus", G_CALLBACK(focus_move), this);
  g_signal_connect(win_, "map-event", G_CALLBACK(mapped), this);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  snooper_ = gtk_key_snooper_install(key_snooper, this);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void KeyFocus::detach() {
  if (!win_) return;
  g_signal_handlers_disconnect_by_data(win_, this);
  win_ = nullptr;
  view_ = nullptr;
  wrap_pending_ = false;
  key_dropped_ = false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (snooper_) gtk_key_snooper_remove(snooper_);
  G_GNUC_END_IGNORE_DEPRECATIONS
  snooper_ = 0;
  if (wrap_source_) g_source_remove(wrap_source_);
  wrap_source_ = 0;
}

// The page's focus went past its last control (or before its first): the web engine hands
// it back to the window, which would take it from the web view, and the page would see its
// window lose the focus (the mixer then stops). The focus stays in the web view instead, and
// comes round to the page's other end.
gboolean KeyFocus::focus_move(GtkWidget*, GtkDirectionType dir, gpointer self) {
  auto* k = static_cast<KeyFocus*>(self);
  if (dir != GTK_DIR_TAB_FORWARD && dir != GTK_DIR_TAB_BACKWARD) return FALSE;
  if (gtk_window_get_focus(k->win_) != GTK_WIDGET(k->view_)) return FALSE;
  // The engine hands the focus back on its own (outside any event), and then, done with
  // the key, passes it on to the window as one it did not handle: the focus is brought round
  // then, unless that key was the one played to bring it round (a page with no control).
  GdkEvent* current = gtk_get_current_event();
  if (!current) {
    k->wrap_pending_ = true;
    return TRUE;
  }
  const bool played = (current->type == GDK_KEY_PRESS || current->type == GDK_KEY_RELEASE) &&
                      current->key.send_event;
  gdk_event_free(current);
  if (k->wrap_pending_ && !played) k->wrap(dir == GTK_DIR_TAB_BACKWARD);
  k->wrap_pending_ = false;
  return TRUE;
}

// Sees every key event GTK is handed, the web engine's own among them: a key the page
// did not handle is passed back to GTK once the page is done with it, and when the window
// was hidden meanwhile (Escape in the mixer), GTK drops it before any widget sees it.
gint KeyFocus::key_snooper(GtkWidget*, GdkEventKey* ev, gpointer self) {
  auto* k = static_cast<KeyFocus*>(self);
  if (ev->type != GDK_KEY_PRESS || !ev->window || !k->win_) return FALSE;
  GdkWindow* top = gtk_widget_get_window(GTK_WIDGET(k->win_));
  if (top && gdk_window_get_toplevel(ev->window) == top && !gdk_window_is_viewable(ev->window))
    k->key_dropped_ = true;
  return FALSE;
}

gboolean KeyFocus::mapped(GtkWidget*, GdkEvent*, gpointer self) {
  auto* k = static_cast<KeyFocus*>(self);
  if (k->key_dropped_) k->take_dropped_key();
  return FALSE;
}

// The page has no control focused now (the engine cleared it when it handed the focus
// back), so one more Tab (or Shift+Tab) press in it lands on its first (or last) control, in
// the engine's own order. Played a moment later, outside the window's handling of the key,
// and before the next key.
void KeyFocus::wrap(bool backward) {
  wrap_backward_ = backward;
  if (wrap_source_) return;
  // Ahead of the window system's events, so that a key pressed after this one comes after it.
  wrap_source_ = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        auto* k = static_cast<KeyFocus*>(self);
        k->wrap_source_ = 0;
        if (k->win_) k->press_tab(k->wrap_backward_);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// The web engine, having passed a key back to GTK, lets the next key it is given go by
// without sending it to the page, as that one is taken to be the key it passed back. GTK
// dropped that key (its window was hidden), so the first key after the next show would be
// lost: a key of no meaning takes its place.
void KeyFocus::take_dropped_key() {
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

void KeyFocus::press_tab(bool backward) {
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

}  // namespace tunedock::shell::gtk
