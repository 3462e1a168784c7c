#pragma once
// The user's settings: the record, its limits, its JSON form and settings.json.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/expected.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::settings {

enum class RuleMode { Seek, Track };
enum class VolumeKeyTarget { System, PlayingApp };

std::string_view to_string(RuleMode m);
std::string_view to_string(VolumeKeyTarget t);

struct AppRule {
  std::string app;
  RuleMode mode = RuleMode::Seek;
  std::optional<std::uint32_t> back_seconds;
  std::optional<std::uint32_t> forward_seconds;

  bool operator==(const AppRule&) const = default;
};

struct Settings {
  bool enabled = true;
  std::uint32_t back_seconds = 15;
  std::uint32_t forward_seconds = 30;
  std::uint32_t hold_ms = 600;
  std::vector<AppRule> rules{AppRule{"Spotify", RuleMode::Track, std::nullopt, std::nullopt}};
  VolumeKeyTarget volume_keys = VolumeKeyTarget::System;
  std::uint32_t volume_step = 5;

  bool operator==(const Settings&) const = default;
};

// The page's copy of these, frontend/src/settings/limits.ts, is written from them by
// tools/commands/command_surface.cpp (`build/tools/command-surface --write .`).
inline constexpr std::uint32_t kMinSeconds = 1, kMaxSeconds = 600;
inline constexpr std::uint32_t kMinHoldMs = 200, kMaxHoldMs = 3000;
inline constexpr std::uint32_t kMinVolumeStep = 1, kMaxVolumeStep = 20;
// Far more rules than anyone keeps by hand; the bound keeps every key's lookup, the
// settings window and settings.json small. More are refused by a save and, in a file
// made elsewhere, left out when it is read.
inline constexpr std::size_t kMaxRules = 1000;

// Clamps the four top-level numbers into their limits; rules stay as they are.
void sanitize_settings(Settings& s);

// The settings reader: an object or an array (see settings.cpp), strict in types, keys
// and lengths; unknown object keys are skipped. Error texts end with the line and column.
velmora::Expected<Settings> read_settings(const velmora::json::Node& v);
velmora::Expected<Settings> read_settings_text(std::string_view text);

// The JSON form, keys in the record's order, absent rule seconds as null.
nlohmann::ordered_json settings_to_json(const Settings& s);
// settings.json's text: pretty, two-space indent, no final line break.
std::string settings_file_text(const Settings& s);
// The answer of get_settings / set_settings: compact JSON.
std::string respond_settings(const Settings& s);

inline constexpr const char* kSettingsFileName = "settings.json";

struct LoadedSettings {
  Settings settings;
  bool first_run = false;
};

// Reads settings.json from the configuration folder at start-up (sanitized). Only a
// file that does not exist is a first run, and only then are the defaults written.
LoadedSettings load_settings(const std::filesystem::path& config_dir);

// Writes settings.json whole (temporary file, then rename). A file already there that is
// not valid settings is first kept beside itself as settings.json.invalid. A link is
// written through only when it leads to valid settings; a link to anything else is
// itself kept aside as settings.json.invalid, and what it names is left untouched.
velmora::Status save_settings(const std::filesystem::path& config_dir, const Settings& s);

// The flags the keyboard hook reads at the first key-down of each press.
struct HookFlags {
  std::atomic<bool> enabled{false};
  std::atomic<bool> app_volume_keys{false};

  void set_from(const Settings& s) {
    enabled.store(s.enabled, std::memory_order_relaxed);
    app_volume_keys.store(s.enabled && s.volume_keys == VolumeKeyTarget::PlayingApp,
                          std::memory_order_relaxed);
  }
};

// The settings as they are in effect, with each rule's app text as it is compared
// (trimmed and lower-cased) worked out once when they change rather than at every key.
struct LiveSettings {
  explicit LiveSettings(Settings s);
  Settings value;
  // One per rule, in order; empty for a blank app text, which matches nothing.
  std::vector<std::string> rule_keys;
};

// The live settings shared by the shell and the engine; only apply_settings writes. Each
// value is immutable once in effect: readers hold a snapshot of it, never a copy, and a
// change puts a new one in its place.
class SharedSettings {
 public:
  SharedSettings() : SharedSettings(Settings{}) {}
  explicit SharedSettings(Settings s);

  std::shared_ptr<const LiveSettings> snapshot() const {
    std::lock_guard lk(mu_);
    return current_;
  }
  // A copy, for a caller that changes it.
  Settings get() const { return snapshot()->value; }
  void set(Settings s);

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const LiveSettings> current_;
};

// What apply_settings touches besides the file and the shared settings.
struct SettingsTargets {
  std::filesystem::path config_dir;
  std::shared_ptr<SharedSettings> settings;
  std::shared_ptr<HookFlags> hook_flags;
  // Sets the tray's "Enabled" check mark; may be empty; its failure is ignored.
  std::function<void(bool)> set_enabled_check;
};

// Makes new settings take effect: sanitize, save (on failure nothing changes), set the
// hook flags and the tray check mark, replace the shared settings. Answers the sanitized
// settings or the save's error text; more than kMaxRules rules are refused before any of
// it, with a text that says so.
velmora::Expected<Settings> apply_settings(Settings s, const SettingsTargets& t);

}  // namespace tunedock::settings
