#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/file_io.h"
#include "base/system_error.h"

namespace velotrand::base {

namespace {

Error fileError(std::string_view op, const std::filesystem::path& path, int code) {
  Error err = SystemError(std::string(op) + " " + PathToUtf8(path), code);
  if (code == ENOENT) return Error::Wrap(err.Message(), ErrNotExist());
  return err;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::expected<void, Error> writeAll(int fd, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fileError("write", path, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A new file of our own at `path`: whatever was there (a stale file, or a link
// planted to make us write elsewhere) is removed, never opened or followed.
std::expected<Fd, Error> createFresh(const std::filesystem::path& path) {
  int code = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(fileError("unlink", path, errno));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return Fd(fd);
    code = errno;
    if (code != EEXIST) break;
  }
  return std::unexpected(fileError("open", path, code));
}

}  // namespace

std::expected<std::string, Error> ReadFile(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(fileError("open", path, errno));
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fileError("read", path, errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

std::expected<void, Error> CreateDirectories(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(fileError("mkdir", folder, ENOTDIR));
  }
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = CreateDirectories(folder.parent_path()); !parent) return parent;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fileError("mkdir", folder, errno));
  }
  return {};
}

std::expected<void, Error> WriteFileAtomic(const std::filesystem::path& path, std::string_view data) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  auto fd = createFresh(temp);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = writeAll(fd->get(), data, temp); !written) return written;
  if (::fsync(fd->get()) != 0) return std::unexpected(fileError("sync", temp, errno));
  if (::close(fd->release()) != 0) return std::unexpected(fileError("close", temp, errno));
  return RenameReplace(temp, path);
}

std::expected<void, Error> RenameReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int code = errno;
    return std::unexpected(SystemError("rename " + PathToUtf8(from) + " " + PathToUtf8(to), code));
  }
  return {};
}

std::expected<void, Error> AppendFile(const std::filesystem::path& path, std::string_view data) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(fileError("open", path, errno));
  if (auto written = writeAll(fd.get(), data, path); !written) return written;
  if (::close(fd.release()) != 0) return std::unexpected(fileError("close", path, errno));
  return {};
}

std::expected<std::uint64_t, Error> FileSize(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(fileError("stat", path, errno));
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::FILE*, Error> OpenForAppend(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(fileError("open", path, errno));
  std::FILE* file = ::fdopen(fd.get(), "a");
  if (file == nullptr) return std::unexpected(fileError("fdopen", path, errno));
  fd.release();
  return file;
}

}  // namespace velotrand::base
