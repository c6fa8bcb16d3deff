/*
 * Finds agent.json on Linux, under XDG_CONFIG_HOME when that is set and otherwise under .config in
 * HOME, and fails only when both variables come back empty.
 */
#include "base/env.h"
#include "base/file_io.h"
#include "config/store.h"

namespace velotrand::config {

std::expected<std::filesystem::path, base::Error> DefaultPath() {
  std::string folder = base::GetEnv("XDG_CONFIG_HOME");
  if (folder.empty()) {
    const std::string home = base::GetEnv("HOME");
    if (home.empty()) {
      return std::unexpected(base::Error("no se encontró la carpeta de configuración del usuario ($HOME vacío)"));
    }
    folder = home + "/.config";
  }
  return base::PathFromUtf8(folder) / "Velotrand" / "agent.json";
}

}  // namespace velotrand::config
