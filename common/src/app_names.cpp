#include "velmora/app_names.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace velmora {

namespace {

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_piece_separator(char c) {
  return c == '!' || c == '.' || c == '\\' || c == '_';
}

}  // namespace

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string unicode_lower(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (auto& c : out) c = ascii_lower(c);
    return out;
  }
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string_view trim_white_space(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = i;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(p, 0, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool id_matches_name(std::string_view app_id, std::string_view name) {
  if (name.empty()) return false;
  const std::string id = unicode_lower(app_id);
  const std::string nm = unicode_lower(name);
  if (nm.empty()) return false;
  if (id == nm) return true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= id.size(); ++i) {
    if (i == id.size() || is_piece_separator(id[i])) {
      if (std::string_view(id).substr(start, i - start) == nm) return true;
      start = i + 1;
    }
  }
  return false;
}

std::string friendly_app_name(std::string_view app_id) {
  std::string_view s = app_id.substr(0, app_id.find('!'));
  s = s.substr(0, s.find('_'));
  // "PLAYER.EXE" is the same program as "player.exe"; keeping the suffix would name it "EXE".
  if (s.size() >= 4 && ascii_iequal(s.substr(s.size() - 4), ".exe")) s.remove_suffix(4);
  const auto dot = s.rfind('.');
  std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  return last.empty() ? std::string(app_id) : std::string(last);
}

std::string exe_stem(std::string_view image_path) {
  const auto cut = image_path.find_last_of("\\/");
  std::string name =
      unicode_lower(cut == std::string_view::npos ? image_path : image_path.substr(cut + 1));
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

}  // namespace velmora
