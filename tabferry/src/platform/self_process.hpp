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

// Lets the allocator keep the memory a relayed message frees for the next one, rather
// than return it to the system and take it back, page fault by page fault, a moment
// later. Call before the threads start.
void keep_freed_memory_for_reuse();

}  // namespace tabferry
