#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "agent/connect_link.h"

namespace velotrand::ui {

// Holds at most one connect link until the page collects it; a newer one replaces it.
class prefillBox {
 public:
  void set(std::string code, std::string baseURL, std::string warning) {
    std::lock_guard lock(mu_);
    link_ = agent::ConnectLink{std::move(code), std::move(baseURL), std::move(warning)};
  }
  std::optional<agent::ConnectLink> take() {
    std::lock_guard lock(mu_);
    return std::exchange(link_, std::nullopt);
  }

 private:
  std::mutex mu_;
  std::optional<agent::ConnectLink> link_;
};

}  // namespace velotrand::ui
