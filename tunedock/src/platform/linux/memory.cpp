#include "platform/memory.hpp"

#include <malloc.h>

namespace tunedock::platform {

void return_free_memory() {
  // Every arena's free memory, not only the calling thread's: a listing is made on the
  // engine thread and written on the command pool's threads, each with an arena of its own.
  malloc_trim(0);
}

}  // namespace tunedock::platform
