#include "settings/settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "velmora/app_names.hpp"
#include "velmora/files.hpp"
#include "velmora/json_write.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"
#include "velmora/text.hpp"
#include "velmora/utf8_path.hpp"

namespace tunedock::settings {

namespace json = velmora::json;
using velmora::Error;
using velmora::Expected;

namespace {

const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib::settings");
  return l;
}

Error duplicate(std::string_view key, json::Pos p) {
  return Error{"duplicate field `" + std::string(key) + "`" + json::at(p)};
}

Error missing(std::string_view key, json::Pos p) {
  return Error{"missing field `" + std::string(key) + "`" + json::at(p)};
}

Error bad_length(std::size_t n, std::string_view what, json::Pos p) {
  return Error{"invalid length " + std::to_string(n) + ", expected " + std::string(what) +
               json::at(p)};
}

Expected<bool> read_bool(const json::Node& n) {
  if (n.kind != json::Kind::Bool) return json::invalid_type(n, "a boolean");
  return n.boolean;
}

Expected<std::optional<std::uint32_t>> read_opt_u32(const json::Node& n) {
  if (n.kind == json::Kind::Null) return std::optional<std::uint32_t>{};
  auto v = json::read_u32(n);
  if (!v) return Error{v.error()};
  return std::optional<std::uint32_t>{*v};
}

// A unit-variant enum: its name as a string, or an object whose one key is the name and
// whose value is null.
template <class E, std::size_t N>
Expected<E> read_enum(const json::Node& n, std::string_view enum_name,
                      const std::pair<std::string_view, E> (&variants)[N]) {
  auto expected_list = [&] {
    std::string s;
    for (std::size_t k = 0; k < N; ++k) {
      if (k) s += k + 1 == N ? " or " : ", ";
      s += '`';
      s += variants[k].first;
      s += '`';
    }
    return s;
  };
  auto lookup = [&](const std::string& name, json::Pos p) -> Expected<E> {
    for (const auto& [text, value] : variants)
      if (text == name) return value;
    return Error{"unknown variant `" + name + "`, expected " + expected_list() + json::at(p)};
  };
  if (n.kind == json::Kind::String) return lookup(n.str, n.end);
  if (n.kind == json::Kind::Object) {
    if (n.members.size() != 1)
      return Error{"invalid value: map, expected map with a single key" + json::at(n.end)};
    auto v = lookup(n.members[0].first, n.key_ends[0]);
    if (!v) return v;
    if (n.members[0].second.kind != json::Kind::Null)
      return json::invalid_type(n.members[0].second, "unit variant");
    return v;
  }
  return json::invalid_type(n, "enum " + std::string(enum_name));
}

constexpr std::pair<std::string_view, RuleMode> kRuleModes[] = {{"seek", RuleMode::Seek},
                                                                {"track", RuleMode::Track}};
constexpr std::pair<std::string_view, VolumeKeyTarget> kVolumeTargets[] = {
    {"system", VolumeKeyTarget::System}, {"playingApp", VolumeKeyTarget::PlayingApp}};

Expected<AppRule> read_rule(const json::Node& n) {
  AppRule r;
  if (n.kind == json::Kind::Array) {
    if (n.items.size() != 4)
      return bad_length(n.items.size(), "struct AppRule with 4 elements", n.end);
    if (n.items[0].kind != json::Kind::String) return json::invalid_type(n.items[0], "a string");
    r.app = n.items[0].str;
    auto m = read_enum(n.items[1], "RuleMode", kRuleModes);
    if (!m) return Error{m.error()};
    r.mode = *m;
    auto b = read_opt_u32(n.items[2]);
    if (!b) return Error{b.error()};
    r.back_seconds = *b;
    auto f = read_opt_u32(n.items[3]);
    if (!f) return Error{f.error()};
    r.forward_seconds = *f;
    return r;
  }
  if (n.kind != json::Kind::Object) return json::invalid_type(n, "struct AppRule");
  bool have_app = false, have_mode = false, have_back = false, have_fwd = false;
  for (std::size_t k = 0; k < n.members.size(); ++k) {
    const auto& [key, v] = n.members[k];
    auto seen = [&](bool& flag) -> bool {
      if (flag) return true;
      flag = true;
      return false;
    };
    if (key == "app") {
      if (seen(have_app)) return duplicate(key, n.key_ends[k]);
      if (v.kind != json::Kind::String) return json::invalid_type(v, "a string");
      r.app = v.str;
    } else if (key == "mode") {
      if (seen(have_mode)) return duplicate(key, n.key_ends[k]);
      auto m = read_enum(v, "RuleMode", kRuleModes);
      if (!m) return Error{m.error()};
      r.mode = *m;
    } else if (key == "backSeconds") {
      if (seen(have_back)) return duplicate(key, n.key_ends[k]);
      auto b = read_opt_u32(v);
      if (!b) return Error{b.error()};
      r.back_seconds = *b;
    } else if (key == "forwardSeconds") {
      if (seen(have_fwd)) return duplicate(key, n.key_ends[k]);
      auto f = read_opt_u32(v);
      if (!f) return Error{f.error()};
      r.forward_seconds = *f;
    }
  }
  if (!have_app) return missing("app", n.end);
  if (!have_mode) return missing("mode", n.end);
  return r;
}

Expected<std::vector<AppRule>> read_rules(const json::Node& n) {
  if (n.kind != json::Kind::Array) return json::invalid_type(n, "a sequence");
  std::vector<AppRule> rules;
  rules.reserve(n.items.size());
  for (const auto& item : n.items) {
    auto r = read_rule(item);
    if (!r) return Error{r.error()};
    rules.push_back(std::move(*r));
  }
  return rules;
}

// Reads field number `idx` (in the record's order) of Settings from `v` into `s`.
velmora::Status read_field(std::size_t idx, const json::Node& v, Settings& s) {
  auto u32_into = [&](std::uint32_t& dst) -> velmora::Status {
    auto x = json::read_u32(v);
    if (!x) return Error{x.error()};
    dst = *x;
    return {};
  };
  switch (idx) {
    case 0: {
      auto b = read_bool(v);
      if (!b) return Error{b.error()};
      s.enabled = *b;
      return {};
    }
    case 1:
      return u32_into(s.back_seconds);
    case 2:
      return u32_into(s.forward_seconds);
    case 3:
      return u32_into(s.hold_ms);
    case 4: {
      auto r = read_rules(v);
      if (!r) return Error{r.error()};
      s.rules = std::move(*r);
      return {};
    }
    case 5: {
      auto t = read_enum(v, "VolumeKeyTarget", kVolumeTargets);
      if (!t) return Error{t.error()};
      s.volume_keys = *t;
      return {};
    }
    case 6:
      return u32_into(s.volume_step);
  }
  return {};
}

constexpr std::string_view kFieldNames[] = {"enabled", "backSeconds", "forwardSeconds", "holdMs",
                                            "rules",   "volumeKeys",  "volumeStep"};

}  // namespace

