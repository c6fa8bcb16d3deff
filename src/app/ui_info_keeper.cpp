/*
 * Writes ui.json at construction, then checks periodically and restores it when missing.
 */
#include "app/ui_info_keeper.h"

#include <system_error>
#include <utility>

#include "app/hand_off.h"

namespace velotrand::app {

uiInfoKeeper::uiInfoKeeper(std::filesystem::path dataDir, int port, std::string key, std::chrono::milliseconds every)
    : dataDir_(std::move(dataDir)), port_(port), key_(std::move(key)), looking_(every, [this] { keep(); }) {
  writeUIInfo(dataDir_, port_, key_);
}

void uiInfoKeeper::keep() {
  std::error_code ec;
  // A failed lookup does not count as a missing file, so nothing is written then.
  if (!std::filesystem::exists(dataDir_ / "ui.json", ec) && !ec) writeUIInfo(dataDir_, port_, key_);
}

}  // namespace velotrand::app
