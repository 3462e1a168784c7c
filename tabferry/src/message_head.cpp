#include "message_head.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "velmora/text.hpp"

namespace tabferry {

namespace {

// The reader refuses values nested deeper than this.
constexpr int kMaxDepth = 128;

// Index of the first byte of `w` that is '"', '\\' or below 0x20, or 8.
inline unsigned first_special(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t q = w ^ (ones * '"');
  const std::uint64_t b = w ^ (ones * '\\');
  // Each term flags a byte that is zero (or below 0x20) only when that byte's high bit
  // is clear, so bytes of multi-byte UTF-8 sequences never count.
  const std::uint64_t hit =
      (((q - ones) & ~q) | ((b - ones) & ~b) | ((w - ones * 0x20) & ~w)) & highs;
  if (!hit) return 8;
  return static_cast<unsigned>(std::countr_zero(hit)) / 8;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Scanner {
 public:
  explicit Scanner(std::string_view t) : p_(t.data()), end_(t.data() + t.size()) {}

  bool run(MessageHead& head) {
    skip_ws();
    if (p_ == end_) return false;
    if (*p_ == '{') {
      ++p_;
      if (!top_object(head)) return false;
    } else if (!value(0)) {
      return false;
    }
    skip_ws();
    return p_ == end_;
  }

 private:
  const char* p_;
  const char* end_;
  // Open containers below the top level: true for an object.
  std::vector<bool> open_;

  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && digit(*p_)) return false;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && digit(*p_)) ++p_;
    } else {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    bool exponent = false;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      exponent = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    // Integers beyond 64 bits are read as floats, and a float must be finite: only an
    // exponent or some 300 digits can leave the range of a double.
    const std::size_t len = static_cast<std::size_t>(p_ - start);
    if (!exponent && len < 300) return true;
    const std::string buf(start, len);
    return std::isfinite(std::strtod(buf.c_str(), nullptr));
  }

  // From just after the opening quote to just after the closing one. `out`, when given,
  // receives the decoded text.
  bool string(std::string* out) {
    const char* run = p_;
    for (;;) {
      while (end_ - p_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p_, 8);
        const unsigned k = first_special(w);
        p_ += k;
        if (k < 8) break;
      }
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '"') {
        if (out) out->append(run, p_);
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (out) out->append(run, p_);
        ++p_;
        if (!escape(out)) return false;
        run = p_;
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      ++p_;
    }
  }

  bool hex4(std::uint32_t& v) {
    if (end_ - p_ < 4) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = hex_digit(p_[k]);
      if (d < 0) return false;
      v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    p_ += 4;
    return true;
  }

  bool escape(std::string* out) {
    if (p_ == end_) return false;
    const char e = *p_++;
    char plain = 0;
    switch (e) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u': {
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          std::uint32_t lo = 0;
          if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        if (out) velmora::append_utf8(*out, cp);
        return true;
      }
      default:
        return false;
    }
    if (out) *out += plain;
    return true;
  }

  // One value nested `depth` deep, containers and all, without recursion.
  bool value(int depth) {
    const std::size_t base = open_.size();
    for (;;) {
      // A value is expected here.
      if (p_ == end_) return false;
      if (depth + static_cast<int>(open_.size() - base) > kMaxDepth) return false;
      const char c = *p_;
      bool opened = false;
      switch (c) {
        case '"':
          ++p_;
          if (!string(nullptr)) return false;
          break;
        case 't':
          if (!literal("true")) return false;
          break;
        case 'f':
          if (!literal("false")) return false;
          break;
        case 'n':
          if (!literal("null")) return false;
          break;
        case '[':
        case '{': {
          ++p_;
          skip_ws();
          if (p_ == end_) return false;
          const bool obj = c == '{';
          if (*p_ == (obj ? '}' : ']')) {
            ++p_;
            break;
          }
          open_.push_back(obj);
          if (obj && !key()) return false;
          opened = true;
          break;
        }
        default:
          if (c == '-' || digit(c)) {
            if (!number()) return false;
            break;
          }
          return false;
      }
      if (opened) continue;
      // After a complete value: close containers or go on to the next member.
      for (;;) {
        if (open_.size() == base) return true;
        skip_ws();
        if (p_ == end_) return false;
        const bool obj = open_.back();
        const char d = *p_++;
        if (d == (obj ? '}' : ']')) {
          open_.pop_back();
          continue;
        }
        if (d != ',') return false;
        skip_ws();
        if (p_ == end_) return false;
        if (*p_ == (obj ? '}' : ']')) return false;  // a trailing comma
        if (obj && !key()) return false;
        break;
      }
    }
  }

  // A member's key and its colon, up to the value.
  bool key() {
    skip_ws();
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    if (!string(nullptr)) return false;
    skip_ws();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_ws();
    return true;
  }

  // The top-level object, whose "type" and "id" members are kept.
  bool top_object(MessageHead& head) {
    skip_ws();
    if (p_ == end_) return false;
    if (*p_ == '}') {
      ++p_;
      return true;
    }
    std::string name;
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      ++p_;
      name.clear();
      if (!string(&name)) return false;
      skip_ws();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_ws();
      std::optional<std::string>* slot =
          name == "type" ? &head.type : (name == "id" ? &head.id : nullptr);
      if (slot && p_ != end_ && *p_ == '"') {
        ++p_;
        std::string v;
        if (!string(&v)) return false;
        *slot = std::move(v);
      } else {
        if (slot) slot->reset();  // the last one counts, and it is no string
        if (!value(1)) return false;
      }
      skip_ws();
      if (p_ == end_) return false;
      const char d = *p_++;
      if (d == '}') return true;
      if (d != ',') return false;
      skip_ws();
      if (p_ == end_ || *p_ == '}') return false;
    }
  }
};

}  // namespace

MessageHead scan_message_head(std::string_view text) {
  MessageHead head;
  if (!Scanner(text).run(head)) return MessageHead{};
  head.json = true;
  return head;
}

}  // namespace tabferry
