#pragma once
// Small helpers the GTK shell's and its page host's files share: pixels between GTK's logical and
// the seam's physical ones, the focus request's time stamp, and a GError's text.

// clang-format off
// The seam first: Xlib's headers define names such as Bool and Status as macros, which the
// seam's headers use as names.
#include "shell/gtk/icon_images.hpp"
#include "shell/shell.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// clang-format on

// Xlib names a type Status, as the seam does.
#undef Status

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tunedock::shell::gtk {

// Logical (GTK) pixels from physical ones, and back.
inline int to_logical(double physical, int scale) {
  return static_cast<int>(std::lround(physical / std::max(scale, 1)));
}

inline Rect physical_rect(const GdkRectangle& r, int scale) {
  return Rect{double(r.x) * scale, double(r.y) * scale, double(r.width) * scale,
              double(r.height) * scale};
}

// The time stamp a focus request carries: the current event's, else the X server's now,
// so that a window manager's focus-stealing prevention sees a fresh request.
inline guint32 focus_time(GtkWidget* w) {
  guint32 t = gtk_get_current_event_time();
  if (t != GDK_CURRENT_TIME) return t;
  GdkWindow* gw = gtk_widget_get_window(w);
  if (gw && GDK_IS_X11_WINDOW(gw)) return gdk_x11_get_server_time(gw);
  return GDK_CURRENT_TIME;
}

struct GErrorText {
  GError* e = nullptr;
  GErrorText() = default;
  GErrorText(const GErrorText&) = delete;
  GErrorText& operator=(const GErrorText&) = delete;
  ~GErrorText() {
    if (e) g_error_free(e);
  }
  std::string text() const { return e && e->message ? e->message : "unknown error"; }
};

// The program's icon at each of its sizes (smallest first), as the windows and the tray
// carry it; the caller owns them.
inline velmora::Expected<std::vector<GdkPixbuf*>> load_app_icons() {
  std::vector<GdkPixbuf*> out;
  for (const auto& img : app_icon_images()) {
    GInputStream* in =
        g_memory_input_stream_new_from_data(img.png.data(), gssize(img.png.size()), nullptr);
    GErrorText err;
    GdkPixbuf* pb = gdk_pixbuf_new_from_stream(in, nullptr, &err.e);
    g_object_unref(in);
    if (!pb) {
      for (auto* loaded : out) g_object_unref(loaded);
      return velmora::Error{"the program's icon cannot be read: " + err.text()};
    }
    out.push_back(pb);
  }
  return out;
}

}  // namespace tunedock::shell::gtk
