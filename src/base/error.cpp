#include "base/error.h"

namespace velotrand::base {

Error::Error(std::string message) : message_(std::move(message)) {}

Error Error::Sentinel(std::string message) {
  Error e(std::move(message));
  e.identity_ = std::make_shared<const int>(0);
  return e;
}

Error Error::Wrap(std::string message, Error cause) {
  Error e(std::move(message));
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

bool Error::Is(const Error& target) const {
  if (!target.identity_) return false;
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (e->identity_ == target.identity_) return true;
  }
  return false;
}

const Error& ErrNotExist() {
  static const Error err = Error::Sentinel("file does not exist");
  return err;
}

}  // namespace velotrand::base
