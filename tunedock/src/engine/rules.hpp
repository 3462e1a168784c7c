#pragma once
// Per-application rules: which rule applies to a target, and the jump lengths it gives.

#include <cstdint>
#include <string_view>

#include "settings/settings.hpp"

namespace tunedock::engine {

struct RuleSeconds {
  std::uint32_t back = 0;
  std::uint32_t forward = 0;
  bool track = false;  // a tap skips, a hold seeks
  bool operator==(const RuleSeconds&) const = default;
};

// True when a rule's key (its app trimmed and lower-cased, LiveSettings::rule_keys) is
// contained in the lower-cased id; an empty key matches nothing.
bool rule_matches(std::string_view rule_key, std::string_view lower_id);

// The first matching rule's values (its own seconds where set), else the global ones.
RuleSeconds rule_for(const settings::LiveSettings& settings, std::string_view target_id);

}  // namespace tunedock::engine
