#include "base/format.h"

namespace velotrand::base::detail {

std::string Substitute(std::string_view pattern, const std::string* args, std::size_t count) {
  std::string out;
  out.reserve(pattern.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%' || i + 1 == pattern.size()) {
      out += c;
      continue;
    }
    const char verb = pattern[++i];
    if (verb == '%') {
      out += '%';
    } else if (verb == 'v' || verb == 's' || verb == 'd') {
      out += next < count ? args[next] : std::string("%!") + verb + "(MISSING)";
      ++next;
    } else {
      out += '%';
      out += verb;
    }
  }
  return out;
}

}  // namespace velotrand::base::detail
