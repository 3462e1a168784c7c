// Writes each image of the shared table, encoded by the Windows build's PNG encoder, to
// DIR\<name>.png, so that the Wine tier can decode it natively.
//
//   png_probe.exe DIR

#include <cstdio>
#include <fstream>

#include "platform/png_encoder.hpp"
#include "png_images.hpp"
#include "velmora/utf8_path.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: png_probe.exe DIR\n", stderr);
    return 2;
  }
  const auto dir = velmora::path_from_utf8(argv[1]);
  for (const auto& img : tunedock::testing::png_images()) {
    const auto png = tunedock::platform::encode_png(img.width, img.height, img.rgba);
    if (!png) {
      std::fprintf(stderr, "%s: the encoder failed\n", img.name.c_str());
      return 1;
    }
    std::ofstream(dir / velmora::path_from_utf8(img.name + ".png"), std::ios::binary) << *png;
  }
  return 0;
}
