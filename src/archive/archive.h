#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "archive/calendar.h"
#include "base/clock.h"
#include "base/error.h"

namespace velotrand::archive {

// Every recorded event's line, appended to the file of its local month in one
// folder (see MonthFile) and kept there for as many months as the setting says.
// Thread-safe: appends reach the files in the order of the calls; `mu_` is
// taken last, after any lock of the caller.
class Archive {
 public:
  // `months` reads the setting whenever it matters; 0 keeps no month at all.
  Archive(const base::Clock& clock, std::filesystem::path folder, std::function<std::int64_t()> months)
      : clock_(clock), folder_(std::move(folder)), months_(std::move(months)) {}

  const std::filesystem::path& Folder() const { return folder_; }

  // Adds `line` (without its line end) to the file of the month of `at`.
  void Append(base::TimePoint at, std::string_view line);
  // Deletes the files of the months the setting no longer keeps.
  void Prune();
  // Prunes at the first call and then once per local day.
  void PruneIfNewDay();
  // Deletes every month's file; an error names one that could not be deleted.
  std::expected<void, base::Error> Clear();
  // True from a line that could not be written until the next one that was.
  bool Failing() const;

 private:
  void pruneLocked(std::int64_t kept);
  void notSaved(const std::filesystem::path& path, const base::Error& err);

  const base::Clock& clock_;
  const std::filesystem::path folder_;
  const std::function<std::int64_t()> months_;
  mutable std::mutex mu_;
  std::optional<Month> endChecked_;  // the month whose file is known to end with a line feed
  std::optional<Date> prunedOn_;
  bool failing_ = false;
};

}  // namespace velotrand::archive
