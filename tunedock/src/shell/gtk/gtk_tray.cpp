/*
 * Builds the tray icon as a GtkStatusIcon with a GTK menu made from the TrayConfig, and hands
 * clicks on the icon and picks in the menu to the program's TrayHandlers. The static handlers in
 * TraySignals reach the Tray through the data pointer given when each signal was connected. Each
 * menu item carries a heap-allocated MenuPick with its id, which drop_pick frees. The one check
 * item is wrapped in a GCheckItem, whose quiet flag lets menu_activate ignore the activation that
 * set_checked causes itself. The destructor cuts the icon's handlers and the pending timeout, both
 * of which hold the Tray's address, before it releases the GTK objects.
 */
#include "shell/gtk/gtk_tray.hpp"

#include "shell/gtk/gtk_util.hpp"
#include "shell/gtk/shell_log.hpp"

namespace tunedock::shell::gtk {

using velmora::Error;
using velmora::Expected;
using velmora::Status;

class GCheckItem : public CheckItem {
 public:
  // The wrapper holds its own reference, so the item outlives the menu's destruction for as long
  // as any holder of the CheckItem keeps it.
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

// The tray's GTK signal handlers, with access to its parts.
struct TraySignals {
  struct MenuPick {
    Tray* tray;
    std::string id;
  };

  static void menu_activate(GtkMenuItem*, gpointer data) {
    auto* pick = static_cast<MenuPick*>(data);
    auto& tray = *pick->tray;
    // Any activation that arrives while set_checked runs is dropped, so on_menu hears only the
    // user's picks and those made through pick().
    if (tray.check_item_ && tray.check_item_->quiet()) return;
    if (tray.handlers_.on_menu) tray.handlers_.on_menu(pick->id);
  }

  // This is the destroy notify given with each item's connection: GLib calls it when that handler
  // goes, freeing the item's MenuPick.
  static void drop_pick(gpointer data, GClosure*) { delete static_cast<MenuPick*>(data); }

  static gboolean button(GtkStatusIcon*, GdkEventButton* ev, gpointer data) {
    auto& tray = *static_cast<Tray*>(data);
    TrayEvent te;
    // The kind and the state are read separately, so a release is a Click with state Up. Any
    // button other than 1 or 3 counts as Middle; for example, button 8 gives Middle.
    te.kind = ev->type == GDK_2BUTTON_PRESS ? TrayEvent::Kind::DoubleClick : TrayEvent::Kind::Click;
    te.button = ev->button == 1   ? MouseButton::Left
                : ev->button == 3 ? MouseButton::Right
                                  : MouseButton::Middle;
    te.state = ev->type == GDK_BUTTON_RELEASE ? ButtonState::Up : ButtonState::Down;
    if (auto r = tray.rect()) te.rect = *r;
    tray.dispatch(te);
    // FALSE lets the event go on to the icon's other handlers.
    return FALSE;
  }

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  static void popup(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
    auto& tray = *static_cast<Tray*>(data);
    gtk_menu_popup(GTK_MENU(tray.menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                   button, time);
  }

  static gboolean size(GtkStatusIcon* icon, gint size, gpointer data) {
    auto& tray = *static_cast<Tray*>(data);
    // Example: with held icons of 16, 32 and 64 pixels, a size of 24 takes the 32 scaled down to
    // 24x24, and a size of 96 takes the 64 scaled up.
    if (GdkPixbuf* pb = tray.icon_for(size)) {
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pb, size, size, GDK_INTERP_BILINEAR);
      gtk_status_icon_set_from_pixbuf(icon, scaled);
      g_object_unref(scaled);
    }
    return TRUE;
  }

  static gboolean check_embedded(gpointer data) {
    auto& tray = *static_cast<Tray*>(data);
    if (tray.icon_ && !tray.embedded())
      lg()->warn(
          "there is no system tray to show the icon in; the program goes on without it (start "
          "it again to open the settings window)");
    // The check runs once; the timeout is removed after its first call.
    return G_SOURCE_REMOVE;
  }

