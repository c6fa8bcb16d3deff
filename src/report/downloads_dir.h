#pragma once

#include <expected>
#include <filesystem>

#include "base/error.h"

namespace velotrand::report {

// The user's Downloads folder, created when it is missing. Windows: the known
// folder the user may have moved; Linux: XDG_DOWNLOAD_DIR as user-dirs.dirs
// gives it, else ~/Downloads.
std::expected<std::filesystem::path, base::Error> DownloadsDir();

}  // namespace velotrand::report
