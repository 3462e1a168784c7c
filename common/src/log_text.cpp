#include "velmora/log_text.hpp"

#include "velmora/text.hpp"

namespace velmora {

std::string log_safe(std::string_view text) {
  return escape_control(text);
}

std::size_t utf8_prefix(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size() && chars < max_chars) {
    ++i;
    // Continuation bytes belong to the character already counted.
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return i;
}

std::string log_safe_cut(std::string_view text, std::size_t max_chars) {
  return escape_control(text.substr(0, utf8_prefix(text, max_chars)));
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
  auto cut = rest.find_first_of("?#");
  out.append(rest.substr(0, cut));
  return escape_control(out);
}

namespace {

// Where a URL written in free text ends.
bool ends_url(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

bool scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// One URL whose scheme ends at `sep` (where "://" or ":\/\/" begins) without user info,
// query and fragment.
std::string redacted_url(std::string_view url, std::size_t sep, std::size_t sep_len) {
  std::string out(url.substr(0, sep + sep_len));
  std::string_view rest = url.substr(sep + sep_len);
  const auto authority_end = rest.find_first_of("/?#\\");
  const auto at = rest.substr(0, authority_end).rfind('@');
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  out.append(rest.substr(0, rest.find_first_of("?#")));
  return out;
}

std::string redact_urls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;  // text before this is in `out`
  std::size_t from = 0;
  for (;;) {
    const auto plain = text.find("://", from);
    const auto escaped = text.find(":\\/\\/", from);
    const auto sep = std::min(plain, escaped);
    if (sep == std::string_view::npos) break;
    const std::size_t sep_len = sep == plain ? 3 : 5;
    std::size_t start = sep;
    while (start > done && scheme_char(text[start - 1])) --start;
    std::size_t end = sep + sep_len;
    while (end < text.size() && !ends_url(text[end])) ++end;
    if (start == sep) {  // no scheme before it: not a URL
      from = sep + 1;
      continue;
    }
    out.append(text.substr(done, start - done));
    out.append(redacted_url(text.substr(start, end - start), sep - start, sep_len));
    done = from = end;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace

std::string log_safe_excerpt(std::string_view text, std::size_t max_chars) {
  // Redact before cutting, and take in the whole of a URL that the cut would split, so
  // that no part of a password before its '@' is left at the end.
  std::size_t i = utf8_prefix(text, max_chars);
  while (i < text.size() && !ends_url(text[i])) ++i;
  return log_safe_cut(redact_urls(text.substr(0, i)), max_chars);
}

}  // namespace velmora
