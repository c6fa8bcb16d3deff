#include <cerrno>
#include <cstring>
#include <string>

#include "base/system_error.h"

namespace velotrand::base {

std::string SystemMessage(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may not live in buf.
  const std::string text = ::strerror_r(code, buf, sizeof buf);
  return text.starts_with("Unknown error") ? UnknownSystemError(code) : text;
}

int LastSystemErrorCode() { return errno; }

}  // namespace velotrand::base
