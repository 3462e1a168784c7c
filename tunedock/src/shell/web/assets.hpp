#pragma once
// Answering a request of the page's origin from the embedded assets.

#include <span>
#include <string>
#include <string_view>

#include "shell/web/embedded_assets.hpp"
#include "velmora/expected.hpp"

namespace tunedock::shell::web {

inline constexpr std::string_view kPageKey = "/index.html";

// The request path without its query and fragment.
std::string_view request_path(std::string_view path);

// The asset that answers `path` (query and fragment are ignored): the bare origin and "/"
// mean the page; a path that names no asset is tried with ".html" and then "/index.html"
// appended, and anything else gets the page. Null only when the table has no page.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The MIME type of a key by its file kind.
std::string_view mime_type(std::string_view key);

// What a request for `uri` gets, for a back end that sees every address its web view asks
// for: an asset (the page for a path that names none), or a refusal saying why. Only the
// program's own origin is served; a path with a ".." segment or an encoded NUL, written
// plainly or percent-encoded, is refused rather than looked up.
struct ResourceAnswer {
  const EmbeddedAsset* asset = nullptr;
  std::string refusal;  // empty when `asset` is set
};
ResourceAnswer answer_request(std::span<const EmbeddedAsset> table, std::string_view uri);

// The plain bytes of an asset.
velmora::Expected<std::string> decompress(const EmbeddedAsset& asset);

}  // namespace tunedock::shell::web
