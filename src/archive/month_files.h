#pragma once

#include <filesystem>
#include <vector>

#include "archive/calendar.h"

namespace velotrand::archive {

// The archive's file of a month: "AAAA-MM.jsonl" in `folder`.
std::filesystem::path MonthFile(const std::filesystem::path& folder, Month month);

// The months that have a file in `folder`, oldest first; none when the folder
// is missing or unreadable. Other files there are not the archive's.
std::vector<Month> ArchivedMonths(const std::filesystem::path& folder);

}  // namespace velotrand::archive
