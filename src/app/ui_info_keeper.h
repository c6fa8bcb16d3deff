#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "base/periodic.h"

namespace velotrand::app {

// Writes ui.json into the data folder, and writes it again whenever it has gone (the
// folder deleted under the running agent), so that a second start or --quit still
// finds this agent. Looks every `every` until it is destroyed.
class uiInfoKeeper {
 public:
  uiInfoKeeper(std::filesystem::path dataDir, int port, std::string key,
               std::chrono::milliseconds every = std::chrono::seconds(5));
  uiInfoKeeper(const uiInfoKeeper&) = delete;
  uiInfoKeeper& operator=(const uiInfoKeeper&) = delete;

 private:
  void keep();

  const std::filesystem::path dataDir_;
  const int port_;
  const std::string key_;
  base::Periodic looking_;
};

}  // namespace velotrand::app
