/*
 * Maps months to file names and back; listing a folder keeps the regular files whose name parses
 * as a month.
 */
#include "archive/month_files.h"

#include <algorithm>
#include <optional>
#include <string>

namespace velotrand::archive {

namespace {

constexpr std::string_view kExtension = ".jsonl";

std::optional<Month> monthOfName(const std::string& name) {
  if (!name.ends_with(kExtension)) return std::nullopt;
  // The whole rest must be a month, so "2024-13.jsonl" and "2024-01-old.jsonl" are passed over.
  return ParseMonth(std::string_view(name).substr(0, name.size() - kExtension.size()));
}

}  // namespace

std::filesystem::path MonthFile(const std::filesystem::path& folder, Month month) {
  return folder / (MonthText(month) + std::string(kExtension));
}

std::vector<Month> ArchivedMonths(const std::filesystem::path& folder) {
  std::vector<Month> months;
  std::error_code ec;
  // With an error code, a folder that cannot be opened ends the loop instead of throwing.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (auto month = monthOfName(it->path().filename().string())) months.push_back(*month);
  }
  // Directory order is unspecified, and Archive's pruning stops at the first month it keeps.
  std::sort(months.begin(), months.end());
  return months;
}

}  // namespace velotrand::archive