std::string_view to_string(RuleMode m) {
  return m == RuleMode::Track ? "track" : "seek";
}
std::string_view to_string(VolumeKeyTarget t) {
  return t == VolumeKeyTarget::PlayingApp ? "playingApp" : "system";
}

void sanitize_settings(Settings& s) {
  s.back_seconds = std::clamp(s.back_seconds, kMinSeconds, kMaxSeconds);
  s.forward_seconds = std::clamp(s.forward_seconds, kMinSeconds, kMaxSeconds);
  s.hold_ms = std::clamp(s.hold_ms, kMinHoldMs, kMaxHoldMs);
  s.volume_step = std::clamp(s.volume_step, kMinVolumeStep, kMaxVolumeStep);
}

Expected<Settings> read_settings(const json::Node& v) {
  Settings s;
  if (v.kind == json::Kind::Array) {
    if (v.items.size() > std::size(kFieldNames))
      return bad_length(v.items.size(), "struct Settings with 7 elements", v.end);
    for (std::size_t k = 0; k < v.items.size(); ++k)
      if (auto st = read_field(k, v.items[k], s); !st) return Error{st.error()};
    return s;
  }
  if (v.kind != json::Kind::Object) return json::invalid_type(v, "struct Settings");
  bool seen[std::size(kFieldNames)] = {};
  for (std::size_t m = 0; m < v.members.size(); ++m) {
    const auto& [key, val] = v.members[m];
    auto it = std::find(std::begin(kFieldNames), std::end(kFieldNames), key);
    if (it == std::end(kFieldNames)) continue;
    auto idx = static_cast<std::size_t>(it - std::begin(kFieldNames));
    if (seen[idx]) return duplicate(key, v.key_ends[m]);
    seen[idx] = true;
    if (auto st = read_field(idx, val, s); !st) return Error{st.error()};
  }
  return s;
}

Expected<Settings> read_settings_text(std::string_view text) {
  auto node = json::parse(text);
  if (!node) return Error{node.error()};
  return read_settings(*node);
}

