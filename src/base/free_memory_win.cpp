#include <windows.h>
#include <malloc.h>

#include "base/free_memory.h"

namespace velotrand::base {

void ReleaseFreeMemory() {
  ::_heapmin();
  ::HeapCompact(::GetProcessHeap(), 0);
}

}  // namespace velotrand::base
