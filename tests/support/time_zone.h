#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace velotrand::testing {

// Puts the process in a time zone five hours behind UTC all year (as Bogotá
// is) while it lives, so that local dates and times are known in advance.
class FiveHoursBehindUTC {
 public:
  FiveHoursBehindUTC() {
    if (const char* old = std::getenv("TZ")) old_ = old;
#ifdef _WIN32
    _putenv_s("TZ", "COT5");
    _tzset();
#else
    setenv("TZ", "<-05>5", 1);
    tzset();
#endif
  }
  ~FiveHoursBehindUTC() {
#ifdef _WIN32
    _putenv_s("TZ", old_ ? old_->c_str() : "");
    _tzset();
#else
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }
  FiveHoursBehindUTC(const FiveHoursBehindUTC&) = delete;
  FiveHoursBehindUTC& operator=(const FiveHoursBehindUTC&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace velotrand::testing
