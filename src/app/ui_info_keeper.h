#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace velotrand::app {

// Writes ui.json into the data folder, and writes it again whenever it has gone (the
// folder deleted under the running agent), so that a second start or --quit still
// finds this agent. Looks every `every` until it is destroyed.
class uiInfoKeeper {
 public:
  uiInfoKeeper(std::filesystem::path dataDir, int port, std::string key,
               std::chrono::milliseconds every = std::chrono::seconds(5));
  ~uiInfoKeeper();
  uiInfoKeeper(const uiInfoKeeper&) = delete;
  uiInfoKeeper& operator=(const uiInfoKeeper&) = delete;

 private:
  void keep();

  const std::filesystem::path dataDir_;
  const int port_;
  const std::string key_;
  const std::chrono::milliseconds every_;
  std::mutex mu_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velotrand::app
