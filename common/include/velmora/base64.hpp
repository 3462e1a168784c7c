#pragma once
#include <string>
#include <string_view>

namespace velmora {

// Standard base64 (the RFC 4648 alphabet, with "=" padding).
std::string base64_encode(std::string_view bytes);

}  // namespace velmora
