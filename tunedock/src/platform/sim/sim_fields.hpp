#pragma once
// Small checks shared by the sections' `check` functions, and the helpers that turn a
// section's JSON into the platform's own forms (error records, file times, base64).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/sim_desktop.hpp"
#include "velmora/json_fields.hpp"

namespace tunedock::platform::sim {

using velmora::json::only_fields;

// A 32-bit result code: a number, or "0x" and up to eight hexadecimal digits.
std::optional<std::uint32_t> read_code(const Json& v);

// A platform error record {"code": 32-bit number or "0x…", "message": text}.
velmora::Status check_error_record(const Json& v);
velmora::PlatformError read_error_record(const Json& v);
Json error_record(const velmora::PlatformError& e);

// A number in [lo, hi] (integers accepted).
bool is_number_in(const Json& v, double lo, double hi);

// Lower-cases ASCII letters only: how the system compares key names and paths.
std::string ascii_lower(std::string_view s);

// The current system time as 100 ns ticks since 1601.
std::uint64_t now_file_time();

}  // namespace tunedock::platform::sim
