#pragma once
// The registry facility: the Run keys and the browsers' native-messaging keys. Keys are
// written with backslashes ("Software\\Microsoft\\..."); the empty value name is a key's
// default value. On Linux the stand-in persists to a file in the data folder.

#include <string>
#include <string_view>

#include "velmora/expected.hpp"

namespace tunedock::platform {

enum class RegistryRoot { LocalMachine, CurrentUser };

struct RegistryText {
  enum class Type { String, ExpandString, Other };
  Type type = Type::Other;
  std::string text;         // decoded, trailing NULs dropped (empty for Other)
  bool valid_text = false;  // the stored UTF-16 decoded cleanly
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Whether the key exists and opens for reading and writing; the error is the OS's text.
  virtual velmora::Status open_read_write(RegistryRoot root, std::string_view key) = 0;
  // Reads a value; an error when the key cannot be opened or the value does not exist.
  virtual velmora::Expected<RegistryText> read_value(RegistryRoot root, std::string_view key,
                                                     std::string_view name) = 0;
  // Writes a string value, creating missing keys on the way; the error is the OS's text.
  virtual velmora::Status write_string(RegistryRoot root, std::string_view key,
                                       std::string_view name, std::string_view text) = 0;
  // Removes a value; removing one that is not there succeeds.
  virtual velmora::Status delete_value(RegistryRoot root, std::string_view key,
                                       std::string_view name) = 0;
};

}  // namespace tunedock::platform
