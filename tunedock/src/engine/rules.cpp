#include "engine/rules.hpp"

#include "velmora/app_names.hpp"

namespace tunedock::engine {

bool rule_matches(const settings::AppRule& rule, std::string_view lower_id) {
  const std::string_view app = velmora::trim_white_space(rule.app);
  if (app.empty()) return false;
  return lower_id.find(velmora::unicode_lower(app)) != std::string_view::npos;
}

RuleSeconds rule_for(const settings::Settings& settings, std::string_view target_id) {
  const std::string lower_id = velmora::unicode_lower(target_id);
  for (const auto& rule : settings.rules) {
    if (!rule_matches(rule, lower_id)) continue;
    return RuleSeconds{rule.back_seconds.value_or(settings.back_seconds),
                       rule.forward_seconds.value_or(settings.forward_seconds),
                       rule.mode == settings::RuleMode::Track};
  }
  return RuleSeconds{settings.back_seconds, settings.forward_seconds, false};
}

}  // namespace tunedock::engine
