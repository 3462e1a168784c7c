#pragma once
// The strict reader's scanner: the tokens of a JSON text and the rules of each (whitespace,
// the three words, numbers, strings with their escapes and their UTF-8), with the error
// text and position of every break of those rules. Which token may come where is the
// grammar's (json_grammar.hpp). A token's kind is told by its first byte before the token
// is read, so that the grammar can refuse a token where it may not stand with the position
// of that byte, not of the token's end.
//
// Positions are kept as a line count and the offset where the line starts, so that plain
// bytes cost no bookkeeping; string bodies are scanned eight bytes at a time, and a long
// run of plain bytes sixteen, then sixty-four, at a time.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "velmora/json_position.hpp"
#include "velmora/text.hpp"

namespace velmora::json {

enum class Token : std::uint8_t {
  End,  // no byte left
  BeginArray,
  EndArray,
  BeginObject,
  EndObject,
  NameSeparator,   // ':'
  ValueSeparator,  // ','
  True,
  False,
  Null,
  String,
  Number,
  Other,  // a byte no token starts with
};

// The whitespace allowed around tokens.
constexpr bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The offset of the first byte at or after `at` that is not whitespace (or the text's size).
inline std::size_t skip_whitespace(std::string_view text, std::size_t at) {
  if (at < text.size() && static_cast<unsigned char>(text[at]) > ' ') return at;  // the usual case
  while (at < text.size() && is_whitespace(text[at])) ++at;
  return at;
}

// A number as written, its form checked.
struct NumberText {
  std::string_view text;
  bool negative = false;
  bool is_float = false;  // it has a fraction or an exponent
  bool exponent = false;
};

// A number's text read as a double; out of range, it is what strtod gives (zero or a
// subnormal for underflow, infinity for overflow).
double number_as_double(std::string_view text);

// A string as written.
struct StringText {
  std::string_view body;  // between the quotes
  bool escaped = false;   // the body has an escape
};

// Eight bytes at once: the index of the first byte of `w` that is '"', '\\', below 0x20
// or (when `high`) 0x80 or above, or 8.
inline unsigned first_special(std::uint64_t w, bool high) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t q = w ^ (ones * '"');
  const std::uint64_t b = w ^ (ones * '\\');
  // Each term flags a byte that is zero (or below 0x20) only when that byte's high bit is
  // clear, so bytes of multi-byte UTF-8 sequences count only through `high`.
  std::uint64_t hit = ((q - ones) & ~q) | ((b - ones) & ~b) | ((w - ones * 0x20) & ~w);
  if (high) hit |= w;
  hit &= highs;
  if (!hit) return 8;
  return static_cast<unsigned>(std::countr_zero(hit)) / 8;
}

// Like `first_special`, over sixteen bytes in the compiler's vectors (two 64-bit halves
// where the machine has no wider registers): a long string costs a fraction of an
// instruction per byte instead of about three.
using Bytes16 = unsigned char __attribute__((vector_size(16)));
template <bool high>
[[gnu::always_inline]] inline unsigned first_special16(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  auto hit = (v == '"') | (v == '\\') | (v < 0x20);
  if constexpr (high) hit |= (v >= 0x80);
  std::uint64_t halves[2];
  std::memcpy(halves, &hit, sizeof halves);
  if (halves[0]) return static_cast<unsigned>(std::countr_zero(halves[0])) / 8;
  if (halves[1]) return 8 + static_cast<unsigned>(std::countr_zero(halves[1])) / 8;
  return 16;
}

// Whether any of the 64 bytes at `p` is one `first_special16` stops at. The range tests
// are made once for the four vectors, on their bytewise least (and greatest) values.
template <bool high>
[[gnu::always_inline]] inline bool any_special64(const char* p) {
  Bytes16 v[4];
  std::memcpy(v, p, sizeof v);
  auto hit = (v[0] == '"') | (v[0] == '\\');
  for (int k = 1; k < 4; ++k) hit |= (v[k] == '"') | (v[k] == '\\');
  const Bytes16 lo01 = v[0] < v[1] ? v[0] : v[1], lo23 = v[2] < v[3] ? v[2] : v[3];
  hit |= (lo01 < lo23 ? lo01 : lo23) < 0x20;
  if constexpr (high) {
    const Bytes16 hi01 = v[0] > v[1] ? v[0] : v[1], hi23 = v[2] > v[3] ? v[2] : v[3];
    hit |= (hi01 > hi23 ? hi01 : hi23) >= 0x80;
  }
  std::uint64_t halves[2];
  std::memcpy(halves, &hit, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The bytes of `w` equal to `c`: exactly those get their high bit (no borrow runs from
// one byte into the next).
inline std::uint64_t bytes_equal(std::uint64_t w, char c) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t x = w ^ (ones * static_cast<unsigned char>(c));
  return ~(((x & low7) + low7) | x | low7);
}

inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

class Scanner {
 public:
  // `utf8_checked`: the whole text is known to be UTF-8 (a whole-text check is much faster
  // than one per string), so strings need no check of their own.
  Scanner(std::string_view text, bool utf8_checked)
      : p_(text.data()), n_(text.size()), utf8_ok_(utf8_checked) {}

  // A text not yet known to be UTF-8, checked as it is read, so that its bytes need no
  // pass of their own: outside strings a byte of 0x80 or above is no token, and in a
  // string each run from such a byte to the next quote, backslash or control character is
  // checked in one wide step. After a failed read `bad_utf8()` tells whether it failed
  // there; otherwise every byte before the one that broke a rule was checked.
  struct CheckUtf8 {};
  Scanner(std::string_view text, CheckUtf8)
      : p_(text.data()), n_(text.size()), utf8_ok_(false), check_runs_(true) {}
  bool bad_utf8() const { return bad_utf8_; }

  // The kind of the token at the cursor, from its first byte; nothing is consumed.
  [[gnu::always_inline]] Token peek() const {
    return i_ < n_ ? kTokens[static_cast<unsigned char>(p_[i_])] : Token::End;
  }
  [[gnu::always_inline]] bool at_end() const { return i_ >= n_; }
  // Where the cursor is: the offset, and the line and column an error there names (the
  // column counts the bytes of the line before the cursor).
  std::size_t offset() const { return i_; }
  Pos pos() const { return Pos{line_, i_ - line_start_}; }

  [[gnu::always_inline]] void skip_whitespace() {
    while (i_ < n_) {
      const char c = p_[i_];
      // A byte above the space, the usual case, stops at the first test.
      if (static_cast<unsigned char>(c) > ' ' || !is_whitespace(c)) break;
      take();
    }
  }
  // Consumes the byte at the cursor: a one-byte token, or the byte that breaks a rule
  // (an error names the position just past it). `step` is for a byte known not to end a
  // line.
  [[gnu::always_inline]] void step() { ++i_; }
  [[gnu::always_inline]] void take() {
    if (p_[i_++] == '\n') {
      ++line_;
      line_start_ = i_;
    }
  }

  // Reads "true", "false" or "null" (the token `peek` gave).
  [[gnu::always_inline]] bool read_word(Token word) {
    const std::string_view w = word == Token::True    ? "true"
                               : word == Token::False ? "false"
                                                      : "null";
    for (char c : w) {
      if (at_end()) return fail("EOF while parsing a value");
      if (p_[i_] != c) {
        take();
        return fail("expected ident");
      }
      ++i_;
    }
    return true;
  }

  // Reads a number: an optional minus, an integer part without leading zeros, an optional
  // fraction and exponent; a number whose value as a double is infinite is refused.
  [[gnu::always_inline]] bool read_number(NumberText& out) {
    const std::size_t start = i_;
    out.negative = false;
    out.is_float = false;
    out.exponent = false;
    if (p_[i_] == '-') {
      out.negative = true;
      ++i_;
    }
    if (at_end()) return fail("EOF while parsing a value");
    if (p_[i_] == '0') {
      ++i_;
      if (!at_end() && digit(p_[i_])) {
        take();
        return fail("invalid number");
      }
    } else if (p_[i_] >= '1' && p_[i_] <= '9') {
      skip_digits();
    } else {
      take();
      return fail("invalid number");
    }
    if (!at_end() && p_[i_] == '.') {
      out.is_float = true;
      ++i_;
      if (!digits()) return false;
    }
    if (!at_end() && (p_[i_] == 'e' || p_[i_] == 'E')) {
      out.is_float = true;
      out.exponent = true;
      ++i_;
      if (!at_end() && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    out.text = std::string_view(p_ + start, i_ - start);
    // Only an exponent or some 300 digits can leave the range of a double.
    if ((out.exponent || out.text.size() >= 300) && !in_range(out.text))
      return fail("number out of range");
    return true;
  }

  // Reads a string from its opening quote to just after its closing one. `out`, when
  // given, receives the decoded text (appended).
  [[gnu::always_inline]] bool read_string(std::string* out, StringText& text) {
    ++i_;  // the opening quote
    if (utf8_ok_) [[likely]]
      return read_body<false>(out, text);
    return read_checked_body(out, text);
  }

  // Decodes the body of a string this scanner has accepted (between its quotes).
  static void decode(std::string_view body, std::string& out);

  // Sets the error: the message and the cursor's position. Returns false.
  [[gnu::cold]] bool fail(std::string_view message);
  const std::string& error() const { return err_; }
  std::string take_error() { return std::move(err_); }

 private:
  static constexpr std::array<Token, 256> kTokens = [] {
    std::array<Token, 256> t{};
    t.fill(Token::Other);
    t['['] = Token::BeginArray;
    t[']'] = Token::EndArray;
    t['{'] = Token::BeginObject;
    t['}'] = Token::EndObject;
    t[':'] = Token::NameSeparator;
    t[','] = Token::ValueSeparator;
    t['t'] = Token::True;
    t['f'] = Token::False;
    t['n'] = Token::Null;
    t['"'] = Token::String;
    t['-'] = Token::Number;
    for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = Token::Number;
    return t;
  }();

  static bool digit(char c) { return c >= '0' && c <= '9'; }
  [[gnu::always_inline]] void skip_digits() {
    while (!at_end() && digit(p_[i_])) ++i_;
  }
  // At least one digit.
  [[gnu::always_inline]] bool digits() {
    if (at_end()) return fail("EOF while parsing a value");
    if (!digit(p_[i_])) {
      take();
      return fail("invalid number");
    }
    skip_digits();
    return true;
  }
  static bool in_range(std::string_view number);

  // The body from the cursor; `high`: bytes of 0x80 or above are checked as UTF-8.
  template <bool high>
  [[gnu::always_inline]] bool read_body(std::string* out, StringText& text) {
    const std::size_t start = i_;
    bool escaped = false;
    for (;;) {
      const std::size_t run = i_;
      skip_plain<high>();
      if (out) out->append(p_ + run, i_ - run);
      if (at_end() ? decoding_ : p_[i_] == '"') {
        text.body = std::string_view(p_ + start, i_ - start);
        text.escaped = escaped;
        ++i_;
        return true;
      }
      if (at_end()) return fail("EOF while parsing a string");
      if (p_[i_] == '\\') {
        escaped = true;
        if (!escape(out)) return false;
        continue;
      }
      if (!character(out)) return false;
    }
  }
  // The body in a text not known to be UTF-8.
  bool read_checked_body(std::string* out, StringText& text);
  // Moves the cursor over the string body's plain bytes, to the closing quote, a
  // backslash, a control character, a byte of 0x80 or above when `high`, or the end.
  template <bool high>
  [[gnu::always_inline]] void skip_plain() {
    // Most strings (keys, short values) end within their first two words.
    for (int word = 0; word < 2 && n_ - i_ >= 8; ++word) {
      const unsigned k = first_special(load8(p_ + i_), high);
      i_ += k;
      if (k < 8) return;
    }
    i_ = static_cast<std::size_t>(plain_end<high>(p_ + i_, p_ + n_) - p_);
  }
  // The rest, in a loop of its own on pointers: inlined into the grammar, the loop
  // compiled to one that ran a long string at less than half the speed.
  template <bool high>
  [[gnu::noinline]] static const char* plain_end(const char* p, const char* end) {
    // A long run (a message's payload) four vectors at a time, with one test for all four:
    // a fraction of an instruction per byte.
    while (end - p >= 64 && !any_special64<high>(p)) p += 64;
    for (;;) {
      if (end - p >= 16) {
        const unsigned k = first_special16<high>(p);
        p += k;
        if (k < 16) return p;
        continue;
      }
      if (end - p >= 8) {
        const unsigned k = first_special(load8(p), high);
        p += k;
        if (k < 8) return p;
        continue;
      }
      while (p != end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || (high && c >= 0x80)) return p;
        ++p;
      }
      return p;
    }
  }

  // The escape at the cursor.
  [[gnu::always_inline]] bool escape(std::string* out) {
    ++i_;  // the backslash
    if (at_end()) return fail("EOF while parsing a string");
    const char e = p_[i_];
    if (e == 'u') {
      step();
      return hex_escape(out);
    }
    const char plain = kEscapes[static_cast<unsigned char>(e)];
    if (!plain) {
      take();
      return fail("invalid escape");
    }
    step();
    if (out) *out += plain;
    return true;
  }
  // What each one-letter escape stands for (0: no such escape).
  static constexpr std::array<char, 256> kEscapes = [] {
    std::array<char, 256> t{};
    t['"'] = '"';
    t['\\'] = '\\';
    t['/'] = '/';
    t['b'] = '\b';
    t['f'] = '\f';
    t['n'] = '\n';
    t['r'] = '\r';
    t['t'] = '\t';
    return t;
  }();
  // A "\u" escape after its 'u': four hex digits, and a surrogate pair's second half.
  bool hex_escape(std::string* out);
  // Four hex digits.
  bool hex4(std::uint32_t& v);
  // A control character, or a byte of 0x80 or above in a text not known to be UTF-8.
  bool character(std::string* out);
  // From a byte of 0x80 or above to the next quote, backslash or control character, in
  // a text checked as it is read.
  bool utf8_run(std::string* out);

  const char* p_;
  std::size_t n_;
  bool utf8_ok_;
  bool check_runs_ = false;  // CheckUtf8
  bool bad_utf8_ = false;
  bool decoding_ = false;  // the text is a checked string's body, its end the closing quote
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  std::string err_;
};

}  // namespace velmora::json
