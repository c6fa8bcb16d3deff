#include "base/local_time.h"

namespace velotrand::base {

LocalTime ToLocalTime(std::time_t t) {
  LocalTime out{};
  ::localtime_s(&out.tm, &t);
  // _mkgmtime may rewrite its argument, hence the copy. Local fields read as UTC give t plus the
  // offset: 3600 at UTC+1.
  std::tm copy = out.tm;
  out.offsetSeconds = static_cast<long>(::_mkgmtime(&copy) - t);
  return out;
}

}  // namespace velotrand::base
