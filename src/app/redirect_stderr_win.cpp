/*
 * Windows keeps its standard-error handle apart from the C runtime's descriptor 2, so each is
 * pointed at the log.
 */
#include <windows.h>
#include <io.h>

#include "app/log_setup.h"

namespace velotrand::app {

void redirectStderr(std::FILE* logFile) {
  const int fd = ::_fileno(logFile);
  ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
  std::fflush(stderr);
  ::_dup2(fd, 2);
}

}  // namespace velotrand::app
