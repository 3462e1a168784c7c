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

// True when the rule's app (trimmed, non-empty) is contained in the id, ignoring case.
bool rule_matches(const settings::AppRule& rule, std::string_view lower_id);

// The first matching rule's values (its own seconds where set), else the global ones.
RuleSeconds rule_for(const settings::Settings& settings, std::string_view target_id);

}  // namespace tunedock::engine
