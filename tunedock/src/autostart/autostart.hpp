#pragma once
// Start with Windows: a string value named after the product under the current user's
// Run key, holding the executable's full path between double quotes.
//
// Only the current user's key is ever written. A machine-wide entry would point every
// user of the machine at a file this user can replace, so an old machine-wide entry of
// ours is left alone and only mentioned in the log.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/registry.hpp"
#include "velmora/expected.hpp"

namespace tunedock::autostart {

inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

using RunValue = platform::RegistryText;

// One root's Run key.
struct RunKey {
  // The value of that name: nullopt when absent; an error when the key cannot be opened.
  std::function<velmora::Expected<std::optional<RunValue>>(const std::string& name)> read;
  // Creates the key as needed and writes a string value.
  std::function<velmora::Status(const std::string& name, const std::string& text)> write;
  // Removes the value; removing an absent value succeeds.
  std::function<velmora::Status(const std::string& name)> remove;
};

struct Environment {
  std::string value_name;  // the entry's name: the product's
  RunKey user;             // the current user's hive
  RunKey machine;          // read only, to notice an old machine-wide entry
  std::function<velmora::Expected<std::filesystem::path>()> current_exe;
};

// Whether the entry is there (the current user's value of the product's name exists).
velmora::Expected<bool> is_enabled(const Environment& env);

// Writes the entry: the executable's full path between double quotes.
velmora::Status enable_autostart(const Environment& env);

// Removes the entry.
velmora::Status disable_autostart(const Environment& env);

// At start-up: when the entry is enabled, write it anew; failures become the warning
// "autostart: {}" and start-up goes on.
void refresh_autostart(const Environment& env);

}  // namespace tunedock::autostart