  static void embedded_changed(GObject* icon, GParamSpec*, gpointer) {
    if (gtk_status_icon_is_embedded(GTK_STATUS_ICON(icon)))
      lg()->info("the tray icon is in the system tray");
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
};

Tray::~Tray() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (icon_) {
    // The icon's handlers carry this Tray, so they are cut before it goes. The notify::embedded
    // handler carries no data and needs none.
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_source_remove_by_user_data(this);
  check_item_.reset();
  if (menu_) {
    // Destroying the menu also destroys its items; the check item's widget lives on only through
    // any GCheckItem that is still held.
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  for (auto* pb : icons_) g_object_unref(pb);
}

Expected<std::shared_ptr<CheckItem>> Tray::build(const TrayConfig& config,
                                                 const std::string& check_id, TrayHandlers handlers,
                                                 const std::vector<GdkPixbuf*>& icons) {
  // Every error is returned before anything is made or held, so a failed build leaves the Tray
  // empty and a second call can still succeed.
  if (icon_) return Error{"tray icon " + config.id + " already exists"};
  const MenuItem* check = nullptr;
  for (const auto& item : config.menu)
    if (item.kind == MenuItem::Kind::Check && item.id == check_id) check = &item;
  if (!check) return Error{"the tray menu has no check item " + check_id};
  if (icons.empty()) return Error{"the program has no icon for the tray"};

  // The Tray takes its own references to the icons, released in the destructor, so the caller
  // keeps ownership of its pixbufs.
  for (auto* pb : icons) icons_.push_back(GDK_PIXBUF(g_object_ref(pb)));
  handlers_ = std::move(handlers);
  menu_ = gtk_menu_new();
  // Sinks the floating reference, so menu_ is owned by the Tray and not by any container.
  g_object_ref_sink(menu_);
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
      g_signal_connect_data(w, "activate", G_CALLBACK(TraySignals::menu_activate),
                            new TraySignals::MenuPick{this, item.id}, TraySignals::drop_pick,
                            GConnectFlags(0));
      // With duplicate ids, a later item replaces an earlier one here, so pick() and the check
      // item reach the last one.
      items_[item.id] = w;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), w);
  }
  gtk_widget_show_all(menu_);
  check_item_ = std::make_shared<GCheckItem>(GTK_CHECK_MENU_ITEM(items_[check_id]));

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  icon_ = gtk_status_icon_new_from_pixbuf(icons_.back());
  gtk_status_icon_set_name(icon_, "tunedock");
  gtk_status_icon_set_title(icon_, config.tooltip.c_str());
  gtk_status_icon_set_tooltip_text(icon_, config.tooltip.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(TraySignals::button), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(TraySignals::button), this);
  g_signal_connect(icon_, "popup-menu", G_CALLBACK(TraySignals::popup), this);
  g_signal_connect(icon_, "size-changed", G_CALLBACK(TraySignals::size), this);
  g_signal_connect(icon_, "notify::embedded", G_CALLBACK(TraySignals::embedded_changed), nullptr);
  // A desktop without a system tray still runs the program; say so once.
  g_timeout_add_seconds(3, TraySignals::check_embedded, this);
  return std::shared_ptr<CheckItem>(check_item_);
}

bool Tray::embedded() const {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return icon_ && gtk_status_icon_is_embedded(icon_);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

std::optional<TrayRect> Tray::rect() const {
  if (!embedded()) return std::nullopt;
  GdkScreen* screen = nullptr;
  GdkRectangle area{};
  GtkOrientation orientation;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!gtk_status_icon_get_geometry(icon_, &screen, &area, &orientation)) return std::nullopt;
  G_GNUC_END_IGNORE_DEPRECATIONS
  GdkDisplay* display = screen ? gdk_screen_get_display(screen) : gdk_display_get_default();
  // Example: a logical area of (100, 0, 24, 24) on a monitor of scale 2 gives (200, 0, 48, 48).
  GdkMonitor* m = gdk_display_get_monitor_at_point(display, area.x, area.y);
  int s = m ? gdk_monitor_get_scale_factor(m) : 1;
  Rect r = physical_rect(area, s);
  return TrayRect{r.x, r.y, r.width, r.height, false};
}

Status Tray::pick(const std::string& item_id) {
  if (!icon_) return Error{"there is no tray icon"};
  auto it = items_.find(item_id);
  // An empty id is refused even when a menu item has that id.
  if (item_id.empty() || it == items_.end()) return Error{"the tray menu has no item " + item_id};
  // As a click on the item: a check item flips its mark, then the program hears of it.
  gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
  return {};
}

GdkPixbuf* Tray::icon_for(int size) const {
  // icons_ is smallest first, so this picks the smallest icon at least `size` wide, else the
  // largest.
  for (auto* pb : icons_)
    if (gdk_pixbuf_get_width(pb) >= size) return pb;
  return icons_.empty() ? nullptr : icons_.back();
}

}  // namespace tunedock::shell::gtk