nlohmann::ordered_json settings_to_json(const Settings& s) {
  auto opt = [](const std::optional<std::uint32_t>& v) -> nlohmann::ordered_json {
    if (v) return *v;
    return nullptr;
  };
  auto rules = nlohmann::ordered_json::array();
  for (const auto& r : s.rules) {
    nlohmann::ordered_json o;
    o["app"] = r.app;
    o["mode"] = to_string(r.mode);
    o["backSeconds"] = opt(r.back_seconds);
    o["forwardSeconds"] = opt(r.forward_seconds);
    rules.push_back(std::move(o));
  }
  nlohmann::ordered_json j;
  j["enabled"] = s.enabled;
  j["backSeconds"] = s.back_seconds;
  j["forwardSeconds"] = s.forward_seconds;
  j["holdMs"] = s.hold_ms;
  j["rules"] = std::move(rules);
  j["volumeKeys"] = to_string(s.volume_keys);
  j["volumeStep"] = s.volume_step;
  return j;
}

std::string settings_file_text(const Settings& s) {
  return json::pretty(settings_to_json(s));
}
std::string respond_settings(const Settings& s) {
  return json::compact(settings_to_json(s));
}

namespace {

namespace fs = std::filesystem;

// settings.json, or what it names when it is a symbolic link (as dotfile managers make
// it): saves go to the linked file, beside it, and the link stays.
fs::path settings_target(const fs::path& path) {
  fs::path at = path;
  // A loop of links is left to fail like any other unusable path.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(at, ec)) break;
    auto next = fs::read_symlink(at, ec);
    if (ec) break;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return at;
}

// True when `path` is a regular file (or a link to one) that reads as settings.
bool holds_settings(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  auto text = velmora::read_file(path);
  return text && velmora::is_valid_utf8(*text) && read_settings_text(*text).ok();
}

// Where a save writes: through a link only when what it leads to holds settings. A link
// to anything else (a shell's start-up file, a folder, nothing) is not ours to replace.
bool writes_through_link(const fs::path& link, const fs::path& target) {
  return target != link && holds_settings(target);
}

// Temporary files of a save that never finished (the program was killed between making
// and renaming one) are ours to remove; nothing else runs a save at start-up.
void remove_stale_temporaries(const fs::path& target) {
  const std::string prefix = velmora::path_to_utf8(target.filename()) + ".tmp-";
  std::error_code ec;
  fs::directory_iterator it(target.parent_path(), ec);
  if (ec) return;
  int removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const auto name = velmora::path_to_utf8(it->path().filename());
    // Exactly the shape write_file_atomic makes: the name, ".tmp-", six characters.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code kind_ec;
    if (!it->is_regular_file(kind_ec) || it->is_symlink(kind_ec)) continue;
    if (velmora::remove_file(it->path())) ++removed;
  }
  if (removed > 0)
    lg()->info("removed {} temporary file(s) left by an interrupted save of {}", removed,
               velmora::path_to_utf8(target));
}

}  // namespace

LoadedSettings load_settings(const std::filesystem::path& config_dir) {
  LoadedSettings out;
  auto path = config_dir / kSettingsFileName;
  const auto target = settings_target(path);
  remove_stale_temporaries(target == path || writes_through_link(path, target) ? target : path);
  // Only a file that does not exist makes a first run; a file that exists but cannot be
  // read must never be replaced by the defaults.
  std::error_code status_ec;
  if (std::filesystem::status(path, status_ec).type() == std::filesystem::file_type::not_found)
    out.first_run = true;

  auto text = velmora::read_file(path);
  if (!text) {
    // A missing file is the normal first run; anything else deserves a word.
    if (!out.first_run)
      lg()->warn("ignoring unreadable {}: {}", velmora::path_to_utf8(path), text.error());
  } else if (!velmora::is_valid_utf8(*text)) {
    lg()->warn("ignoring unreadable {}: stream did not contain valid UTF-8",
               velmora::path_to_utf8(path));
  } else {
    auto parsed = read_settings_text(*text);
    if (parsed) {
      out.settings = std::move(*parsed);
      if (out.settings.rules.size() > kMaxRules) {
        // The file stays as it is; only a save from the settings window replaces it.
        lg()->warn("{} has {} rules; using the first {} and leaving out the rest",
                   velmora::path_to_utf8(path), out.settings.rules.size(), kMaxRules);
        out.settings.rules.resize(kMaxRules);
        out.settings.rules.shrink_to_fit();
      }
    } else {
      lg()->warn("ignoring invalid {}: {}", velmora::path_to_utf8(path), parsed.error());
    }
  }
  sanitize_settings(out.settings);
  if (out.first_run) {
    // The program runs on the defaults all the same; the next start tries again, as the
    // file is still missing then.
    if (auto st = save_settings(config_dir, out.settings); !st)
      lg()->warn("cannot write the default settings to {}: {}", velmora::path_to_utf8(path),
                 st.error());
  }
  return out;
}

