#include "velmora/utf8_path.hpp"

namespace velmora {

// A Linux path is bytes; UTF-8 is what the user's texts and folders hold.
std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& p) {
  return p.string();
}

}  // namespace velmora
