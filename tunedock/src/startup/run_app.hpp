#pragma once

namespace tunedock::app {

// Starts the program and runs it until it is told to end; the process's exit code.
int run_app();

}  // namespace tunedock::app
