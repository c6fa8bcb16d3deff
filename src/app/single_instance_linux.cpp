#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/single_instance.h"
#include "base/env.h"

namespace velotrand::app {

namespace {

std::string lockPath(int port) {
  const std::string runtime = base::GetEnv("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return runtime + "/velotrand-" + std::to_string(port) + ".lock";
  return "/tmp/velotrand-" + std::to_string(::getuid()) + "-" + std::to_string(port) + ".lock";
}

// Whether the locked `fd` is still the file at `path`: the agent that held it before
// may have removed it on its way out, after this process opened it.
bool stillThere(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

enum class attempt { held, taken, unknown, again };

// Locks the open `fd` without waiting; closes it unless the lock is held.
attempt lockOpened(int fd) {
  if (fd < 0) return attempt::unknown;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return attempt::held;
  const bool taken = errno == EWOULDBLOCK;
  ::close(fd);
  return taken ? attempt::taken : attempt::unknown;
}

attempt lockFile(const std::string& path, int& fd) {
  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (const attempt got = lockOpened(fd); got != attempt::held) return got;
  if (stillThere(fd, path)) return attempt::held;
  ::close(fd);
  return attempt::again;
}

}  // namespace

InstanceLock::~InstanceLock() {
  if (held_ == kNothing) return;
  if (!file_.empty()) ::unlink(file_.c_str());
  ::close(static_cast<int>(held_));
}

std::optional<InstanceLock> singleInstance(int port) {
  const std::string path = lockPath(port);
  for (int tries = 0; tries < 5; ++tries) {
    int fd = -1;
    switch (lockFile(path, fd)) {
      case attempt::held: return InstanceLock(fd, path);
      case attempt::taken: return std::nullopt;
      case attempt::unknown: return InstanceLock(InstanceLock::kNothing);
      case attempt::again: break;
    }
  }
  return InstanceLock(InstanceLock::kNothing);
}

// The folder itself is locked: nothing is left behind in it.
std::optional<InstanceLock> dataFolderLock(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  switch (lockOpened(fd)) {
    case attempt::held: return InstanceLock(fd);
    case attempt::taken: return std::nullopt;
    default: return InstanceLock(InstanceLock::kNothing);
  }
}

}  // namespace velotrand::app
