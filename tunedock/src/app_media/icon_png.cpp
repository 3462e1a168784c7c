#include "app_media/icon_png.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>

#include "app_media/artwork.hpp"

namespace tunedock::app_media {

void bgra_premultiplied_to_rgba(std::vector<std::uint8_t>& px) {
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    unsigned a = px[i + 3];
    if (a != 0) {
      for (std::size_t k = 0; k < 3; ++k)
        px[i + k] = static_cast<std::uint8_t>(std::min(255u, px[i + k] * 255u / a));
    }
    std::swap(px[i], px[i + 2]);
  }
}

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), len);
}

void no_flush(png_structp) {}

}  // namespace

std::optional<std::string> encode_png_rgba(int width, int height,
                                           const std::vector<std::uint8_t>& rgba) {
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return std::nullopt;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::nullopt;
  }
  std::string out;
  // libpng reports errors by longjmp; nothing with a destructor is created below this.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, append_bytes, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png,
                  rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::optional<std::string> icon_png_data_url(const std::vector<std::uint8_t>& rgba) {
  auto png = encode_png_rgba(kIconSize, kIconSize, rgba);
  if (!png) return std::nullopt;
  return data_url("image/png", *png);
}

}  // namespace tunedock::app_media
