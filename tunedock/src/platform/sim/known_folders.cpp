/*
 * Finds the user's per-user folders on Linux from the XDG variables. A variable counts only when
 * it is set, non-empty and absolute. For example, XDG_CONFIG_HOME=config falls back to
 * $HOME/.config, and with neither usable the answer is an error text.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>
#include <string>

namespace tunedock::platform {

namespace {

velmora::Expected<std::filesystem::path> from_env(const char* var, const char* home_rel) {
  const char* v = std::getenv(var);
  if (v && *v) {
    std::filesystem::path p(v);
    if (p.is_absolute()) return p;
  }
  const char* home = std::getenv("HOME");
  if (home && *home) {
    std::filesystem::path h(home);
    if (h.is_absolute()) return h / home_rel;
  }
  return velmora::Error{std::string("neither $") + var +
                        " nor $HOME gives an absolute path for the user's " + home_rel + " folder"};
}

}  // namespace

velmora::Expected<std::filesystem::path> known_folder(KnownFolder which) {
  switch (which) {
    case KnownFolder::RoamingAppData:
      return from_env("XDG_CONFIG_HOME", ".config");
    case KnownFolder::LocalAppData:
      return from_env("XDG_STATE_HOME", ".local/state");
  }
  // Reached only when `which` holds a value outside the two enumerators.
  return velmora::Error{"unknown folder"};
}

}  // namespace tunedock::platform
