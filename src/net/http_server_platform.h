#pragma once

namespace velotrand::net {

// Whether the listening socket asks for SO_REUSEADDR: on Linux it lets a new
// process listen while old connections linger; on Windows it would let
// another program take the port, so there it is left off.
bool ReuseListenAddress();

}  // namespace velotrand::net