namespace {

// A file in the way of a save that does not hold valid settings (unreadable, not
// UTF-8, invalid, or not a file at all) is kept aside rather than overwritten. A regular
// file stays in place until the new one replaces it (the copy aside is a second link to
// it), so that a failed save leaves it there; anything else is moved aside, and the path
// it was moved to is returned so that a failed save can put it back.
velmora::Expected<std::optional<fs::path>> keep_invalid(const fs::path& path) {
  std::error_code status_ec;
  const auto kind = fs::symlink_status(path, status_ec).type();
  if (status_ec || kind == fs::file_type::not_found) return std::optional<fs::path>{};
  if (kind == fs::file_type::regular) {
    auto text = velmora::read_file(path);
    if (text && velmora::is_valid_utf8(*text) && read_settings_text(*text))
      return std::optional<fs::path>{};
  }
  auto kept = path;
  kept += ".invalid";
  std::optional<fs::path> moved;
  if (kind == fs::file_type::regular) {
    std::error_code ec;
    fs::remove(kept, ec);
    fs::create_hard_link(path, kept, ec);
    if (ec) {
      // A file system without links: a copy of the bytes, when they can be read.
      auto bytes = velmora::read_file(path);
      if (!bytes) return Error{bytes.error()};
      if (auto st = velmora::write_file_atomic(kept, *bytes); !st) return Error{st.error()};
    }
  } else {
    std::error_code ec;
    fs::rename(path, kept, ec);
    if (ec) return Error{velmora::error_code_text(ec)};
    moved = kept;
  }
  lg()->warn("kept invalid settings {} as {}", velmora::path_to_utf8(path),
             velmora::path_to_utf8(kept));
  return moved;
}

velmora::Expected<std::optional<fs::path>> keep_link_aside(const fs::path& link) {
  auto kept = link;
  kept += ".invalid";
  std::error_code ec;
  fs::remove(kept, ec);
  fs::rename(link, kept, ec);
  if (ec) return Error{velmora::error_code_text(ec)};
  lg()->warn("kept {}, a link to something that does not hold settings, as {}",
             velmora::path_to_utf8(link), velmora::path_to_utf8(kept));
  return std::optional<fs::path>{kept};
}

}  // namespace

velmora::Status save_settings(const std::filesystem::path& config_dir, const Settings& s) {
  std::error_code ec;
  std::filesystem::create_directories(config_dir, ec);
  if (ec) return Error{velmora::error_code_text(ec)};
  const auto link = config_dir / kSettingsFileName;
  const auto target = settings_target(link);
  const bool through_link = writes_through_link(link, target);
  const auto path = through_link ? target : link;
  // A link that does not lead to settings is what is kept aside: the file it names stays
  // exactly as it was, and a settings file of our own takes the link's place.
  auto moved = target != link && !through_link ? keep_link_aside(link) : keep_invalid(path);
  if (!moved) return Error{moved.error()};
  auto st = velmora::write_file_atomic(path, settings_file_text(s));
  if (!st && *moved) {
    // Whatever was there goes back: the place never stays empty.
    std::error_code back_ec;
    fs::rename(**moved, path, back_ec);
  }
  return st;
}

LiveSettings::LiveSettings(Settings s) : value(std::move(s)) {
  rule_keys.reserve(value.rules.size());
  for (const auto& r : value.rules)
    rule_keys.push_back(velmora::unicode_lower(velmora::trim_white_space(r.app)));
}

SharedSettings::SharedSettings(Settings s)
    : current_(std::make_shared<const LiveSettings>(std::move(s))) {}

void SharedSettings::set(Settings s) {
  auto next = std::make_shared<const LiveSettings>(std::move(s));
  std::shared_ptr<const LiveSettings> old;
  {
    std::lock_guard lk(mu_);
    old = std::exchange(current_, std::move(next));
  }
  // The old value goes (when no reader holds it any more) outside the lock.
}

namespace {

std::string too_many_rules_text(std::size_t count) {
  return fmt::format("at most {} rules can be saved; these settings have {}", kMaxRules, count);
}

}  // namespace

Expected<Settings> apply_settings(Settings s, const SettingsTargets& t) {
  if (s.rules.size() > kMaxRules) return Error{too_many_rules_text(s.rules.size())};
  sanitize_settings(s);
  if (auto st = save_settings(t.config_dir, s); !st) return Error{st.error()};
  if (t.hook_flags) t.hook_flags->set_from(s);
  if (t.set_enabled_check) {
    try {
      t.set_enabled_check(s.enabled);
    } catch (const std::exception&) {
      // The check mark is cosmetic; the settings are already saved.
    }
  }
  if (t.settings) t.settings->set(s);
  return s;
}

}  // namespace tunedock::settings
