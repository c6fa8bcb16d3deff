#include <malloc.h>

#include "base/free_memory.h"

namespace velotrand::base {

void ReleaseFreeMemory() { ::malloc_trim(0); }

}  // namespace velotrand::base
