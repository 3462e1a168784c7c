#pragma once

namespace tunedock {

// Starts the program and runs it until it is told to end; the process's exit code.
int run_app();

}  // namespace tunedock
