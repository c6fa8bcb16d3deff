/*
 * Creates the folder before the log file in it, and passes redirectStderr on so that standard
 * error follows the log.
 */
#include "app/log_setup.h"

#include "base/file_io.h"
#include "base/log.h"

namespace velotrand::app {

void setupLog(const std::filesystem::path& dataDir) {
  if (!base::CreateDirectories(dataDir)) return;
  (void)base::SetLogFile(dataDir / "agent.log", kLogFileLimit, redirectStderr);
}

}  // namespace velotrand::app
