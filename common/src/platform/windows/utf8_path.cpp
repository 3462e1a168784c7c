#include "velmora/utf8_path.hpp"

#include "velmora/text.hpp"

namespace velmora {

// A path's own form here is UTF-16 (wchar_t is 16 bits on Windows).
std::filesystem::path path_from_utf8(std::string_view text) {
  const std::u16string u = utf8_to_utf16(text);
  return std::filesystem::path(std::wstring(u.begin(), u.end()));
}

std::string path_to_utf8(const std::filesystem::path& p) {
  const std::wstring& w = p.native();
  return utf16_to_utf8(std::u16string(w.begin(), w.end()));
}

}  // namespace velmora
