#include "velmora/utf8_path.hpp"

#include "velmora/windows/text.hpp"

namespace velmora {

// A path's own form here is UTF-16 (wchar_t is 16 bits on Windows).
std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(win::wide(text));
}

std::string path_to_utf8(const std::filesystem::path& p) {
  return win::narrow(p.native());
}

}  // namespace velmora
