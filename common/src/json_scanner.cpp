// The scanner's rarer paths: escapes, characters outside the eight-byte scan, numbers
// that may leave a double's range, and errors.
#include "velmora/json_scanner.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "velmora/text.hpp"

namespace velmora::json {

std::string at(Pos p) {
  return " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

// from_chars must consume the whole text. When it fails, for example with result_out_of_range on
// "1e400", strtod reads a NUL-terminated copy instead. It returns an infinity for that text and a
// finite value near zero for "1e-400".
double number_as_double(std::string_view text) {
  double d = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return d;
  // Out of range for from_chars.
  const std::string buf(text);
  return std::strtod(buf.c_str(), nullptr);
}

// Only magnitudes beyond a double's range reach infinity here, so "1e400" is refused while
// "1e-400" is accepted.
bool Scanner::in_range(std::string_view number) {
  return std::isfinite(number_as_double(number));
}

// Always returns false, so callers can write `return fail(...)`. The position is the current one,
// after any byte already taken.
bool Scanner::fail(std::string_view message) {
  err_ = std::string(message) + at(pos());
  return false;
}

// Runs a second scanner over the body alone, with decoding_ set, and writes into out, which is
// cleared first.
void Scanner::decode(std::string_view body, std::string& out) {
  out.clear();
  out.reserve(body.size());
  Scanner s(body, true);
  s.decoding_ = true;
  StringText text;
  s.read_body<false>(&out, text);
}

bool Scanner::read_checked_body(std::string* out, StringText& text) {
  return read_body<true>(out, text);
}

// Reads exactly four hex digits, most significant first: "00e9" gives 0xE9. Each byte is taken
// before it is judged, so an error reports the position after the bad digit.
bool Scanner::hex4(std::uint32_t& v) {
  v = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_end()) return fail("EOF while parsing a string");
    const int d = hex_digit(p_[i_]);
    take();
    if (d < 0) return fail("invalid escape");
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return true;
}

bool Scanner::hex_escape(std::string* out) {
  std::uint32_t cp = 0;
  if (!hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (at_end()) return fail("EOF while parsing a string");
    if (p_[i_] != '\\') return fail("unexpected end of hex escape");
    take();
    if (at_end()) return fail("EOF while parsing a string");
    const char u = p_[i_];
    take();
    if (u != 'u') return fail("unexpected end of hex escape");
    std::uint32_t lo = 0;
    if (!hex4(lo)) return false;
    if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
  }
  if (out) append_utf8(*out, cp);
  return true;
}

// Handles a byte the eight-byte scan stopped at, other than a quote or backslash. Bytes below 0x20
// are refused, and the take() puts the error position after them.
bool Scanner::character(std::string* out) {
  if (static_cast<unsigned char>(p_[i_]) < 0x20) {
    take();
    return fail("control character (\\u0000-\\u001F) found while parsing a string");
  }
  // With check_runs_, the whole run up to the next special byte is validated at once instead of
  // one sequence at a time.
  if (check_runs_) return utf8_run(out);
  const Utf8Step step = next_utf8(std::string_view(p_, n_), i_);
  if (!step.valid) {
    take();
    return fail("invalid unicode code point");
  }
  if (out) out->append(p_ + i_, step.length);
  i_ += step.length;
  return true;
}

// Validates and copies the run up to plain_end in one step, and sets bad_utf8_ when it is not
// valid UTF-8.
bool Scanner::utf8_run(std::string* out) {
  const char* end = plain_end<false>(p_ + i_, p_ + n_);
  const std::string_view run(p_ + i_, static_cast<std::size_t>(end - (p_ + i_)));
  // A title's accented letter or two: the wide check's set-up would cost more than it saves.
  if (!(run.size() < 16 ? is_valid_utf8(run) : is_valid_utf8_wide(run))) {
    bad_utf8_ = true;
    return fail("invalid unicode code point");
  }
  if (out) out->append(run);
  i_ += run.size();
  return true;
}

}  // namespace velmora::json
