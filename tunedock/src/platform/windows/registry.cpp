/*
 * Implements the registry facility on the Win32 registry API, passing key and value names through
 * `wide`. Each call opens its own key handle, held in a UniqueKey, and turns a failing status into
 * an error carrying the system's text for it. Reads keep only string types, writes make plain
 * strings, and a delete counts an absent key or value as done.
 */
#include "platform/windows/registry.hpp"

#include <windows.h>

#include <vector>

#include "platform/windows/win_util.hpp"
#include "velmora/os_error.hpp"

namespace tunedock::platform::win {

namespace {

// Any root other than LocalMachine maps to the current user's hive.
HKEY root_key(RegistryRoot root) {
  return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

velmora::Error os_error(LSTATUS code) {
  return velmora::Error{velmora::os_error_text(static_cast<int>(code))};
}

}  // namespace

// Only checks that the key opens for reading and writing; the handle is dropped again on return.
velmora::Status WinRegistry::open_read_write(RegistryRoot root, std::string_view key) {
  UniqueKey k;
  const LSTATUS st =
      RegOpenKeyExW(root_key(root), wide(key).c_str(), 0, KEY_READ | KEY_WRITE, k.put());
  if (st != ERROR_SUCCESS) return os_error(st);
  return {};
}

velmora::Expected<RegistryText> WinRegistry::read_value(RegistryRoot root, std::string_view key,
                                                        std::string_view name) {
  UniqueKey k;
  LSTATUS st = RegOpenKeyExW(root_key(root), wide(key).c_str(), 0, KEY_READ, k.put());
  if (st != ERROR_SUCCESS) return os_error(st);
  const std::wstring value_name = wide(name);
  DWORD type = 0;
  std::vector<unsigned char> data;
  // The value may grow between asking its size and reading it: ask again then.
  for (;;) {
    DWORD size = 0;
    // With no buffer, the call only reports the size in bytes.
    st = RegQueryValueExW(k.get(), value_name.c_str(), nullptr, &type, nullptr, &size);
    if (st != ERROR_SUCCESS) return os_error(st);
    data.resize(size);
    st = RegQueryValueExW(k.get(), value_name.c_str(), nullptr, &type, data.data(), &size);
    if (st == ERROR_MORE_DATA) continue;
    if (st != ERROR_SUCCESS) return os_error(st);
    // The second call may report fewer bytes than the first asked for.
    data.resize(size);
    break;
  }
  RegistryText out;
  // Any other type yields a RegistryText with no type or text set.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return out;
  out.type = type == REG_SZ ? RegistryText::Type::String : RegistryText::Type::ExpandString;
  // A string value of an odd number of bytes is not UTF-16 text: its last byte is dropped
  // and the text counts as not clean.
  std::wstring units(data.size() / 2, L'\0');
  // Bytes are paired little-endian, so 0x41,0x00 gives L'A'.
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
  while (!units.empty() && units.back() == L'\0') units.pop_back();
  bool clean = false;
  out.text = narrow(units, &clean);
  // Five bytes give two units, and valid_text stays false even when those two convert cleanly.
  out.valid_text = clean && data.size() % 2 == 0;
  return out;
}

velmora::Status WinRegistry::write_string(RegistryRoot root, std::string_view key,
                                          std::string_view name, std::string_view text) {
  // REG_SZ data holds the text and its NUL.
  const std::wstring data = wide(text);
  UniqueKey k;
  // Creates the key when it is absent, so a write also makes any missing key.
  LSTATUS st = RegCreateKeyExW(root_key(root), wide(key).c_str(), 0, nullptr, 0,
                               KEY_READ | KEY_WRITE, nullptr, k.put(), nullptr);
  if (st != ERROR_SUCCESS) return os_error(st);
  // The size counts the terminator: "ab" is written as 6 bytes.
  st = RegSetValueExW(k.get(), wide(name).c_str(), 0, REG_SZ,
                      reinterpret_cast<const BYTE*>(data.c_str()),
                      static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  if (st != ERROR_SUCCESS) return os_error(st);
  return {};
}

velmora::Status WinRegistry::delete_value(RegistryRoot root, std::string_view key,
                                          std::string_view name) {
  UniqueKey k;
  LSTATUS st = RegOpenKeyExW(root_key(root), wide(key).c_str(), 0, KEY_SET_VALUE, k.put());
  // A missing key means the value is already gone.
  if (st == ERROR_FILE_NOT_FOUND) return {};
  if (st != ERROR_SUCCESS) return os_error(st);
  st = RegDeleteValueW(k.get(), wide(name).c_str());
  if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND) return os_error(st);
  return {};
}

}  // namespace tunedock::platform::win
