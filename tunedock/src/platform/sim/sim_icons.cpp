/*
 * Validates icon descriptions and expands them into a fixed 48 by 48 RGBA pixel buffer, picking
 * the nearest pattern cell for each pixel. expand_icon relies on check_icon having passed, since
 * it dereferences every parsed colour.
 */
#include "platform/sim/sim_icons.hpp"

#include <array>
#include <charconv>

#include "platform/sim/sim_fields.hpp"

namespace tunedock::platform::sim {

namespace {

constexpr std::size_t kSide = 48;

// Alpha defaults to 255 when only six digits are given. The loop reads two hex digits per pass, 3
// passes for 7 characters and 4 for 9. from_chars must use both digits, so "#12345G" fails when it
// stops after the 5.
std::optional<std::array<std::uint8_t, 4>> read_colour(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
  for (std::size_t i = 0; i * 2 + 1 < s.size(); ++i) {
    const char* first = s.data() + 1 + i * 2;
    auto [end, ec] = std::from_chars(first, first + 2, rgba[i], 16);
    if (ec != std::errc() || end != first + 2) return std::nullopt;
  }
  return rgba;
}

}  // namespace

velmora::Status check_icon(const Json& v) {
  if (v.is_string()) {
    if (!read_colour(v)) return velmora::Error{"an icon colour is \"#RRGGBB\" or \"#RRGGBBAA\""};
    return {};
  }
  if (!v.is_object() || !v.contains("pattern") || v.size() != 1 || !v["pattern"].is_array())
    return velmora::Error{"an icon is a colour or {\"pattern\": [[colour, ...], ...]}"};
  const Json& rows = v["pattern"];
  if (rows.empty() || rows.size() > kSide)
    return velmora::Error{"an icon pattern has 1 to 48 rows"};
  for (const auto& row : rows) {
    if (!row.is_array() || row.size() != rows[0].size() || row.empty() || row.size() > kSide)
      return velmora::Error{"an icon pattern's rows are equally long, 1 to 48 colours"};
    for (const auto& c : row)
      if (!read_colour(c))
        return velmora::Error{"an icon colour is \"#RRGGBB\" or \"#RRGGBBAA\", not " + c.dump()};
  }
  return {};
}

IconPixels expand_icon(const Json& v) {
  IconPixels px{};
  // A plain colour becomes a 1 by 1 pattern, so both forms take one path.
  const Json pattern = v.is_string() ? Json::array({Json::array({v})}) : v["pattern"];
  const std::size_t rows = pattern.size(), cols = pattern[0].size();
  for (std::size_t y = 0; y < kSide; ++y)
    for (std::size_t x = 0; x < kSide; ++x) {
      // Pixel (x, y) takes cell (y*rows/48, x*cols/48). With 3 rows, pixel rows 0 to 15 use row 0,
      // 16 to 31 use row 1, and 32 to 47 use row 2; pixels are stored row-major, four bytes each.
      const auto rgba = *read_colour(pattern[y * rows / kSide][x * cols / kSide]);
      for (std::size_t k = 0; k < 4; ++k) px[(y * kSide + x) * 4 + k] = rgba[k];
    }
  return px;
}

}  // namespace tunedock::platform::sim
