#include "platform/windows/icon_pixels.hpp"

#include <algorithm>

#include "platform/windows/win_util.hpp"

namespace tunedock::platform::win {

namespace {

// The bitmap's 48 rows of 48 blue-green-red-alpha pixels, top row first; nothing unless
// every row could be read.
std::optional<IconPixels> bitmap_bgra(HBITMAP bitmap) {
  if (!bitmap || bitmap == reinterpret_cast<HBITMAP>(~std::uintptr_t{0})) return std::nullopt;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 48;
  info.bmiHeader.biHeight = -48;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  IconPixels px{};
  HDC screen = GetDC(nullptr);
  const int lines = GetDIBits(screen, bitmap, 0, 48, px.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (lines != 48) return std::nullopt;
  return px;
}

void swap_blue_red(IconPixels& px) {
  for (std::size_t i = 0; i < px.size(); i += 4) std::swap(px[i], px[i + 2]);
}

}  // namespace

std::optional<IconPixels> icon_rgba_pixels(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return std::nullopt;
  // The icon's bitmaps are copies made for the caller.
  const UniqueBitmap color_bitmap(info.hbmColor);
  const UniqueBitmap mask_bitmap(info.hbmMask);
  auto color = bitmap_bgra(color_bitmap.get());
  const auto mask = bitmap_bgra(mask_bitmap.get());
  if (!color) return std::nullopt;
  bool any_alpha = false;
  for (std::size_t i = 3; i < color->size(); i += 4) any_alpha = any_alpha || (*color)[i] != 0;
  // An icon without an alpha channel is opaque where its mask is 0.
  if (!any_alpha && mask)
    for (std::size_t i = 0; i < color->size(); i += 4) (*color)[i + 3] = (*mask)[i] == 0 ? 255 : 0;
  swap_blue_red(*color);
  return color;
}

std::optional<IconPixels> premultiplied_bitmap_rgba(HBITMAP bitmap) {
  auto px = bitmap_bgra(bitmap);
  if (!px) return std::nullopt;
  for (std::size_t i = 0; i < px->size(); i += 4) {
    const unsigned a = (*px)[i + 3];
    if (a == 0) continue;
    for (std::size_t k = 0; k < 3; ++k)
      (*px)[i + k] = static_cast<std::uint8_t>(std::min(255u, (*px)[i + k] * 255u / a));
  }
  swap_blue_red(*px);
  return px;
}

}  // namespace tunedock::platform::win
