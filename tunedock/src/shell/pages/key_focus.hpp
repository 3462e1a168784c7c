#pragma once
// The keyboard in a window's web view. The focus stays in the page: Tab past its last
// control comes round to its first (Shift+Tab the other way), and the page is not told its
// window lost the focus on the way. And a key GTK drops while the window is hidden does not
// cost the page the first key after the next show.

#include <webkit2/webkit2.h>

namespace tunedock::shell::gtk {

class KeyFocus {
 public:
  KeyFocus() = default;
  ~KeyFocus() { detach(); }
  KeyFocus(const KeyFocus&) = delete;
  KeyFocus& operator=(const KeyFocus&) = delete;

  // The page's side, run in every document of the web view before the page's own scripts.
  static void add_page_script(WebKitUserContentManager* content);
  // Watches `win` and the web view `view` in it, until detach(); neither is held.
  void attach(GtkWindow* win, WebKitWebView* view);
  // Stops watching; a wrap or a dropped key under way is forgotten.
  void detach();

 private:
  static gboolean focus_move(GtkWidget*, GtkDirectionType dir, gpointer self);
  static gint key_snooper(GtkWidget*, GdkEventKey* ev, gpointer self);
  static gboolean mapped(GtkWidget*, GdkEvent*, gpointer self);
  void wrap(bool backward);
  void press_tab(bool backward);
  void take_dropped_key();

  GtkWindow* win_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool wrap_pending_ = false;  // the engine handed the focus back
  bool wrap_backward_ = false;
  guint wrap_source_ = 0;
  guint snooper_ = 0;
  bool key_dropped_ = false;  // GTK dropped a key the engine passed back (see take_dropped_key)
};

}  // namespace tunedock::shell::gtk
