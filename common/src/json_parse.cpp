// The strict reader: one scanner for both the tree (`parse`) and the document
// (`Document::read`). Positions are kept as a line count and the offset where the line
// starts, so that plain bytes cost no bookkeeping; string bodies are scanned eight bytes
// at a time, and UTF-8 is checked once for the whole text (`valid_utf8`, simdjson's
// validator where the build has it) before the byte-by-byte check that finds where it fails.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

#include "json_scan.hpp"
#include "velmora/json_document.hpp"
#include "velmora/json_reader.hpp"
#include "velmora/text.hpp"

namespace velmora::json {

namespace detail {

struct ContainerEnd {
  std::uint32_t close = 0;  // offset of the closing bracket
  std::uint32_t next = 0;   // ordinal of the first array or object after it
};

struct DocData {
  std::string text;
  std::vector<ContainerEnd> ends;  // in the order the arrays and objects open
  std::optional<std::string> duplicate;
};

}  // namespace detail

namespace scan {

std::size_t utf8_len(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

namespace {

std::uint32_t hex_value(const char* p) {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    const char c = p[k];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<std::uint32_t>(c - 'a' + 10);
    else
      v |= static_cast<std::uint32_t>(c - 'A' + 10);
  }
  return v;
}

}  // namespace

void decode_checked(std::string_view body, std::string& out) {
  out.clear();
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    const std::size_t bs = body.find('\\', i);
    if (bs == std::string_view::npos) {
      out.append(body.substr(i));
      break;
    }
    out.append(body.substr(i, bs - i));
    const char e = body[bs + 1];
    i = bs + 2;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        std::uint32_t cp = hex_value(body.data() + i);
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          const std::uint32_t lo = hex_value(body.data() + i + 2);
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        velmora::append_utf8(out, cp);
        break;
      }
      default:  // '"', '\\', '/'
        out += e;
        break;
    }
  }
}

}  // namespace scan

namespace {

using detail::ContainerEnd;

// Reads a number's text (already checked for its form) into a node; false when a float
// is out of range.
bool number_value(std::string_view lit, bool neg, bool is_float, Node& out) {
  const char* first = lit.data();
  const char* last = first + lit.size();
  if (!is_float) {
    if (neg) {
      std::int64_t v = 0;
      auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) {
        out.kind = Kind::Integer;
        out.negative = v < 0;
        if (v < 0)
          out.i = v;
        else
          out.u = 0;  // "-0"
        return true;
      }
    } else {
      std::uint64_t v = 0;
      auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) {
        out.kind = Kind::Integer;
        out.u = v;
        return true;
      }
    }
    // Integers beyond 64 bits are read as floats.
  }
  double d = 0;
  auto r = std::from_chars(first, last, d);
  if (r.ec != std::errc() || r.ptr != last) {
    // Out of range for from_chars: underflow reads as strtod gives it (zero or a
    // subnormal), overflow is refused below.
    std::string buf(lit);
    d = std::strtod(buf.c_str(), nullptr);
  }
  if (!std::isfinite(d)) return false;
  out.kind = Kind::Float;
  out.f = d;
  return true;
}

// What number_value answers, without a node to fill: only validity is wanted here.
bool number_in_range(std::string_view lit, bool neg, bool is_float) {
  const char* first = lit.data();
  const char* last = first + lit.size();
  if (!is_float) {
    if (neg) {
      std::int64_t v = 0;
      auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) return true;
    } else {
      std::uint64_t v = 0;
      auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) return true;
    }
  }
  double d = 0;
  auto r = std::from_chars(first, last, d);
  if (r.ec == std::errc() && r.ptr == last) return std::isfinite(d);
  std::string buf(lit);
  return std::isfinite(std::strtod(buf.c_str(), nullptr));
}

