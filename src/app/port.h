#pragma once

#include <cstdint>
#include <string>

namespace velotrand::app {

inline constexpr int kBasePort = 47830;

// The local port: the option when it is not 0; otherwise 47830 + the session
// id for sessions 1 to 999, and 47831 for every other session.
int ChoosePort(int option, std::uint32_t sessionID);

// The local server's address at `port`: "http://127.0.0.1:<port>/".
std::string localURL(int port);

// The id of the user session this process runs in; 1 when it cannot be read.
std::uint32_t sessionID();

}  // namespace velotrand::app
