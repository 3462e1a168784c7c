#include "app/run_app.hpp"

int main() {
  return tunedock::run_app();
}
