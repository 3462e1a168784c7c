#pragma once
// Matching and naming applications by their ids: the text rules shared by the targets,
// the rules, the play/pause key, the audio applications and bringing an application to
// the front.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

// Full Unicode lower-casing (plain ASCII takes a fast path).
std::string unicode_lower(std::string_view s);

// `s` without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view s);

// True when `s` is empty or only Unicode White_Space: trim_white_space(s).empty(), but
// stopping at the first other character instead of reading to the end.
bool is_blank(std::string_view s);

// Equal when ASCII letters are compared without regard to case.
bool ascii_iequal(std::string_view a, std::string_view b);

// True when the id belongs to the application or browser called `name`: equal ignoring
// case, or equal to a piece of the id split at "!", ".", "\" and "_". An empty name
// matches nothing.
bool id_matches_name(std::string_view app_id, std::string_view name);

// The same rule for many ids against one list of names, each name lower-cased once.
class NameIndex {
 public:
  explicit NameIndex(const std::vector<std::string>& names);
  // The positions of the names the id matches (as id_matches_name), in ascending order.
  // An id that matches nothing costs no allocation.
  std::vector<std::size_t> matches(std::string_view app_id) const;

 private:
  // Looked up by the id's pieces as views, without a string made for each.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<std::size_t>, Hash, std::equal_to<>> by_lower_;
  // One bit per length the names have (the last for 63 bytes and more): most pieces of
  // an id have a length no name has, and are not hashed and looked up at all.
  std::uint64_t lengths_ = 0;
  static std::uint64_t length_bit(std::size_t n) { return std::uint64_t{1} << (n < 63 ? n : 63); }
};

// A short name for an id: "Vendor.Player_abc!App" gives "Player", "Spotify.exe" "Spotify".
std::string friendly_app_name(std::string_view app_id);

// The executable's name of an image path: last component, lower-cased, no ".exe".
std::string exe_stem(std::string_view image_path);

}  // namespace velmora
