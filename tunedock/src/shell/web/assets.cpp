/*
 * Serves the program's page from the embedded asset table. answer_request first checks that a URI
 * lies in the program's own origin and that its path, decoded once and then twice, holds no NUL
 * and no ".." segment. It then has find_asset resolve the raw path by binary search over the
 * table, which is sorted by key, with the page as the fallback. mime_type names a content type by
 * file extension, and decompress turns an asset's Brotli stream back into its plain bytes.
 */
#include "shell/web/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "shell/web/gate.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell::web {

// Cuts at the first '?' or '#', whichever comes first; with neither, npos makes substr keep the
// whole path, so "/a.js?v=2#x" gives "/a.js".
std::string_view request_path(std::string_view path) {
  return path.substr(0, path.find_first_of("?#"));
}

namespace {

// Relies on the table being sorted by key in string_view order: lower_bound lands on the first key
// not below `key`, and only an equal key counts as found.
const EmbeddedAsset* exact(std::span<const EmbeddedAsset> table, std::string_view key) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  return it != table.end() && it->key == key ? &*it : nullptr;
}

}  // namespace

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  std::string key(request_path(path));
  // An empty path (the bare origin) and "/" both mean the page.
  if (key.empty() || key == "/") return exact(table, kPageKey);
  // Keys carry a leading "/", so a relative "app.js" is looked up as "/app.js".
  if (key.front() != '/') key.insert(key.begin(), '/');
  if (auto* a = exact(table, key)) return a;
  if (auto* a = exact(table, key + ".html")) return a;
  // "/docs/" misses both as written and with ".html"; dropping the slash makes the last try
  // "/docs/index.html" rather than "/docs//index.html".
  if (key.back() == '/') key.pop_back();
  if (auto* a = exact(table, key + "/index.html")) return a;
  // Any other path gets the page, so null comes back only when the table has no page.
  return exact(table, kPageKey);
}

namespace {

// The path with its percent escapes decoded, as a server reading it would see it (a
// broken escape is kept as written).
std::string percent_decoded(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // The test i + 2 < size makes sure both hex digits exist: "%2e" becomes ".", while "%zz" or a
    // trailing "%2" is copied as written.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = velmora::hex_digit(path[i + 1]), lo = velmora::hex_digit(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  return out;
}

}  // namespace

ResourceAnswer answer_request(std::span<const EmbeddedAsset> table, std::string_view uri) {
  // Refused before any parsing, so a foreign address is never looked up.
  if (!is_embedded_origin(uri)) return {nullptr, "not the program's own origin"};
  // The path: after "scheme://host", up to the query or fragment.
  std::string_view rest = uri.substr(uri.find("//") + 2);
  const auto slash = rest.find_first_of("/?#");
  const std::string_view path = slash == std::string_view::npos || rest[slash] != '/'
                                    ? std::string_view()
                                    : request_path(rest.substr(slash));
  const std::string plain = percent_decoded(path);
  // Decoded twice, as a server that decodes once more would: "%252e%252e" is ".." then.
  const std::string twice = percent_decoded(plain);
  // Both decodings are checked, so a ".." behind one or two layers of escapes is refused: "%2e%2e"
  // is caught in plain, "%252e%252e" in twice.
  for (const std::string* p : {&plain, &twice}) {
    if (p->find('\0') != std::string::npos) return {nullptr, "the path holds a NUL"};
    std::string_view segments(*p);
    while (!segments.empty()) {
      // Backslashes split segments as slashes do, so "..\x" is refused too; a segment is compared
      // whole, so "..." or "a..b" passes.
      const auto end = segments.find_first_of("/\\");
      if (segments.substr(0, end) == "..") return {nullptr, "the path climbs out of the page"};
      if (end == std::string_view::npos) break;
      segments.remove_prefix(end + 1);
    }
  }
  // The lookup uses the undecoded path, so keys are matched against the path as written.
  const EmbeddedAsset* asset = find_asset(table, path);
  if (!asset) return {nullptr, "the program carries no page"};
  return {asset, {}};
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
  // The first extension that ends the key wins; a key with none of them gets
  // application/octet-stream.
  for (const auto& [ext, type] : kTypes)
    if (key.ends_with(ext)) return type;
  return "application/octet-stream";
}

velmora::Expected<std::string> decompress(const EmbeddedAsset& asset) {
  // The buffer is sized to the recorded plain size: output that would not fit makes Brotli fail,
  // and shorter output fails the size check, so either way the asset is reported as damaged.
  std::string out(asset.plain_size, '\0');
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size)
    return velmora::Error{"the embedded asset " + std::string(asset.key) + " is damaged"};
  return out;
}

}  // namespace tunedock::shell::web
