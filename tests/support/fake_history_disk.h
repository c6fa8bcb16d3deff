#pragma once

#include <cstdint>
#include <string>

#include "agent/history_disk.h"

namespace velotrand::testing {

// The real disk, counting the bytes written through it. While `full`, an
// append writes the first half of its data and fails, and a replace fails
// without writing; with `cutFails` too, cutting a file back fails as well.
class FakeHistoryDisk final : public agent::HistoryDisk {
 public:
  std::expected<void, base::Error> Append(const std::filesystem::path& path, std::string_view data) override {
    if (!full) {
      written += data.size();
      return agent::RealHistoryDisk().Append(path, data);
    }
    const std::string_view half = data.substr(0, data.size() / 2);
    written += half.size();
    (void)agent::RealHistoryDisk().Append(path, half);
    return std::unexpected(base::Error("write " + path.string() + ": No space left on device"));
  }
  std::expected<void, base::Error> Replace(const std::filesystem::path& path, std::string_view data) override {
    if (full) return std::unexpected(base::Error("write " + path.string() + ".tmp: No space left on device"));
    written += data.size();
    ++replaced;
    return agent::RealHistoryDisk().Replace(path, data);
  }
  std::expected<std::uint64_t, base::Error> Size(const std::filesystem::path& path) override {
    return agent::RealHistoryDisk().Size(path);
  }
  std::expected<void, base::Error> CutTo(const std::filesystem::path& path, std::uint64_t size) override {
    if (full && cutFails) return std::unexpected(base::Error("truncate " + path.string() + ": Input/output error"));
    return agent::RealHistoryDisk().CutTo(path, size);
  }

  bool full = false;
  bool cutFails = false;
  std::uint64_t written = 0;
  int replaced = 0;
};

}  // namespace velotrand::testing
