#pragma once
// The front end carried inside the program: made at build time from the front end's
// build output (tools/assets), one Brotli stream per file. Nothing is read from disk at
// run time.

#include <cstddef>
#include <span>
#include <string_view>

namespace tunedock::shell::web {

struct EmbeddedAsset {
  std::string_view
      key;  // the file's path below the build output, "/"-separated, with a leading "/"
  std::span<const unsigned char> brotli;  // one Brotli stream of the whole file
  std::size_t plain_size = 0;
};

// Every asset, sorted by key.
std::span<const EmbeddedAsset> embedded_assets();

// One "'sha256-{base64 of the SHA-256 of the plain bytes}'" per script file, for a
// content security policy; the program sets no policy, so nothing reads them at run time.
std::span<const std::string_view> script_hashes();

}  // namespace tunedock::shell::web
