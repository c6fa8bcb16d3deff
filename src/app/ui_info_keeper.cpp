#include "app/ui_info_keeper.h"

#include <system_error>
#include <utility>

#include "app/hand_off.h"

namespace velotrand::app {

uiInfoKeeper::uiInfoKeeper(std::filesystem::path dataDir, int port, std::string key, std::chrono::milliseconds every)
    : dataDir_(std::move(dataDir)), port_(port), key_(std::move(key)), every_(every) {
  writeUIInfo(dataDir_, port_, key_);
  thread_ = std::thread([this] { keep(); });
}

uiInfoKeeper::~uiInfoKeeper() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
}

void uiInfoKeeper::keep() {
  std::unique_lock lock(mu_);
  while (!stop_.wait_for(lock, every_, [this] { return stopping_; })) {
    std::error_code ec;
    if (!std::filesystem::exists(dataDir_ / "ui.json", ec) && !ec) writeUIInfo(dataDir_, port_, key_);
  }
}

}  // namespace velotrand::app
