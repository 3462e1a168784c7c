#pragma once
// Images that every PNG encoder of the program must write so that they decode to the same
// pixels: the Linux encoder's output is decoded by the unit tests, the Windows encoder's
// (written by png_probe.exe under Wine) by the Wine tier. Header-only, so that the mingw
// build can compile it too.

#include <cstdint>
#include <string>
#include <vector>

namespace tunedock::testing {

struct PngImage {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows from the top
};

inline std::vector<PngImage> png_images() {
  std::vector<PngImage> out;
  out.push_back({"one-pixel", 1, 1, {12, 34, 56, 255}});
  // Transparent pixels keep their colour, and partial alpha is not premultiplied: an
  // encoder that mixed alpha into the colours would change these.
  out.push_back({"straight-alpha", 3, 2, {255, 0,   0,  0,   0,   255, 0,   1,   0, 0, 255, 127,  //
                                          10,  200, 30, 128, 255, 255, 255, 254, 0, 0, 0,   255}});
  // The icon size, every channel varying.
  PngImage icon{"icon-48", 48, 48, std::vector<std::uint8_t>(48 * 48 * 4)};
  for (std::size_t i = 0; i < icon.rgba.size(); ++i)
    icon.rgba[i] = static_cast<std::uint8_t>((i * 7 + i / 192 * 13) & 0xFF);
  out.push_back(std::move(icon));
  // An odd width, so that rows are not a multiple of eight bytes.
  PngImage odd{"odd-width", 17, 5, std::vector<std::uint8_t>(17 * 5 * 4)};
  for (std::size_t i = 0; i < odd.rgba.size(); ++i)
    odd.rgba[i] = static_cast<std::uint8_t>(255 - (i * 31) % 256);
  out.push_back(std::move(odd));
  // One row holding every byte value in every channel.
  PngImage row{"every-byte", 256, 1, std::vector<std::uint8_t>(256 * 4)};
  for (std::size_t x = 0; x < 256; ++x)
    for (std::size_t c = 0; c < 4; ++c)
      row.rgba[x * 4 + c] = static_cast<std::uint8_t>(x ^ (c * 85));
  out.push_back(std::move(row));
  return out;
}

}  // namespace tunedock::testing
