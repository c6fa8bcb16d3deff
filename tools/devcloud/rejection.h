#pragma once

#include <string>

#include "base/error.h"

namespace velotrand::devcloud {

// Detail of an error that the stand-in answers with an HTTP status and the
// error body {"error":{"code":...,"message":...}}; the error's text is the message.
struct Rejection : base::ErrorDetail {
  Rejection(int status, std::string code) : status(status), code(std::move(code)) {}
  int status;
  std::string code;
};

inline base::Error Reject(int status, std::string code, std::string message) {
  return base::Error::WithDetail(std::move(message), Rejection(status, std::move(code)));
}

}  // namespace velotrand::devcloud
