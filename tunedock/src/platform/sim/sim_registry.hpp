#pragma once
// The simulated registry: the section "registry" (keys with their values, and keys made
// to fail), writes recorded as calls "registry_write" and "registry_delete". Key paths
// and value names match without regard to ASCII case, as the system's do.
//
// Once start-up names the data folder (persist_in), the keys are kept in
// "sim-registry.json" there: a file that exists replaces the scenario's keys, and every
// change is written to it before it counts, so the values survive restarts.

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/registry.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tunedock::platform::sim {

inline constexpr const char* kRegistryFileName = "sim-registry.json";

class SimRegistry final : public Registry {
 public:
  explicit SimRegistry(SimDesktop& desk);

  // Keeps the keys in `folder`/sim-registry.json from now on, first taking the keys
  // stored there if the file exists. A file that cannot be read or is not a valid
  // registry is left as it is and the error returned; the keys then live in memory only.
  // So they do, with a warning logged, when the file cannot be written.
  velmora::Status persist_in(const std::filesystem::path& folder);

  velmora::Status open_read_write(RegistryRoot root, std::string_view key) override;
  velmora::Expected<RegistryText> read_value(RegistryRoot root, std::string_view key,
                                             std::string_view name) override;
  velmora::Status write_string(RegistryRoot root, std::string_view key, std::string_view name,
                               std::string_view text) override;
  velmora::Status delete_value(RegistryRoot root, std::string_view key,
                               std::string_view name) override;

 private:
  struct Value {
    std::string name;
    Json data;  // as the section writes it
  };
  struct Key {
    std::string path;  // "HKCU\\…" as first written
    std::vector<Value> values;
  };
  struct Failing {
    std::string path;
    velmora::PlatformError error;
  };

  std::optional<std::string> failure(const std::string& path) const;
  Key* find(const std::string& path);
  velmora::Status save(const std::vector<Key>& keys) const;

  velmora::Status check_section(const Json& v) const;
  void apply_section(const Json& v);
  Json get_section() const;

  SimDesktop& desk_;
  mutable std::mutex mu_;
  std::vector<Key> keys_;
  std::vector<Failing> failing_;
  std::optional<std::filesystem::path> file_;
};

}  // namespace tunedock::platform::sim
