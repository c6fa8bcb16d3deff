#pragma once

namespace velotrand::app {

// True when this process may go on as the agent of this session and port;
// false when another process of the session already is. A failure to tell
// lets the process go on. What it takes is held for the life of the process.
bool singleInstance(int port);

}  // namespace velotrand::app
