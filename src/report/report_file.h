#pragma once

#include <ctime>
#include <expected>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace velotrand::report {

// "velotrand-informe-2026-12-16-1420.zip" for a report made at the local time `made`.
std::string ReportFileName(const std::tm& made);

// A path in `folder` that names no file yet: ReportFileName, else the same
// with " (2)", " (3)"… before ".zip". An existing file is never chosen.
std::expected<std::filesystem::path, base::Error> FreeReportPath(const std::filesystem::path& folder,
                                                                 const std::tm& made);

}  // namespace velotrand::report
