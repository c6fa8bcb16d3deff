#pragma once

#include <cstdint>

namespace velotrand::net {

// Whether the listening socket asks for SO_REUSEADDR: on Linux it lets a new
// process listen while old connections linger; on Windows it would let
// another program take the port, so there it is left off.
bool ReuseListenAddress();

// Keeps a socket of the server (`handle`, its native handle) out of the programs the
// agent starts (the browser, the page window's helper processes): otherwise they
// would hold the port after the agent has ended.
void KeepFromChildProcesses(std::uintptr_t handle);

}  // namespace velotrand::net
