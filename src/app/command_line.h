#pragma once

#include <string>
#include <vector>

namespace velotrand::app {

struct CommandLine {
  int port = 0;  // 0: choose by session
  bool background = false;
  bool noBrowser = false;
  bool quit = false;        // ask the running agent to quit, then end
  bool unregister = false;  // remove what points at this program file, then end
  std::string config;       // empty: the default path
  std::string report;       // save a support report as this file (or in this folder), then end
  std::vector<std::string> plain;
  std::string connectLink;  // the last plain argument that is a connect link

  bool startHidden() const { return background || noBrowser; }
};

struct ParsedCommandLine {
  enum class Outcome { Run, Help, Error } outcome = Outcome::Run;
  CommandLine options;
  std::string error;  // for Outcome::Error
};

// Parses the arguments after the program name. Options take one or two dashes,
// a value after "=" or as the next argument; booleans are switched on by their
// bare name. Parsing stops at the first plain argument or after "--".
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The option list with the help texts, as printed for -h and for errors.
std::string Usage();

}  // namespace velotrand::app
