/*
 * Resolves the user's roaming or local application data folder through the shell's known-folder
 * call. Any value other than RoamingAppData selects the local folder.
 */
#include "platform/known_folders.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "platform/windows/win_util.hpp"

namespace tunedock::platform {

velmora::Expected<std::filesystem::path> known_folder(KnownFolder which) {
  const KNOWNFOLDERID& id =
      which == KnownFolder::RoamingAppData ? FOLDERID_RoamingAppData : FOLDERID_LocalAppData;
  wchar_t* path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  if (FAILED(hr)) {
    // The shell may allocate a buffer even when it fails, so the buffer is freed here too. Freeing
    // null is harmless.
    CoTaskMemFree(path);
    const char* what = which == KnownFolder::RoamingAppData ? "roaming" : "local";
    return velmora::Error{
        std::string("the user's ") + what +
        " application data folder cannot be had: " + win::hresult_error(hr).text()};
  }
  std::filesystem::path out(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace tunedock::platform
