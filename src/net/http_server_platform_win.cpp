#include "net/http_server_platform.h"

namespace velotrand::net {

bool ReuseListenAddress() { return false; }

// Programs are started without inheriting handles.
void KeepFromChildProcesses(std::uintptr_t) {}

}  // namespace velotrand::net
