/*
 * Encodes an RGBA image into an in-memory PNG with libpng. The image is written at 8 bits per
 * channel, without interlacing, with rows in order from the top. The bytes go into a string
 * through a custom write callback, and any libpng error yields no result.
 */
#include "platform/png_encoder.hpp"

#include <png.h>

#include <csetjmp>

namespace tunedock::platform {

namespace {

// This is libpng's write callback: the io pointer is the output string given to png_set_write_fn,
// and each chunk of encoded bytes is appended to it.
void append_bytes(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), len);
}

// The output lives in memory, so there is nothing to flush.
void no_flush(png_structp) {}

}  // namespace

std::optional<std::string> encode_png(int width, int height, std::span<const std::uint8_t> rgba) {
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
  // Row y starts y*width*4 bytes in; for example, a width of 48 puts row 2 at byte 384. rgba must
  // hold at least width*height*4 bytes.
  for (int y = 0; y < height; ++y)
    png_write_row(png,
                  rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace tunedock::platform
