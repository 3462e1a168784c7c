#pragma once
// Installing the bridge program and registering it as the browsers' native-messaging
// host. One pass per start: decide which browsers need the registration (a pure plan
// over what the registry and the file system say), then copy the program into the
// `sidecar` folder, write its two files whole and register the manifest.

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/registry.hpp"
#include "velmora/expected.hpp"

namespace tunedock::bridge_host {

inline constexpr const char* kHostName = "so.velmora.bridge";
inline constexpr const char* kInstallFolder = "sidecar";
inline constexpr const char* kAppEndpoint = "ws://127.0.0.1:17342";
inline constexpr const char* kExtensionId = "pcnkhgdmlafeobjijpgmcakdhnelfbog";
inline constexpr const char* kDescription =
    "Velmora browser bridge (Glimra, Trelvo, Velmora Media Controller)";

struct Browser {
  const char* name;
  const char* base_key;  // under the current user's hive
};
// In the order of checking and registering.
extern const Browser kBrowsers[5];

// The registration key of a browser: its base key, a backslash, the host name.
std::string registration_key(const Browser& b);

using RegValue = platform::RegistryText;

// What the pass may do to the outside world; the real one is the registry facility and
// the file system, tests give their own.
struct Environment {
  // The current user's registration key's default value, or an error when the key or
  // the value cannot be read.
  std::function<velmora::Expected<RegValue>(const std::string& key)> read_default;
  // Creates the key (and missing parents) and sets its default value as a string.
  std::function<velmora::Status(const std::string& key, const std::string& text)> write_default;
  // The running executable's full path.
  std::function<velmora::Expected<std::filesystem::path>()> current_exe;
};

struct Paths {
  std::filesystem::path install_dir;
  std::filesystem::path installed_program;
  std::filesystem::path temporary_copy;
  std::filesystem::path config_file;
  std::filesystem::path manifest_file;
};
Paths paths_for(const std::filesystem::path& data_dir);

// The bridge program's file name beside tunedock and in the install folder.
std::string program_file_name();

// True when two path texts name the same path, component by component, with "\" and
// "/" both separating.
bool same_path(const std::string& a, const std::string& b);

// Whether a browser needs the registration, from its registration value: yes when it
// cannot be read, is not a (valid) string, points at our own manifest, or at a manifest
// that cannot be read, is not an object, has no string `path`, or whose `path` (relative
// ones taken from the manifest's own folder) does not exist.
bool needs_registration(
    const velmora::Expected<RegValue>& value, const std::filesystem::path& own_manifest,
    const std::function<velmora::Expected<std::string>(const std::filesystem::path&)>& read_text,
    const std::function<bool(const std::filesystem::path&)>& exists);

// The registration keys, in browser order, of the browsers that need the registration.
std::vector<std::string> hosts_needing_registration(const Environment& env,
                                                    const std::filesystem::path& own_manifest);

// The two files' contents (keys in byte order).
nlohmann::json bridge_config_json();
nlohmann::json host_manifest_json(const std::filesystem::path& installed_program);

// Writes pretty JSON whole; "writing {path}: {os error}" on failure.
velmora::Status write_json_file(const std::filesystem::path& p, const nlohmann::json& v);

// The whole pass; every outcome is logged, nothing is returned. A stop request gives the
// copy of the program up at once (the next start installs it), so that the end of a run
// never waits for a large copy.
void install_bridge_host(const std::filesystem::path& data_dir, const Environment& env,
                         std::stop_token stop = {});

}  // namespace tunedock::bridge_host
