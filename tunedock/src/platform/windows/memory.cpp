/*
 * Hands the C runtime heap's unused memory back to the system, ignoring the result.
 */
#include "platform/memory.hpp"

#include <malloc.h>

namespace tunedock::platform {

void return_free_memory() {
  (void)_heapmin();
}

}  // namespace tunedock::platform
