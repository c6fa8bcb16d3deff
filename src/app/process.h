#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// What the program needs from its own process: its arguments and the signal to end.
namespace velotrand::app {

// The arguments after the program name, as UTF-8.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Makes the quit requests (Ctrl-C, a termination request) wait for the desktop shell,
// which quits as its tray does, instead of ending the process. Call before starting threads.
void holdQuitRequests();

// Waits up to `limit` for the process `pid` of this user to end; true when no
// such process runs any more (a process this user may not wait for counts as none).
bool waitForProcessEnd(std::uint32_t pid, std::chrono::milliseconds limit);

}  // namespace velotrand::app
