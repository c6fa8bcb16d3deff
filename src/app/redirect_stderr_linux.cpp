/*
 * Flushes standard error, then makes its descriptor a duplicate of the log's.
 */
#include <unistd.h>

#include "app/log_setup.h"

namespace velotrand::app {

void redirectStderr(std::FILE* logFile) {
  std::fflush(stderr);
  ::dup2(::fileno(logFile), STDERR_FILENO);
}

}  // namespace velotrand::app
