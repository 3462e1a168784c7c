#pragma once
// The running program itself.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tabferry {

// Full path of the running executable, when the system tells it.
std::optional<std::filesystem::path> executable_path();

// This process's id.
std::uint32_t own_pid();

}  // namespace tabferry
