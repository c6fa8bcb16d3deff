/*
 * Creates randomly named test folders, and reads and writes whole files in binary mode.
 */
#include "support/temp_dir.h"

#include <array>
#include <fstream>
#include <sstream>

#include "base/random.h"

namespace velotrand::testing {

TempDir::TempDir() {
  std::array<std::byte, 8> bytes;
  (void)base::RandomBytes(bytes);
  std::string name = "velotrand-test-";
  // Uses the low four bits of each byte: 0xA7 gives '7', so 8 bytes make 8 digits.
  for (auto b : bytes) name += "0123456789abcdef"[std::to_integer<int>(b) & 0xF];
  path_ = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace velotrand::testing
