/*
 * Matches application ids against program names without regard to case, and derives short display
 * names from ids and image paths. Lower-casing takes a byte-wise path for ASCII text and full
 * Unicode case mapping for anything else. Matching compares the whole id and then each piece
 * between the separators '!', '.', '\\' and '_'. NameIndex lower-cases a list of names once, keyed
 * by the lowered text, and keeps a mask of bits for the lengths it holds, so a piece whose length
 * bit is unset skips the map lookup.
 */
#include "velmora/app_names.hpp"

#include <algorithm>

#include "velmora/case_mapping.hpp"
#include "velmora/text.hpp"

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
  return lower_case_full(s);
}

// begin lands on the first code point that is not white space and end just past the last one; "
// ab " gives begin 2 and end 4, so "ab". Empty or all-white text leaves begin past end, and the
// empty view at the start is returned.
std::string_view trim_white_space(std::string_view s) {
  // Ill-formed bytes are not white space: they stop the trimming where they stand.
  std::size_t begin = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto step = next_utf8(s, i);
    if (!step.valid || !is_white_space(step.cp)) {
      if (begin == s.size()) begin = i;
      end = i + step.length;
    }
    i += step.length;
  }
  if (begin >= end) return s.substr(0, 0);
  return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto step = next_utf8(s, i);
    if (!step.valid || !is_white_space(step.cp)) return false;
    i += step.length;
  }
  return true;
}

// Both sides are lower-cased, then the name must equal the whole id or one piece of it. In
// "vendor.player_x!app" the pieces are "vendor", "player", "x" and "app", so the name "Player"
// matches. An empty piece from two separators in a row never matches a non-empty name.
bool id_matches_name(std::string_view app_id, std::string_view name) {
  if (name.empty()) return false;
  const std::string id = unicode_lower(app_id);
  const std::string nm = unicode_lower(name);
  if (nm.empty()) return false;
  if (id == nm) return true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= id.size(); ++i) {
    // Reaching the end closes the last piece; start = i + 1 steps over the separator.
    if (i == id.size() || is_piece_separator(id[i])) {
      if (std::string_view(id).substr(start, i - start) == nm) return true;
      start = i + 1;
    }
  }
  return false;
}

// Names that lower to nothing are skipped; names equal after lowering share one entry that lists
// all their indices in order.
NameIndex::NameIndex(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string lower = unicode_lower(names[i]);
    if (lower.empty()) continue;
    lengths_ |= length_bit(lower.size());
    by_lower_[std::move(lower)].push_back(i);
  }
}

std::vector<std::size_t> NameIndex::matches(std::string_view app_id) const {
  std::vector<std::size_t> out;
  if (by_lower_.empty()) return out;
  // Ids are short and nearly always ASCII: those are lower-cased on the stack.
  char buf[256];
  std::string long_id;
  std::string_view id;
  // ASCII ids of up to 256 bytes are lowered into buf; any other id is lowered into long_id, which
  // must outlive the view taken of it.
  if (app_id.size() <= sizeof buf && is_ascii(app_id)) {
    std::transform(app_id.begin(), app_id.end(), buf, ascii_lower);
    id = std::string_view(buf, app_id.size());
  } else {
    long_id = unicode_lower(app_id);
    id = long_id;
  }
  auto consider = [&](std::string_view p) {
    if ((lengths_ & length_bit(p.size())) == 0) return;
    if (auto it = by_lower_.find(p); it != by_lower_.end())
      out.insert(out.end(), it->second.begin(), it->second.end());
  };
  consider(id);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= id.size(); ++i) {
    if (i == id.size() || is_piece_separator(id[i])) {
      // This skips the one piece that spans the whole id when it has no separator, since
      // consider(id) has looked that up already.
      if (start != 0 || i != id.size()) consider(id.substr(start, i - start));
      start = i + 1;
    }
  }
  // One index can come from both the whole id and a piece, or from two equal pieces as in "a.a";
  // sorting and unique leave each index once.
  if (out.size() > 1) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

// Keeps what comes before the first '!', then before the first '_', drops a trailing ".exe" in any
// case, and takes what follows the last dot: "Vendor.Player_abc!App" gives "Vendor.Player", then
// "Player". An empty result, as for "x." or an id starting with '!', gives back the whole id.
std::string friendly_app_name(std::string_view app_id) {
  std::string_view s = app_id.substr(0, app_id.find('!'));
  s = s.substr(0, s.find('_'));
  // "PLAYER.EXE" is the same program as "player.exe"; keeping the suffix would name it "EXE".
  if (s.size() >= 4 && ascii_iequal(s.substr(s.size() - 4), ".exe")) s.remove_suffix(4);
  const auto dot = s.rfind('.');
  std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  return last.empty() ? std::string(app_id) : std::string(last);
}

// "C:\\Apps\\Player.EXE" gives "player". Lower-casing before the suffix test lets ".exe" match in
// any case.
std::string exe_stem(std::string_view image_path) {
  const auto cut = image_path.find_last_of("\\/");
  std::string name =
      unicode_lower(cut == std::string_view::npos ? image_path : image_path.substr(cut + 1));
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

}  // namespace velmora
