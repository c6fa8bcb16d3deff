#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/event.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "config/file_format.h"
#include "report/zip_writer.h"

namespace velotrand::report {

// What a report keeps of each log file, from its end.
inline constexpr std::uint64_t kLogTailBytes = 1u << 20;
// How many of the newest events a report keeps.
inline constexpr std::size_t kReportEvents = 1000;

// Everything a support report is made from. None of it holds the device token.
struct ReportSources {
  std::string Version;
  base::TimePoint MadeAt;
  config::Settings Settings;
  std::optional<config::Pairing> Pairing;  // only its names are read, never its sealed token
  std::string ConfigProblem;               // why the settings could not be read; empty when they were
  // The running agent's state report without its events; none from the command line.
  std::optional<base::json::Value> State;
  std::vector<agent::Event> Events;  // oldest first
  std::filesystem::path DataDir;     // the folder of agent.log and agent.log.1
  bool FullCodes = false;            // the scanned values as they are instead of masked
};

// The report's files: LÉAME.txt first, then sistema.txt, configuracion.json,
// estado.json (with a state report), agent.log and agent.log.1 (those that
// exist, each its last kLogTailBytes) and historial.jsonl (the newest
// kReportEvents events, masked unless FullCodes). A part that cannot be read
// is left out and named in LÉAME.txt.
std::vector<ZipEntry> ReportEntries(const ReportSources& sources);

// Writes the report into `folder` under a name no file has yet; the path it got.
std::expected<std::filesystem::path, base::Error> SaveReportIn(const std::filesystem::path& folder,
                                                               const ReportSources& sources);
// Writes the report as `path`, replacing what has that name.
std::expected<void, base::Error> SaveReportAs(const std::filesystem::path& path, const ReportSources& sources);

// «No se pudo guardar el informe: <why>.», the user's sentence for a report not saved.
std::string NotSavedSentence(const base::Error& err);

}  // namespace velotrand::report
