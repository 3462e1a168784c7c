#pragma once
// PNG encoding of straight (not premultiplied) red-green-blue-alpha pixels, rows from the
// top. Linux: libpng; Windows: the system's imaging component (WIC).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tunedock::platform {

// The PNG file's bytes; nullopt when the encoder fails. The caller has checked that
// `rgba` holds width * height pixels.
std::optional<std::string> encode_png(int width, int height, std::span<const std::uint8_t> rgba);

}  // namespace tunedock::platform
