/*
 * Turns the command line's target into a full path, gathers the report from disk, saves it, and
 * tells the console the result. No running agent is asked for anything.
 */
#include "app/report_command.h"

#include <chrono>
#include <system_error>

#include "app/console.h"
#include "base/file_io.h"
#include "build_settings.h"
#include "report/disk_sources.h"
#include "report/support_report.h"

namespace velotrand::app {

namespace {

std::expected<std::filesystem::path, base::Error> save(const std::filesystem::path& configFile,
                                                       const std::filesystem::path& target) {
  const report::ReportSources sources =
      report::SourcesFromDisk(configFile, build::kVersion, std::chrono::system_clock::now());
  std::error_code ec;
  // A target that does not exist, or cannot be examined, is not a folder and so is taken as the
  // report's file name.
  if (std::filesystem::is_directory(target, ec)) return report::SaveReportIn(target, sources);
  if (auto saved = report::SaveReportAs(target, sources); !saved) return std::unexpected(saved.error());
  return target;
}

}  // namespace

int saveReportFromCommandLine(const std::filesystem::path& configFile, const std::string& target) {
  std::error_code ec;
  // Resolved against the current folder, with dots removed by text alone: `a/../b.zip` run in
  // `/tmp` becomes `/tmp/b.zip`.
  std::filesystem::path path = std::filesystem::absolute(base::PathFromUtf8(target), ec).lexically_normal();
  // After a failure `path` is empty, so the target is used as it was typed.
  if (ec) path = base::PathFromUtf8(target);
  auto saved = save(configFile, path);
  if (!saved) {
    printToConsole(report::NotSavedSentence(saved.error()) + "\n");
    return 1;
  }
  printToConsole("Se guardó el informe: " + base::PathToUtf8(*saved) + "\n");
  return 0;
}

}  // namespace velotrand::app
