#pragma once
// Processes between the test and the program under test: copies of the shell, named
// like browser executables, each starting the next level.

#include <filesystem>
#include <string>
#include <vector>

#include "velmora/testing.hpp"

namespace tabferry::testing {

// Writes one script per level, each run by a copy of the shell named names[i] (outermost
// first) and starting the next level; the last level starts `program`. Returns the first
// script: started as a child, its process is the outermost named shell.
std::filesystem::path make_chain(const velmora::testing::TempDir& dir,
                                 const std::vector<std::string>& names, const std::string& program);

}  // namespace tabferry::testing
