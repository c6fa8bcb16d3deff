/*
 * Finds the user's data and configuration folders from the environment, read anew on each call.
 * The folders are neither created nor checked for existence here.
 */
#include "protocol/xdg_folders_linux.h"

#include <string>
#include <string_view>

#include "base/env.h"
#include "base/file_io.h"

namespace velotrand::protocol {

namespace {

std::expected<std::filesystem::path, base::Error> baseFolder(std::string_view variable, std::string_view fallback) {
  const std::filesystem::path set = base::PathFromUtf8(base::GetEnv(variable));
  // An empty or relative value is not absolute and falls through to $HOME.
  if (set.is_absolute()) return set;
  const std::string home = base::GetEnv("HOME");
  // An empty home would give a relative path such as .config, which depends on the working
  // directory.
  if (home.empty()) {
    return std::unexpected(base::Error("no user folder: $" + std::string(variable) + " and $HOME are not set"));
  }
  return base::PathFromUtf8(home) / base::PathFromUtf8(fallback);
}

}  // namespace

std::expected<std::filesystem::path, base::Error> DataHome() { return baseFolder("XDG_DATA_HOME", ".local/share"); }

std::expected<std::filesystem::path, base::Error> ConfigHome() { return baseFolder("XDG_CONFIG_HOME", ".config"); }

}  // namespace velotrand::protocol
