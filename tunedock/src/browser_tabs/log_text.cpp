/*
 * Turns untrusted text into log-safe text by escaping control characters. One variant cuts to a
 * character count, and another strips user info, query and fragment from URLs.
 */
#include "browser_tabs/log_text.hpp"

#include "velmora/text.hpp"

namespace tunedock::browser_tabs {

std::string log_safe(std::string_view text) {
  return velmora::escape_control(text);
}

std::string log_safe_cut(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  std::size_t i = 0;
  // Characters are counted by UTF-8 lead bytes, so the cut never splits a sequence. With "éa" and
  // max_chars 1 the result is "é", which is two bytes.
  while (i < text.size() && chars < max_chars) {
    ++i;
    // Continuation bytes belong to the character already counted.
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return velmora::escape_control(text.substr(0, i));
}

std::string log_safe_url(std::string_view url) {
  std::string_view rest = url;
  std::string out;
  auto scheme_end = rest.find("://");
  if (scheme_end != std::string_view::npos) {
    out.append(rest.substr(0, scheme_end + 3));
    rest.remove_prefix(scheme_end + 3);
    auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
      rest.remove_prefix(at + 1);
    }
  }
  // The query and fragment are cut whether or not a scheme was found.
  auto cut = rest.find_first_of("?#");
  out.append(rest.substr(0, cut));
  return velmora::escape_control(out);
}

}  // namespace tunedock::browser_tabs
