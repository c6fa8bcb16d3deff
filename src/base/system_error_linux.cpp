#include <cerrno>
#include <cstring>

#include "base/system_error.h"

namespace velotrand::base {

std::string SystemMessage(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may not live in buf.
  return ::strerror_r(code, buf, sizeof buf);
}

int LastSystemErrorCode() { return errno; }

}  // namespace velotrand::base
