#pragma once

namespace velotrand::base {

// Hands memory that the program freed back to the system, where the
// allocator keeps it for reuse otherwise (after a burst of work).
void ReleaseFreeMemory();

}  // namespace velotrand::base
