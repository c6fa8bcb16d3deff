/*
 * Follows the kernel's link to the running program file; a failed read gives an empty path.
 */
#include <filesystem>

#include "app/program_path.h"
#include "base/file_io.h"

namespace velotrand::app {

std::string programPath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? "" : base::PathToUtf8(path);
}

}  // namespace velotrand::app
