#include "app/tray_windows/mixer_placement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tunedock::app {

std::optional<shell::Monitor> monitor_for_icon(
    const shell::TrayRect& icon, const std::optional<std::vector<shell::Monitor>>& monitors,
    const std::optional<shell::Monitor>& primary) {
  if (monitors) {
    for (const auto& m : *monitors) {
      const auto& a = m.area;
      if (a.x <= icon.x && icon.x < a.x + a.width && a.y <= icon.y && icon.y < a.y + a.height)
        return m;
    }
  }
  return primary;
}

namespace {

// One axis: the icon's centre against the work area's [lo, hi) and the popup's extent.
double place_axis(double centre, double lo, double hi, double extent, double margin) {
  if (centre >= hi) return hi - extent - margin;  // taskbar on that far side
  if (centre <= lo) return lo + margin;           // taskbar on the near side
  double v = std::min(centre - extent / 2, hi - extent - margin);
  // In a work area too small for the popup the near edge wins.
  return std::max(v, lo + margin);
}

// The page's height within what the window can take: at least one pixel (a window has
// no smaller size), at most the work area less its margins. Outside that range (a negative,
// zero or not-a-number height, or one beyond any screen) the popup's near edge would be
// pushed off the monitor, up to the saturated end of the position's range.
double mixer_height(double wanted, double room) {
  room = std::max(room, 1.0);
  if (std::isnan(wanted)) return 1.0;
  return std::clamp(wanted, 1.0, room);
}

}  // namespace

MixerPlacement place_mixer_on(const shell::TrayRect& icon, double content_height,
                              const shell::Monitor& monitor) {
  const double s = monitor.scale_factor;
  const auto& wa = monitor.work_area;
  const double L = wa.x, T = wa.y, R = L + wa.width, B = T + wa.height;

  const double iw = icon.size_is_logical ? icon.width * s : icon.width;
  const double ih = icon.size_is_logical ? icon.height * s : icon.height;
  const double cx = icon.x + iw / 2;
  const double cy = icon.y + ih / 2;

  const double W = kMixerWidth * s;
  const double M = kMixerMargin * s;
  const double H = mixer_height(content_height * s, B - T - 2 * M);

  MixerPlacement p;
  p.monitor = monitor;
  p.width = W;
  p.height = H;
  p.x = place_axis(cx, L, R, W, M);
  p.y = place_axis(cy, T, B, H, M);
  p.px = to_physical_position(p.x);
  p.py = to_physical_position(p.y);
  p.pwidth = to_physical_size(W);
  p.pheight = to_physical_size(H);
  return p;
}

std::int32_t to_physical_position(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (r >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

std::uint32_t to_physical_size(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= 0) return 0;
  if (r >= std::numeric_limits<std::uint32_t>::max())
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

std::string describe_placement(const shell::TrayRect& icon, const MixerPlacement& p) {
  const auto& a = p.monitor.area;
  return fmt::format(
      "place_mixer: icon ({}, {}) {}x{}{}, monitor ({}, {}) {}x{} scale {}, popup at ({:.0f}, "
      "{:.0f}) {:.0f}x{:.0f}",
      icon.x, icon.y, icon.width, icon.height, icon.size_is_logical ? " logical" : "", a.x, a.y,
      a.width, a.height, p.monitor.scale_factor, p.x, p.y, p.width, p.height);
}

}  // namespace tunedock::app
