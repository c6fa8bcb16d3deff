/*
 * Carries out the history's file operations on the real file system, mostly by handing them to the
 * base file functions.
 */
#include "agent/history_disk.h"

#include "base/file_io.h"

namespace velotrand::agent {

namespace {

class RealDisk final : public HistoryDisk {
 public:
  std::expected<void, base::Error> Append(const std::filesystem::path& path, std::string_view data) override {
    return base::AppendFile(path, data);
  }
  std::expected<void, base::Error> Replace(const std::filesystem::path& path, std::string_view data) override {
    return base::WriteFileAtomic(path, data);
  }
  std::expected<std::uint64_t, base::Error> Size(const std::filesystem::path& path) override {
    return base::FileSize(path);
  }
  std::expected<void, base::Error> CutTo(const std::filesystem::path& path, std::uint64_t size) override {
    std::error_code ec;
    // `resize_file` would also lengthen a file, so `size` must not exceed the present size if this
    // is to cut.
    std::filesystem::resize_file(path, size, ec);
    if (ec) return std::unexpected(base::Error("truncate " + base::PathToUtf8(path) + ": " + ec.message()));
    return {};
  }
};

}  // namespace

HistoryDisk& RealHistoryDisk() {
  // Made at the first call and shared by all callers; it holds no state of its own.
  static RealDisk disk;
  return disk;
}

}  // namespace velotrand::agent
