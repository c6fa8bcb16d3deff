#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/event.h"
#include "base/clock.h"
#include "report/support_report.h"

namespace velotrand::report {

// The newest `count` events of a history file (one event per line, oldest
// first), oldest first; lines that are no event are skipped. Nothing when the
// file is missing or unreadable.
std::vector<agent::Event> ReadNewestEvents(const std::filesystem::path& historyFile, std::size_t count);

// What a report made without the running agent has: the settings and names of
// agent.json at `configFile` (read only: a damaged file stays where it is), the
// history.jsonl and the logs beside it, and no state report. Values masked.
ReportSources SourcesFromDisk(const std::filesystem::path& configFile, std::string version, base::TimePoint madeAt);

}  // namespace velotrand::report
