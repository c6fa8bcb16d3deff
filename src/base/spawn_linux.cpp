#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "base/spawn.h"
#include "base/system_error.h"

extern char** environ;

namespace velotrand::base {

std::expected<void, Error> StartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int err = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); err != 0) {
    return std::unexpected(SystemError("posix_spawnp " + program, err));
  }
  // Reaps the child whenever it ends, so that it leaves no zombie behind.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

}  // namespace velotrand::base
