/*
 * Asks Windows for this process's session, with 1 as the fallback.
 */
#include <windows.h>

#include "app/port.h"

namespace velotrand::app {

std::uint32_t sessionID() {
  DWORD id = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &id)) return 1;
  return id;
}

}  // namespace velotrand::app
