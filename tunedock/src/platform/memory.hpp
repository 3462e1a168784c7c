#pragma once
// Memory the program has freed goes back to the system where the allocator keeps it
// otherwise: after a large tab report or listing has gone, the program's size returns near
// where it was instead of staying at its peak for the rest of the run.

namespace tunedock::platform {

// Hands freed heap memory back to the system; takes a few milliseconds, so it is called
// only after something large has been freed.
void return_free_memory();

}  // namespace tunedock::platform
