#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace velotrand::ui {

// The last state report sent whole, kept by its tag: requests for the same state
// send the same bytes without building them again.
class ReportCache {
 public:
  // The body tagged `tag`: the kept one when the tag is the same, else what `make` gives.
  template <class Make>
  std::shared_ptr<const std::string> Get(const std::string& tag, Make&& make) {
    {
      std::lock_guard lock(mu_);
      if (body_ && tag_ == tag) return body_;
    }
    auto body = std::make_shared<const std::string>(std::forward<Make>(make)());
    std::lock_guard lock(mu_);
    tag_ = tag;
    body_ = body;
    return body;
  }

 private:
  std::mutex mu_;
  std::string tag_;
  std::shared_ptr<const std::string> body_;
};

}  // namespace velotrand::ui
