#pragma once

#include <filesystem>
#include <string>

namespace velotrand::app {

// --report: saves a support report made from the data folder of `configFile`
// (without the running agent's state, values masked) as `target`, or inside it
// under the report's own name when `target` is a folder. Tells the console
// where it went; the process's exit code: 0 when saved, 1 otherwise.
int saveReportFromCommandLine(const std::filesystem::path& configFile, const std::string& target);

}  // namespace velotrand::app
