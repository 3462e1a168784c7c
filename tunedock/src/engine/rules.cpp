/*
 * Finds the jump lengths and tap/hold mode for a target. The id is lower-cased once and searched
 * for each precomputed rule key in order; the first key found inside it wins. Seconds the rule
 * leaves unset fall back to the global ones.
 */
#include "engine/rules.hpp"

#include "velmora/app_names.hpp"

namespace tunedock::engine {

bool rule_matches(std::string_view rule_key, std::string_view lower_id) {
  return !rule_key.empty() && lower_id.find(rule_key) != std::string_view::npos;
}

RuleSeconds rule_for(const settings::LiveSettings& live, std::string_view target_id) {
  const settings::Settings& settings = live.value;
  // Without rules (the usual case) no card of a listing needs its id lower-cased.
  if (!live.rule_keys.empty()) {
    const std::string lower_id = velmora::unicode_lower(target_id);
    for (std::size_t k = 0; k < live.rule_keys.size(); ++k) {
      if (!rule_matches(live.rule_keys[k], lower_id)) continue;
      // rule_keys[k] belongs to settings.rules[k]; both lists are read with the same index.
      const auto& rule = settings.rules[k];
      return RuleSeconds{rule.back_seconds.value_or(settings.back_seconds),
                         rule.forward_seconds.value_or(settings.forward_seconds),
                         rule.mode == settings::RuleMode::Track};
    }
  }
  return RuleSeconds{settings.back_seconds, settings.forward_seconds, false};
}

}  // namespace tunedock::engine
