// The settings reader: what it accepts is JSON, is written back as a file and an answer
// that read as the same settings, and clamping keeps every number inside its limits.
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_support.hpp"
#include "settings/settings.hpp"

using velmora::fuzz::check;
namespace settings = tunedock::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = velmora::fuzz::text(data, size);
  const auto read = settings::read_settings_text(text);
  // A refusal must name where the text failed: its message has to contain " at line ".
  if (!read) {
    check(read.error().find(" at line ") != std::string::npos, "a refusal names its position",
          read.error());
    return 0;
  }
  // With exceptions off, nlohmann marks text that is not JSON as discarded, so anything the
  // settings reader accepts must also parse as plain JSON.
  check(!nlohmann::json::parse(text.begin(), text.end(), nullptr, false).is_discarded(),
        "accepted settings are JSON");

  const std::string file = settings::settings_file_text(*read);
  const auto from_file = settings::read_settings_text(file);
  check(from_file.ok(), "the written file reads back", file);
  // Equality is checked only after ok(), so the dereference is on a successful read.
  check(*from_file == *read, "the written file reads back as the same settings", file);

  // The answer sent to the extension must itself be text the settings reader accepts.
  const std::string answer = settings::respond_settings(*read);
  const auto from_answer = settings::read_settings_text(answer);
  check(from_answer.ok() && *from_answer == *read, "the answer reads back as the same settings",
        answer);

  // A copy is clamped, which keeps `read` unchanged for the comparison of rules below.
  settings::Settings clamped = *read;
  settings::sanitize_settings(clamped);
  // Both bounds are inclusive.
  auto within = [](std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
    return v >= lo && v <= hi;
  };
  check(within(clamped.back_seconds, settings::kMinSeconds, settings::kMaxSeconds) &&
            within(clamped.forward_seconds, settings::kMinSeconds, settings::kMaxSeconds) &&
            within(clamped.hold_ms, settings::kMinHoldMs, settings::kMaxHoldMs) &&
            within(clamped.volume_step, settings::kMinVolumeStep, settings::kMaxVolumeStep),
        "clamped numbers are within their limits", settings::respond_settings(clamped));
  // Sanitizing may change the numbers but must leave the rule list equal to the one read.
  check(clamped.rules == read->rules, "clamping leaves the rules alone");
  return 0;
}
