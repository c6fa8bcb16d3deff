#pragma once

#include <filesystem>
#include <string>

// What an installer asks of the program before it replaces or removes it. Each
// returns the process's exit code and tells the console what happened.
namespace velotrand::app {

// Asks the agent that runs with the data folder `dataDir` to quit as the tray's
// «Salir» does, and waits for its process to end. 0 when none runs any more.
int quitRunningAgent(const std::filesystem::path& dataDir);

// Removes the `velotrand:` scheme and the start at sign-in where they start the
// program file `exe`; those of another copy stay. 0 when nothing of it is left.
int unregisterProgram(const std::string& exe);

}  // namespace velotrand::app
