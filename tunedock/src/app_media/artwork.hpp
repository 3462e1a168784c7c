#pragma once
// Artwork of media sessions as the mixer receives it: images as data URLs, named by art
// ids so that a listing carries only short ids and the mixer asks for each image once.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tunedock::app_media {

// SipHash with `c` compression and `d` finalisation rounds over `bytes`.
std::uint64_t siphash(int c, int d, std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

// The art id of a data URL: SipHash-1-3 with both keys 0 over the URL's bytes followed by
// one 0xFF byte, as 16 lower-case hexadecimal digits.
std::string art_id_of(std::string_view data_url);

// The image type of artwork bytes: the stream's own content type when it is an
// "image/..." type, else PNG by its signature, else JPEG.
std::string image_type_of(std::string_view bytes, std::optional<std::string_view> content_type);

// "data:{type};base64,{bytes}".
std::string data_url(std::string_view type, std::string_view bytes);

// Artwork larger than this is not read.
inline constexpr std::size_t kMaxArtworkBytes = 2'000'000;

// The thumbnail keys (which art id a session's current track has) and the images behind
// the art ids. When 64 keys are stored and a new one arrives, the keys that neither the
// current nor the previous listing looked up go, with the images only they named: the
// keys of sessions still listed stay however many there are (so a long list is not read
// again at every listing), and memory stays bounded by what the last two listings
// showed. An image handed out by the current or the previous listing stays too, so a
// listing never gives out an id that fails when the mixer asks for it a moment later.
class ArtStore {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxKeys = 64;
  static constexpr auto kFreshFor = std::chrono::seconds(3);

  struct Stored {
    std::optional<std::string> art_id;
    Clock::time_point first_stored;
    std::uint64_t listing = 0;  // the last listing that looked the key up
  };

  // Marks the start of a listing: what the listing before the previous one looked up or
  // handed out may now go at the next reset.
  void begin_listing();
  // The art id the current listing hands out.
  void handed_out(const std::string& art_id);
  // A key the current listing looks up (storing a key counts as looking it up).
  void listed(const std::string& key);

  // The stored entry of a key, if any.
  const Stored* find(const std::string& key) const;
  // What a listing does for each key in one search: marks it looked up (as `listed`) and
  // gives its entry when it need not be read again (unlike `needs_reading`), else null.
  const Stored* look_up(const std::string& key, Clock::time_point now);
  // True when the key must be read (again): unknown, or stored `kFreshFor` ago or less.
  bool needs_reading(const std::string& key, Clock::time_point now) const;
  // Stores the result of reading a key's artwork (the data URL, or none).
  // Returns the art id stored under the key.
  std::optional<std::string> store(const std::string& key, std::optional<std::string> data_url,
                                   Clock::time_point now);

  // The data URL behind an art id.
  std::optional<std::string> image(const std::string& art_id) const;

  std::size_t key_count() const { return keys_.size(); }
  std::size_t image_count() const { return images_.size(); }

 private:
  struct Image {
    std::string data_url;
    // The last listing that handed the image out; 0: none. Marking the image itself
    // rather than keeping a set of the ids each listing hands out spares a listing of
    // hundreds of cards as many copies and nodes.
    std::uint64_t handed_out = 0;
  };
  std::map<std::string, Stored> keys_;
  std::map<std::string, Image> images_;
  std::uint64_t listing_ = 1;  // the current listing's number
};

// The thumbnail key of a session: app id, title and artist joined by line feeds.
std::string thumbnail_key(std::string_view app_id, std::string_view title, std::string_view artist);
// The same key written over `out`, whose buffer a listing reuses from card to card.
void thumbnail_key(std::string& out, std::string_view app_id, std::string_view title,
                   std::string_view artist);

// The site name of a page: the host part of the URL without user info and without a
// leading "www."; the port stays.
std::string site_name(std::string_view url);

}  // namespace tunedock::app_media
