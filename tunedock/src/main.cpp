/*
 * Entry point; run_app's result becomes the process exit code.
 */
#include "startup/run_app.hpp"

int main() {
  return tunedock::app::run_app();
}