// The number of '[' and '{' bytes, eight at a time: a byte-by-byte count cost as much as
// the whole reading of a text.
std::size_t count_openings(std::string_view text) {
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    // '[' is '{' without its 0x20 bit.
    const std::uint64_t hit =
        scan::bytes_equal(scan::load8(text.data() + i) | 0x2020202020202020ULL, '{');
    n += static_cast<std::size_t>(((hit >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; i < text.size(); ++i)
    if ((text[i] | 0x20) == '{') ++n;
  return n;
}

// kTree: builds nodes. Otherwise records where each array and object ends and, when
// asked, the first duplicate key.
template <bool kTree>
class Parser {
 public:
  Parser(std::string_view t, bool utf8_ok) : p_(t.data()), n_(t.size()), utf8_ok_(utf8_ok) {}

  bool run(Node* root) {
    skip_ws();
    if (!value(root, 0)) return false;
    skip_ws();
    if (i_ < n_) {
      advance();
      return fail("trailing characters");
    }
    return true;
  }

  std::string err_;
  std::vector<ContainerEnd> ends_;
  bool find_duplicates_ = false;
  std::optional<std::string> duplicate_;

 private:
  const char* p_;
  std::size_t n_;
  bool utf8_ok_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  bool escaped_ = false;  // the last string read had an escape

  // Keys of the objects open at each depth, and where each object starts.
  std::vector<std::vector<std::string_view>> keys_;
  std::deque<std::string> decoded_keys_;
  std::size_t duplicate_at_ = 0;

  bool eof() const { return i_ >= n_; }
  char peek() const { return p_[i_]; }
  Pos pos() const { return Pos{line_, i_ - line_start_}; }
  char advance() {
    const char c = p_[i_++];
    if (c == '\n') {
      ++line_;
      line_start_ = i_;
    }
    return c;
  }
  void skip_ws() {
    while (i_ < n_) {
      const char c = p_[i_];
      if (static_cast<unsigned char>(c) > ' ') break;  // the usual case
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '\n') {
        ++i_;
        ++line_;
        line_start_ = i_;
      } else {
        break;
      }
    }
  }
  bool fail(std::string_view msg) {
    err_ = std::string(msg) + at(pos());
    return false;
  }
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool value(Node* out, int depth) {
    if (eof()) return fail("EOF while parsing a value");
    if (depth > scan::kMaxDepth) {
      advance();
      return fail("recursion limit exceeded");
    }
    switch (peek()) {
      case 'n':
        return literal("null", out, Kind::Null, false);
      case 't':
        return literal("true", out, Kind::Bool, true);
      case 'f':
        return literal("false", out, Kind::Bool, false);
      case '"':
        ++i_;
        if constexpr (kTree) {
          out->kind = Kind::String;
          if (!string_body(&out->str)) return false;
          out->end = pos();
          return true;
        } else {
          return string_body(nullptr);
        }
      case '[':
        ++i_;
        return array(out, depth);
      case '{':
        ++i_;
        return object(out, depth);
      default: {
        const char c = peek();
        if (c == '-' || digit(c)) return number(out);
        advance();
        return fail("expected value");
      }
    }
  }

  bool literal(std::string_view word, Node* out, Kind k, bool b) {
    for (char w : word) {
      if (eof()) return fail("EOF while parsing a value");
      if (peek() != w) {
        advance();
        return fail("expected ident");
      }
      ++i_;
    }
    if constexpr (kTree) {
      out->kind = k;
      out->boolean = b;
      out->end = pos();
    }
    return true;
  }

  bool number(Node* out) {
    const std::size_t start = i_;
    bool neg = false;
    bool is_float = false;
    if (peek() == '-') {
      neg = true;
      ++i_;
    }
    if (eof()) return fail("EOF while parsing a value");
    if (peek() == '0') {
      ++i_;
      if (!eof() && digit(peek())) {
        advance();
        return fail("invalid number");
      }
    } else if (peek() >= '1' && peek() <= '9') {
      while (!eof() && digit(peek())) ++i_;
    } else {
      advance();
      return fail("invalid number");
    }
    if (!eof() && peek() == '.') {
      is_float = true;
      ++i_;
      if (eof()) return fail("EOF while parsing a value");
      if (!digit(peek())) {
        advance();
        return fail("invalid number");
      }
      while (!eof() && digit(peek())) ++i_;
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++i_;
      if (!eof() && (peek() == '+' || peek() == '-')) ++i_;
      if (eof()) return fail("EOF while parsing a value");
      if (!digit(peek())) {
        advance();
        return fail("invalid number");
      }
      while (!eof() && digit(peek())) ++i_;
    }
    const std::string_view lit(p_ + start, i_ - start);
    if constexpr (kTree) {
      out->end = pos();
      if (!number_value(lit, neg, is_float, *out)) return fail("number out of range");
    } else if ((is_float || lit.size() > 19) && !number_in_range(lit, neg, is_float)) {
      return fail("number out of range");
    }
    return true;
  }

  bool hex4(std::uint32_t& v) {
    v = 0;
    for (int k = 0; k < 4; ++k) {
      if (eof()) return fail("EOF while parsing a string");
      const char c = advance();
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return fail("invalid escape");
    }
    return true;
  }

  // From just after the opening quote to just after the closing one. `s` (when given)
  // receives the decoded text.
  bool string_body(std::string* s) {
    escaped_ = false;
    for (;;) {
      const std::size_t run = i_;
      for (;;) {
        if (i_ + 8 <= n_) {
          const unsigned k = scan::first_special(scan::load8(p_ + i_), !utf8_ok_);
          i_ += k;
          if (k < 8) break;
          continue;
        }
        while (i_ < n_) {
          const auto c = static_cast<unsigned char>(p_[i_]);
          if (c == '"' || c == '\\' || c < 0x20 || (c >= 0x80 && !utf8_ok_)) break;
          ++i_;
        }
        break;
      }
      if (s) s->append(p_ + run, i_ - run);
      if (eof()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(p_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        escaped_ = true;
        if (!escape(s)) return false;
        continue;
      }
      if (c < 0x20) {
        advance();
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      const std::size_t n = scan::utf8_len(reinterpret_cast<const unsigned char*>(p_ + i_),
                                           reinterpret_cast<const unsigned char*>(p_ + n_));
      if (n == 0) {
        advance();
        return fail("invalid unicode code point");
      }
      if (s) s->append(p_ + i_, n);
      i_ += n;
    }
  }

  bool escape(std::string* s) {
    ++i_;  // the backslash
    if (eof()) return fail("EOF while parsing a string");
    const char e = advance();
    char plain = 0;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        plain = e;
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
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (eof()) return fail("EOF while parsing a string");
          if (peek() != '\\') return fail("unexpected end of hex escape");
          advance();
          if (eof()) return fail("EOF while parsing a string");
          if (advance() != 'u') return fail("unexpected end of hex escape");
          std::uint32_t lo = 0;
          if (!hex4(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        if (s) velmora::append_utf8(*s, cp);
        return true;
      }
      default:
        return fail("invalid escape");
    }
    if (s) *s += plain;
    return true;
  }

  std::size_t open_container() {
    if constexpr (!kTree) {
      ends_.push_back({});
      return ends_.size() - 1;
    }
    return 0;
  }
  void close_container(std::size_t ord) {
    if constexpr (!kTree) {
      ends_[ord].close = static_cast<std::uint32_t>(i_ - 1);
      ends_[ord].next = static_cast<std::uint32_t>(ends_.size());
    }
  }

  bool array(Node* out, int depth) {
    const std::size_t ord = open_container();
    if constexpr (kTree) out->kind = Kind::Array;
    skip_ws();
    if (eof()) return fail("EOF while parsing a list");
    if (peek() == ']') {
      ++i_;
      if constexpr (kTree) out->end = pos();
      close_container(ord);
      return true;
    }
    for (;;) {
      Node* item = nullptr;
      if constexpr (kTree) item = &out->items.emplace_back();
      if (!value(item, depth + 1)) return false;
      skip_ws();
      if (eof()) return fail("EOF while parsing a list");
      const char c = advance();
      if (c == ']') break;
      if (c != ',') return fail("expected `,` or `]`");
      skip_ws();
      if (eof()) return fail("EOF while parsing a value");
      if (peek() == ']') {
        advance();
        return fail("trailing comma");
      }
    }
    if constexpr (kTree) out->end = pos();
    close_container(ord);
    return true;
  }

  bool object(Node* out, int depth) {
    const std::size_t start = i_ - 1;
    const std::size_t ord = open_container();
    const bool track = !kTree && find_duplicates_;
    if (track && keys_.size() <= static_cast<std::size_t>(depth)) keys_.resize(depth + 1);
    if constexpr (kTree) out->kind = Kind::Object;
    skip_ws();
    if (eof()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      ++i_;
      if constexpr (kTree) out->end = pos();
      close_container(ord);
      return true;
    }
    for (;;) {
      if (eof()) return fail("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        return fail("key must be a string");
      }
      ++i_;
      const std::size_t key_start = i_;
      std::string* key = nullptr;
      if constexpr (kTree) key = &out->members.emplace_back().first;
      if (!string_body(key)) return false;
      if (track) note_key(depth, key_start);
      if constexpr (kTree) out->key_ends.push_back(pos());
      skip_ws();
      if (eof()) return fail("EOF while parsing an object");
      if (advance() != ':') return fail("expected `:`");
      skip_ws();
      Node* v = nullptr;
      if constexpr (kTree) v = &out->members.back().second;
      if (!value(v, depth + 1)) return false;
      skip_ws();
      if (eof()) return fail("EOF while parsing an object");
      const char c = advance();
      if (c == '}') break;
      if (c != ',') return fail("expected `,` or `}`");
      skip_ws();
      if (eof()) return fail("EOF while parsing a value");
      if (peek() == '}') {
        advance();
        return fail("trailing comma");
      }
    }
    if constexpr (kTree) out->end = pos();
    close_container(ord);
    if (track) close_keys(depth, start);
    return true;
  }

  void note_key(int depth, std::size_t key_start) {
    std::string_view body(p_ + key_start, i_ - 1 - key_start);
    if (escaped_) {
      auto& d = decoded_keys_.emplace_back();
      scan::decode_checked(body, d);
      body = d;
    }
    keys_[depth].push_back(body);
  }

  // The object's first key given twice: the earliest member whose key came before.
  void close_keys(int depth, std::size_t start) {
    auto& keys = keys_[depth];
    const std::string_view* found = nullptr;
    constexpr std::size_t kSmall = 24;
    if (keys.size() <= kSmall) {
      // Equal keys share a bit of this mask, so only a key whose bit is taken already is
      // compared with the keys before it.
      std::uint64_t seen = 0;
      for (std::size_t a = 0; a < keys.size() && !found; ++a) {
        const std::string_view k = keys[a];
        const unsigned bit = (static_cast<unsigned>(k.size()) * 31u +
                              (k.empty() ? 0u
                                         : static_cast<unsigned char>(k.front()) * 7u +
                                               static_cast<unsigned char>(k.back()))) &
                             63u;
        if (!(seen & (std::uint64_t{1} << bit))) {
          seen |= std::uint64_t{1} << bit;
          continue;
        }
        for (std::size_t b = 0; b < a; ++b)
          if (k == keys[b]) {
            found = &keys[a];
            break;
          }
      }
    } else {
      std::vector<std::uint32_t> order(keys.size());
      for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
      std::stable_sort(order.begin(), order.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
      std::size_t best = keys.size();
      for (std::size_t k = 1; k < order.size(); ++k) {
        // In each run of equal keys the second is the earliest repeat of that key.
        if (keys[order[k]] == keys[order[k - 1]] && (k < 2 || keys[order[k - 2]] != keys[order[k]]))
          best = std::min<std::size_t>(best, order[k]);
      }
      if (best < keys.size()) found = &keys[best];
    }
    // Objects are met depth first in the order they open: the earliest opening wins.
    if (found && (!duplicate_ || start < duplicate_at_)) {
      duplicate_ = std::string(*found);
      duplicate_at_ = start;
    }
    keys.clear();
  }
};

}  // namespace

Expected<Node> parse(std::string_view text) {
  Parser<true> p(text, scan::valid_utf8(text));
  Node root;
  if (!p.run(&root)) return Error{std::move(p.err_)};
  return root;
}

// ---- Document and View ----

Expected<Document> Document::read(std::string_view text, Options options) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return Error{"document too large"};
  Parser<false> p(text, scan::valid_utf8(text));
  p.find_duplicates_ = options.find_duplicate_keys;
  // Reserved to the brackets' count (an upper bound) so the table never grows by copying.
  p.ends_.reserve(count_openings(text));
  if (!p.run(nullptr)) return Error{std::move(p.err_)};
  auto d = std::make_unique<detail::DocData>();
  d->text.assign(text);
  d->ends = std::move(p.ends_);
  d->ends.shrink_to_fit();
  d->duplicate = std::move(p.duplicate_);
  return Document(std::move(d));
}

Document::Document(std::unique_ptr<detail::DocData> d) : d_(std::move(d)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

View Document::root() const {
  const std::string& t = d_->text;
  std::uint32_t at = 0;
  while (at < t.size() && (t[at] == ' ' || t[at] == '\t' || t[at] == '\n' || t[at] == '\r')) ++at;
  return View(d_.get(), at, 0);
}

const std::optional<std::string>& Document::duplicate_key() const {
  return d_->duplicate;
}

namespace {

bool number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Offset just past the closing quote of the string whose opening quote is at `at`.
// The next '"' from `i`, noting in `escape` whether a backslash came before it.
std::size_t next_quote(const std::string& t, std::size_t i, bool& escape) {
  // Strings are short: eight bytes at a time in place beats a library call per string.
  for (; i + 8 <= t.size(); i += 8) {
    const std::uint64_t w = scan::load8(t.data() + i);
    const std::uint64_t slashes = scan::bytes_equal(w, '\\');
    if (const std::uint64_t hit = scan::bytes_equal(w, '"')) {
      escape |= (slashes & ((hit & (~hit + 1)) - 1)) != 0;  // those below the first quote
      return i + static_cast<std::size_t>(std::countr_zero(hit)) / 8;
    }
    escape |= slashes != 0;
  }
  for (; t[i] != '"'; ++i) escape |= t[i] == '\\';
  return i;
}

// Whether a string body has an escape, eight bytes at a time.
bool has_backslash(std::string_view body) {
  std::size_t i = 0;
  for (; i + 8 <= body.size(); i += 8)
    if (scan::bytes_equal(scan::load8(body.data() + i), '\\')) return true;
  for (; i < body.size(); ++i)
    if (body[i] == '\\') return true;
  return false;
}

struct StringEnd {
  std::uint32_t end;  // just past the closing quote
  bool escape;        // the body has a backslash
};

StringEnd string_end(const std::string& t, std::uint32_t at) {
  std::size_t i = at + 1;
  bool escape = false;
  for (;;) {
    const std::size_t qi = next_quote(t, i, escape);
    std::size_t bs = 0;
    while (qi - bs > at + 1 && t[qi - bs - 1] == '\\') ++bs;
    if (bs % 2 == 0) return {static_cast<std::uint32_t>(qi + 1), escape};
    i = qi + 1;
  }
}

std::uint32_t skip_ws(const std::string& t, std::uint32_t at) {
  if (at < t.size() && static_cast<unsigned char>(t[at]) > ' ') return at;  // the usual case
  while (at < t.size() && (t[at] == ' ' || t[at] == '\t' || t[at] == '\n' || t[at] == '\r')) ++at;
  return at;
}

}  // namespace

Kind View::kind() const {
  if (!d_) return Kind::Null;
  const std::string& t = d_->text;
  switch (t[at_]) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Bool;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      return scalar().kind;
  }
}

std::uint32_t View::end_offset() const {
  if (end_) return end_;
  const std::string& t = d_->text;
  switch (t[at_]) {
    case 'n':
    case 't':
      return at_ + 4;
    case 'f':
      return at_ + 5;
    case '"':
      return string_end(t, at_).end;
    case '[':
    case '{':
      return d_->ends[ord_].close + 1;
    default: {
      std::uint32_t e = at_;
      while (e < t.size() && number_char(t[e])) ++e;
      return e;
    }
  }
}

std::string_view View::raw() const {
  if (!d_) return "null";
  return std::string_view(d_->text).substr(at_, end_offset() - at_);
}

std::string View::string() const {
  std::string scratch;
  std::string_view s = string_in(scratch);
  if (s.data() == scratch.data()) return scratch;
  return std::string(s);
}

std::string_view View::string_in(std::string& scratch) const {
  const std::string_view r = raw();
  const std::string_view body = r.substr(1, r.size() - 2);
  if (plain_ || !has_backslash(body)) return body;
  scan::decode_checked(body, scratch);
  return scratch;
}

Node View::scalar() const {
  Node n;
  scalar_into(n);
  return n;
}

void View::scalar_into(Node& n) const {
  n.kind = Kind::Null;
  n.boolean = false;
  n.negative = false;
  n.u = 0;
  n.i = 0;
  n.f = 0;
  n.str.clear();
  if (!d_) return;
  const std::string_view r = raw();
  switch (r[0]) {
    case 'n':
      break;
    case 't':
    case 'f':
      n.kind = Kind::Bool;
      n.boolean = r[0] == 't';
      break;
    case '"': {
      n.kind = Kind::String;
      const std::string_view s = string_in(n.str);
      if (s.data() != n.str.data()) n.str.assign(s);
      break;
    }
    case '[':
      n.kind = Kind::Array;
      break;
    case '{':
      n.kind = Kind::Object;
      break;
    default: {
      // Read as an integer first: a fraction or exponent stops that reading short, and
      // then the text is read as a float, as it would have been.
      number_value(r, r[0] == '-', false, n);
      break;
    }
  }
}

Pos View::end_pos() const {
  if (!d_) return Pos{};
  const std::string& t = d_->text;
  const std::size_t past = end_offset();
  Pos p;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < past; ++k) {
    if (t[k] == '\n') {
      ++p.line;
      line_start = k + 1;
    }
  }
  p.column = past - line_start;
  return p;
}

View::Walk View::children() const {
  Walk w;
  if (!d_) return w;
  const std::string& t = d_->text;
  if (t[at_] != '[' && t[at_] != '{') return w;
  w.at = skip_ws(t, at_ + 1);
  w.ord = ord_ + 1;
  w.done = t[w.at] == ']' || t[w.at] == '}';
  return w;
}

View View::current(const Walk& w) const {
  View v(d_, w.at, w.ord);
  if (d_->text[w.at] == '"') {
    const auto [end, escape] = string_end(d_->text, w.at);
    v.end_ = end;
    v.plain_ = !escape;
  } else {
    v.end_ = v.end_offset();
  }
  return v;
}

void View::next(Walk& w, const View& v) const {
  const std::string& t = d_->text;
  const char c0 = t[v.at_];
  w.ord = (c0 == '[' || c0 == '{') ? d_->ends[v.ord_].next : v.ord_;
  std::uint32_t at = skip_ws(t, v.end_offset());
  if (t[at] == ',') {
    w.at = skip_ws(t, at + 1);
  } else {
    w.done = true;
  }
}

std::string_view View::read_key(Walk& w, std::string& scratch) const {
  const std::string& t = d_->text;
  const auto [end, escape] = string_end(t, w.at);
  const std::string_view body = std::string_view(t).substr(w.at + 1, end - w.at - 2);
  std::uint32_t at = skip_ws(t, end);
  w.at = skip_ws(t, at + 1);  // past the colon
  if (!escape) return body;
  scan::decode_checked(body, scratch);
  return scratch;
}

std::size_t View::size() const {
  std::size_t n = 0;
  std::string scratch;
  const bool object = d_ && d_->text[at_] == '{';
  Walk w = children();
  while (!w.done) {
    if (object) read_key(w, scratch);
    View v = current(w);
    ++n;
    next(w, v);
  }
  return n;
}

std::optional<View> View::find(std::string_view key) const {
  std::string scratch;
  Walk w = children();
  while (!w.done) {
    const std::string_view k = read_key(w, scratch);
    View v = current(w);
    if (k == key) return v;
    next(w, v);
  }
  return std::nullopt;
}

}  // namespace velmora::json
