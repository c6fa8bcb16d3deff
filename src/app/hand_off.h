#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace velotrand::app {

// Asks the agent already running at `baseURL` to show its window, passing the
// connect link on when there is one. True only when it answered as a Velotrand agent.
bool askToShow(const std::string& baseURL, const std::string& key, const std::string& connectLink);

// Asks the agent running at `baseURL` to quit as the tray's «Salir» does, without
// asking the user. True only when it answered as a Velotrand agent.
bool askToQuit(const std::string& baseURL, const std::string& key);

// What ui.json in the data folder says of the agent that wrote it.
struct UIInfo {
  std::string key;
  std::uint32_t pid = 0;
  int port = 0;
};

// ui.json as the running agent wrote it; nothing when it is missing or unreadable.
std::optional<UIInfo> readUIInfo(const std::filesystem::path& dataDir);

// The per-install key of ui.json in the data folder, or a new one when that
// file cannot be read or holds a key shorter than 32 characters.
std::expected<std::string, base::Error> loadOrNewKey(const std::filesystem::path& dataDir);

// Replaces ui.json in the data folder: {"key":...,"pid":...,"port":...}. Failures are logged.
void writeUIInfo(const std::filesystem::path& dataDir, int port, const std::string& key);

}  // namespace velotrand::app
