#pragma once
// The tray icon (a GtkStatusIcon) with its menu and check item.

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"
#include "velmora/expected.hpp"

namespace tunedock::shell::gtk {

class GCheckItem;

class Tray {
 public:
  Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  ~Tray();

  // Builds the icon (from `icons`, smallest first) and its menu once; the check item of
  // `check_id` is handed back.
  velmora::Expected<std::shared_ptr<CheckItem>> build(const TrayConfig& config,
                                                      const std::string& check_id,
                                                      TrayHandlers handlers,
                                                      const std::vector<GdkPixbuf*>& icons);
  bool built() const { return icon_ != nullptr; }
  // Whether a system tray shows the icon.
  bool embedded() const;
  // The icon's rectangle as the tray reports it (physical pixels); none while no tray
  // shows it.
  std::optional<TrayRect> rect() const;
  // Picks a menu item as a click on it would.
  velmora::Status pick(const std::string& item_id);
  void dispatch(const TrayEvent& ev) const {
    if (handlers_.on_icon) handlers_.on_icon(ev);
  }

 private:
  friend struct TraySignals;
  GdkPixbuf* icon_for(int size) const;

  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::vector<GdkPixbuf*> icons_;  // held, smallest first
  TrayHandlers handlers_;
  std::map<std::string, GtkWidget*> items_;
  std::shared_ptr<GCheckItem> check_item_;
};

}  // namespace tunedock::shell::gtk
