#include "base/hostname.h"

#include <unistd.h>

#include <array>

namespace velotrand::base {

std::string Hostname() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "PC";
  return name.data();
}

}  // namespace velotrand::base
