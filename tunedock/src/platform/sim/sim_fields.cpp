/*
 * Converts and checks the small JSON forms the sections share: result codes, error records,
 * bounded numbers, ASCII lower-casing and the current file time.
 */
#include "platform/sim/sim_fields.hpp"

#include <charconv>
#include <cmath>

#include "velmora/time.hpp"

namespace tunedock::platform::sim {

// A number is accepted from 0 to 0xFFFFFFFF. Text must be 3 to 10 characters, that is "0x" or "0X"
// plus one to eight hex digits, and from_chars must consume all of them, so "0x12g" fails.
// Negative and fractional numbers are neither unsigned nor strings, so they fail too.
std::optional<std::uint32_t> read_code(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(n);
    return std::nullopt;
  }
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() < 3 || s.size() > 10 || (s.rfind("0x", 0) != 0 && s.rfind("0X", 0) != 0))
    return std::nullopt;
  std::uint32_t code = 0;
  auto [end, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), code, 16);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return code;
}

velmora::Status check_error_record(const Json& v) {
  if (!v.is_object()) return velmora::Error{"an error must be an object with `code`"};
  if (auto st = only_fields(v, {"code", "message"}); !st) return st;
  if (!v.contains("code") || !read_code(v["code"]))
    return velmora::Error{"`code` must be a 32-bit result code (number or \"0x...\")"};
  if (v.contains("message") && !v["message"].is_string())
    return velmora::Error{"`message` must be a string"};
  return {};
}

velmora::PlatformError read_error_record(const Json& v) {
  velmora::PlatformError e;
  // value_or(0) covers a record that skipped check_error_record; a checked record always has a
  // readable code.
  e.code = read_code(v["code"]).value_or(0);
  if (v.contains("message")) e.message = v["message"].get<std::string>();
  return e;
}

Json error_record(const velmora::PlatformError& e) {
  return Json{{"code", velmora::hresult_hex(e.code)}, {"message", e.message}};
}

bool is_number_in(const Json& v, double lo, double hi) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  // Rejects NaN and infinities as well as values outside [lo, hi].
  return std::isfinite(d) && d >= lo && d <= hi;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::uint64_t now_file_time() {
  // Unix milliseconds times 10 000 give 100 ns ticks, shifted by the epoch constant: 1 ms after
  // the Unix epoch is kFileTimeUnixEpoch + 10 000.
  return velmora::kFileTimeUnixEpoch + velmora::unix_now_ms() * 10'000;
}

}  // namespace tunedock::platform::sim
