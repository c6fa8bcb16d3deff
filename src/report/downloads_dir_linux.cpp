#include <system_error>

#include "base/env.h"
#include "base/file_io.h"
#include "report/downloads_dir.h"
#include "report/user_dirs.h"

namespace velotrand::report {

namespace {

std::filesystem::path userDirsFile(const std::string& home) {
  const std::string config = base::GetEnv("XDG_CONFIG_HOME");
  if (!config.empty()) return base::PathFromUtf8(config) / "user-dirs.dirs";
  return base::PathFromUtf8(home) / ".config" / "user-dirs.dirs";
}

}  // namespace

std::expected<std::filesystem::path, base::Error> DownloadsDir() {
  const std::string home = base::GetEnv("HOME");
  if (home.empty()) return std::unexpected(base::Error("no se encontró la carpeta del usuario ($HOME vacío)"));
  std::filesystem::path folder = base::PathFromUtf8(home) / "Downloads";
  if (auto text = base::ReadFile(userDirsFile(home))) {
    if (auto named = UserDir(*text, "XDG_DOWNLOAD_DIR", home)) folder = base::PathFromUtf8(*named);
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(base::Error("no se pudo crear " + base::PathToUtf8(folder) + ": " + ec.message()));
  return folder;
}

}  // namespace velotrand::report
