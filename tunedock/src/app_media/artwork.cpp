/*
 * Names artwork images by a 64-bit SipHash of their data URL and keeps two maps in ArtStore:
 * thumbnail keys to art ids, and art ids to images. A listing calls begin_listing, then look_up or
 * listed for each session's key and handed_out for each id it gives the mixer. Code that reads
 * artwork calls store with the result, and the mixer later fetches images through image. Each key
 * and image remembers the last listing number that touched it. store prunes on those numbers, but
 * only when the key map is full and a new key arrives.
 */
#include "app_media/artwork.hpp"

#include <cstdio>
#include <cstring>
#include <set>

#include "velmora/base64.hpp"

namespace tunedock::app_media {

namespace {

// Rotates left by b bits; round only passes 13, 16, 17, 21 and 32, so b is never 0 or 64.
constexpr std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  // One SipRound: the add, rotate and xor steps on the four state words, in the order the
  // algorithm fixes.
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

}  // namespace

std::uint64_t siphash(int c, int d, std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  auto compress = [&](std::uint64_t m) {
    s.v3 ^= m;
    for (int i = 0; i < c; ++i) s.round();
    s.v0 ^= m;
  };
  // Whole 8-byte words are read little-endian, with k running from 7 down so byte i ends up
  // lowest; bytes 01 02 … 08 give 0x0807060504030201.
  std::size_t full = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) {
    std::uint64_t m = 0;
    for (int k = 7; k >= 0; --k)
      m = (m << 8) | static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
    compress(m);
  }
  // The last word holds the length mod 256 in its top byte and the 0 to 7 leftover bytes below it;
  // for 11 bytes that is 0x0B on top and three bytes at the bottom.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
  for (std::size_t k = 0; k < bytes.size() - full; ++k)
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[full + k])) << (8 * k);
  compress(last);
  // Finalisation: xor 0xFF into v2, then d rounds.
  s.v2 ^= 0xFF;
  for (int i = 0; i < d; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string art_id_of(std::string_view data_url) {
  std::string bytes(data_url);
  // The 0xFF byte is part of the hashed input, so every art id depends on it; without it each
  // image would get a different id.
  bytes += '\xFF';
  char buf[17];
  // %016llx pads with zeros, so every id is exactly 16 characters, and buf holds them plus the
  // terminator.
  std::snprintf(buf, sizeof buf, "%016llx",
                static_cast<unsigned long long>(siphash(1, 3, 0, 0, bytes)));
  return buf;
}

std::string image_type_of(std::string_view bytes, std::optional<std::string_view> content_type) {
  // A content type counts only with the image/ prefix; otherwise the first four signature bytes
  // decide, and data matching no signature is called JPEG.
  if (content_type && content_type->rfind("image/", 0) == 0) return std::string(*content_type);
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0) return "image/png";
  return "image/jpeg";
}

std::string data_url(std::string_view type, std::string_view bytes) {
  return "data:" + std::string(type) + ";base64," + velmora::base64_encode(bytes);
}

std::string thumbnail_key(std::string_view app_id, std::string_view title,
                          std::string_view artist) {
  std::string k;
  thumbnail_key(k, app_id, title, artist);
  return k;
}

void thumbnail_key(std::string& out, std::string_view app_id, std::string_view title,
                   std::string_view artist) {
  // assign overwrites out but keeps its buffer, which the card-by-card reuse depends on.
  out.assign(app_id);
  out += '\n';
  out += title;
  out += '\n';
  out += artist;
}

void ArtStore::begin_listing() {
  // listing_ starts at 1, so 0 in Image::handed_out can mean never handed out.
  ++listing_;
}

void ArtStore::listed(const std::string& key) {
  // Unknown keys are ignored; only store adds keys.
  if (auto it = keys_.find(key); it != keys_.end()) it->second.listing = listing_;
}

void ArtStore::handed_out(const std::string& art_id) {
  // Every art id a key names has its image here, so there is always one to mark.
  if (auto it = images_.find(art_id); it != images_.end()) it->second.handed_out = listing_;
}

const ArtStore::Stored* ArtStore::find(const std::string& key) const {
  auto it = keys_.find(key);
  return it == keys_.end() ? nullptr : &it->second;
}

const ArtStore::Stored* ArtStore::look_up(const std::string& key, Clock::time_point now) {
  auto it = keys_.find(key);
  if (it == keys_.end()) return nullptr;
  it->second.listing = listing_;
  // Marks the key first, then gives null while the entry is within kFreshFor of its first storing,
  // the same test as needs_reading, so a fresh key is read again.
  return now - it->second.first_stored <= kFreshFor ? nullptr : &it->second;
}

bool ArtStore::needs_reading(const std::string& key, Clock::time_point now) const {
  auto* s = find(key);
  return !s || now - s->first_stored <= kFreshFor;
}

std::optional<std::string> ArtStore::store(const std::string& key, std::optional<std::string> url,
                                           Clock::time_point now) {
  std::optional<std::string> id;
  if (url) {
    id = art_id_of(*url);
    // Equal data URLs share one image entry, since the id is the hash of the URL.
    images_[*id].data_url = std::move(*url);
  }
  auto it = keys_.find(key);
  if (it != keys_.end()) {
    // An existing key keeps its first_stored time, so storing it again does not restart its
    // kFreshFor window; no pruning happens on this path.
    it->second.art_id = id;
    it->second.listing = listing_;
    return id;
  }
  // Pruning runs only when a new key arrives at 64 keys; the new key is added even if every old
  // key was kept, so the map can grow past kMaxKeys.
  if (keys_.size() >= kMaxKeys) {
    std::set<std::string> named;  // art ids of the keys that stay
    for (auto k = keys_.begin(); k != keys_.end();) {
      // Example: with listing_ at 5, keys last looked up by listing 4 or 5 stay, and a key last
      // seen at 3 goes.
      const bool keep = k->second.listing + 1 >= listing_;
      if (keep && k->second.art_id) named.insert(*k->second.art_id);
      k = keep ? std::next(k) : keys_.erase(k);
    }
    for (auto img = images_.begin(); img != images_.end();) {
      const auto& aid = img->first;
      const std::uint64_t handed_out = img->second.handed_out;
      // Handed out by the current or the previous listing.
      const bool recent = handed_out != 0 && handed_out + 1 >= listing_;
      // The id just stored survives even though no remaining key named it before this call.
      bool keep = (id && aid == *id) || named.count(aid) || recent;
      img = keep ? std::next(img) : images_.erase(img);
    }
  }
  keys_.emplace(key, Stored{id, now, listing_});
  return id;
}

std::optional<std::string> ArtStore::image(const std::string& art_id) const {
  auto it = images_.find(art_id);
  if (it == images_.end()) return std::nullopt;
  return it->second.data_url;
}

std::string site_name(std::string_view url) {
  std::string_view rest = url;
  if (auto p = rest.find("://"); p != std::string_view::npos) rest = rest.substr(p + 3);
  if (auto p = rest.find_first_of("/?#"); p != std::string_view::npos) rest = rest.substr(0, p);
  if (auto p = rest.rfind('@'); p != std::string_view::npos) rest = rest.substr(p + 1);
  if (rest.rfind("www.", 0) == 0) rest = rest.substr(4);
  return std::string(rest);
}

}  // namespace tunedock::app_media
