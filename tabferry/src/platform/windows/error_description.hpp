#pragma once
// A failed call told in the bridge's own debug form.

#include <string>

namespace tabferry::win {

// The debug description of a failed call with that code, in the form
//   Error { code: HRESULT(0x80070005), message: "Access is denied." }
std::string error_description(unsigned long code);

}  // namespace tabferry::win
