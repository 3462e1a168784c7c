#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Standard base64 (the RFC 4648 alphabet, with "=" padding).
std::string base64_encode(std::string_view bytes);

// The reverse, strict: nullopt for any character outside the alphabet, a length that is
// not a multiple of four, or padding anywhere but at the end.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace velmora
