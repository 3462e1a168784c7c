/*
 * Builds the program's folders by appending the application identifier to a platform known folder.
 * Configuration and data share the roaming folder, and the log folder sits under the local one.
 */
#include "startup/folders.hpp"

#include "platform/known_folders.hpp"
#include "shell/identity.hpp"

namespace tunedock::app {

using platform::KnownFolder;

namespace {
velmora::Expected<std::filesystem::path> app_folder(KnownFolder k) {
  auto base = platform::known_folder(k);
  // A lookup failure is returned as is, carrying the platform's error text.
  if (!base) return base;
  return *base / kAppIdentifier;
}
}  // namespace

velmora::Expected<std::filesystem::path> config_dir() {
  return app_folder(KnownFolder::RoamingAppData);
}

velmora::Expected<std::filesystem::path> data_dir() {
  return app_folder(KnownFolder::RoamingAppData);
}

velmora::Expected<std::filesystem::path> local_data_dir() {
  return app_folder(KnownFolder::LocalAppData);
}

velmora::Expected<std::filesystem::path> log_dir() {
  // The log folder fails exactly when the local data folder does.
  auto base = local_data_dir();
  if (!base) return base;
  return *base / "logs";
}

}  // namespace tunedock::app
