/*
 * Declares the Registry implementation over the system's registry. Every member overrides the
 * interface and takes the root and key path on each call, so no key stays open between calls.
 */
#pragma once
// The registry facility on the system's registry.

#include "platform/registry.hpp"

namespace tunedock::platform::win {

class WinRegistry final : public Registry {
 public:
  velmora::Status open_read_write(RegistryRoot root, std::string_view key) override;
  velmora::Expected<RegistryText> read_value(RegistryRoot root, std::string_view key,
                                             std::string_view name) override;
  velmora::Status write_string(RegistryRoot root, std::string_view key, std::string_view name,
                               std::string_view text) override;
  velmora::Status delete_value(RegistryRoot root, std::string_view key,
                               std::string_view name) override;
};

}  // namespace tunedock::platform::win
