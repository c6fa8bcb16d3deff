/*
 * Finds agent.json on Windows, in the Velotrand folder below the one AppData names, and fails when
 * that variable comes back empty.
 */
#include "base/env.h"
#include "base/file_io.h"
#include "config/store.h"

namespace velotrand::config {

std::expected<std::filesystem::path, base::Error> DefaultPath() {
  const std::string folder = base::GetEnv("AppData");
  if (folder.empty()) {
    return std::unexpected(
        base::Error("no se encontró la carpeta de datos de programas del usuario (%AppData% está vacío)"));
  }
  return base::PathFromUtf8(folder) / "Velotrand" / "agent.json";
}

}  // namespace velotrand::config
