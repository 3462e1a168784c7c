#pragma once
// UTF-16 from the system to the UTF-8 the rest of the bridge speaks.

#include <string>
#include <string_view>

namespace tabferry::win {

// UTF-16 to UTF-8, keeping an unpaired surrogate as its own three bytes (which are not
// valid UTF-8), so a name that is not valid Unicode stays recognisable as such.
std::string to_utf8_keeping_invalid(std::wstring_view w);

// UTF-8 to UTF-16; ill-formed bytes become U+FFFD.
std::wstring to_wide(std::string_view s);

// The system's message for an error code, without its closing line break.
std::string system_message(unsigned long code);

// The debug description of a failed call with that code, in the form
//   Error { code: HRESULT(0x80070005), message: "Access is denied." }
std::string error_description(unsigned long code);

}  // namespace tabferry::win
