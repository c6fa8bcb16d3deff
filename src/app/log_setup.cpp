#include "app/log_setup.h"

#include "base/file_io.h"
#include "base/log.h"

namespace velotrand::app {

void setupLog(const std::filesystem::path& dataDir) {
  if (!base::CreateDirectories(dataDir)) return;
  auto file = base::OpenForAppend(dataDir / "agent.log");
  if (!file) return;
  base::SetLogOutput(*file);
  redirectStderr(*file);
}

}  // namespace velotrand::app
