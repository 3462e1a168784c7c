#pragma once
// Text at the system's boundary: the programs speak UTF-8, the system UTF-16. Every
// conversion between the two goes through here.

#include <string>
#include <string_view>

namespace velmora::win {

// UTF-8 to UTF-16 for the system; ill-formed bytes become U+FFFD.
std::wstring wide(std::string_view s);

// UTF-16 from the system to UTF-8; an unpaired surrogate becomes U+FFFD and makes `clean`
// (when given) false.
std::string narrow(std::wstring_view w, bool* clean = nullptr);

// UTF-16 to UTF-8, keeping an unpaired surrogate as its own three bytes (which are not
// valid UTF-8), so that a name which is not valid Unicode stays recognisable as such.
std::string narrow_keeping_unpaired(std::wstring_view w);

}  // namespace velmora::win
