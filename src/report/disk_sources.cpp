#include "report/disk_sources.h"

#include <deque>

#include "base/file_io.h"
#include "base/line_reader.h"

namespace velotrand::report {

std::vector<agent::Event> ReadNewestEvents(const std::filesystem::path& historyFile, std::size_t count) {
  std::deque<agent::Event> newest;
  auto reader = base::LineReader::Open(historyFile);
  if (!reader) return {};
  for (;;) {
    auto line = reader->Next();
    if (!line || !*line) break;
    auto event = agent::DecodeEventLine(**line);
    if (!event) continue;
    newest.push_back(std::move(*event));
    if (newest.size() > count) newest.pop_front();
  }
  return {std::make_move_iterator(newest.begin()), std::make_move_iterator(newest.end())};
}

ReportSources SourcesFromDisk(const std::filesystem::path& configFile, std::string version, base::TimePoint madeAt) {
  ReportSources sources;
  sources.Version = std::move(version);
  sources.MadeAt = madeAt;
  sources.DataDir = configFile.parent_path();
  auto text = base::ReadFile(configFile);
  if (text) {
    auto file = config::DecodeFile(*text);
    if (file) {
      config::Normalize(file->Settings);
      sources.Settings = file->Settings;
      sources.Pairing = file->Pairing;
    } else {
      sources.ConfigProblem = "agent.json está dañado: " + file.error().Message();
    }
  } else if (!text.error().Is(base::ErrNotExist())) {
    sources.ConfigProblem = text.error().Message();
  }
  if (sources.Pairing) sources.Pairing->TokenSealed.clear();
  sources.Events = ReadNewestEvents(sources.DataDir / "history.jsonl", kReportEvents);
  return sources;
}

}  // namespace velotrand::report
