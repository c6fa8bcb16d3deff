#include "report/report_file.h"

#include <cstdio>
#include <system_error>

#include "base/file_io.h"

namespace velotrand::report {

namespace {

constexpr int kMaxNumber = 9999;

std::string stem(const std::tm& made) {
  char text[80];
  std::snprintf(text, sizeof text, "velotrand-informe-%04d-%02d-%02d-%02d%02d", made.tm_year + 1900, made.tm_mon + 1,
                made.tm_mday, made.tm_hour, made.tm_min);
  return text;
}

}  // namespace

std::string ReportFileName(const std::tm& made) { return stem(made) + ".zip"; }

std::expected<std::filesystem::path, base::Error> FreeReportPath(const std::filesystem::path& folder,
                                                                 const std::tm& made) {
  for (int number = 1; number <= kMaxNumber; ++number) {
    const std::string name = number == 1 ? ReportFileName(made) : stem(made) + " (" + std::to_string(number) + ").zip";
    std::filesystem::path path = folder / base::PathFromUtf8(name);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return path;
    if (ec) return std::unexpected(base::Error("no se pudo revisar " + base::PathToUtf8(path) + ": " + ec.message()));
  }
  return std::unexpected(base::Error("ya hay demasiados informes de este minuto en " + base::PathToUtf8(folder)));
}

}  // namespace velotrand::report
