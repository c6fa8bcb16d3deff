#pragma once

#include <memory>
#include <string>
#include <utility>

namespace velotrand::base {

// Detail that an error kind attaches to an Error (a status code, a cause).
// Kinds derive from it; Error::As finds them anywhere in the chain.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

// An error value: its text, optionally the error it wraps, optionally a
// typed detail and an identity for fixed errors compared with Is.
class Error {
 public:
  explicit Error(std::string message);

  // A fixed error value with its own identity; copies of it compare equal under Is.
  static Error Sentinel(std::string message);
  // `message` is the whole text of the new error; `cause` is kept for Is and As.
  static Error Wrap(std::string message, Error cause);
  template <class Detail>
  static Error WithDetail(std::string message, Detail detail) {
    Error e(std::move(message));
    e.detail_ = std::make_shared<const Detail>(std::move(detail));
    return e;
  }

  template <class Detail>
  static Error WrapWithDetail(std::string message, Error cause, Detail detail) {
    Error e = Wrap(std::move(message), std::move(cause));
    e.detail_ = std::make_shared<const Detail>(std::move(detail));
    return e;
  }

  const std::string& Message() const { return message_; }
  const Error* Cause() const { return cause_.get(); }

  // True when this error or one it wraps is `target` (same sentinel identity).
  bool Is(const Error& target) const;

  // The first detail of type Detail in this error or the ones it wraps.
  template <class Detail>
  const Detail* As() const {
    for (const Error* e = this; e != nullptr; e = e->Cause()) {
      if (auto* d = dynamic_cast<const Detail*>(e->detail_.get())) return d;
    }
    return nullptr;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const ErrorDetail> detail_;
  std::shared_ptr<const int> identity_;
};

// A file or folder that does not exist; wrapped by the file helpers.
const Error& ErrNotExist();

}  // namespace velotrand::base
