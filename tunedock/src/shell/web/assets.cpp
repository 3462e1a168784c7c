#include "shell/web/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tunedock::shell::web {

std::string_view request_path(std::string_view path) {
  return path.substr(0, path.find_first_of("?#"));
}

namespace {

const EmbeddedAsset* exact(std::span<const EmbeddedAsset> table, std::string_view key) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  return it != table.end() && it->key == key ? &*it : nullptr;
}

}  // namespace

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  std::string key(request_path(path));
  if (key.empty() || key == "/") return exact(table, kPageKey);
  if (key.front() != '/') key.insert(key.begin(), '/');
  if (auto* a = exact(table, key)) return a;
  if (auto* a = exact(table, key + ".html")) return a;
  if (key.back() == '/') key.pop_back();
  if (auto* a = exact(table, key + "/index.html")) return a;
  return exact(table, kPageKey);
}

std::string_view mime_type(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
  }};
  for (const auto& [ext, type] : kTypes)
    if (key.ends_with(ext)) return type;
  return "application/octet-stream";
}

velmora::Expected<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.plain_size, '\0');
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size)
    return velmora::Error{"the embedded asset " + std::string(asset.key) + " is damaged"};
  return out;
}

}  // namespace tunedock::shell::web
