#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "net/http_server.h"

namespace velotrand::net {

// Parses one HTTP/1.1 request from bytes as they arrive, without a socket.
// The caller feeds everything it holds that was not used yet; the reader
// takes what it can and says what it needs next. Nothing it is fed can make
// it throw or hold more than its limits.
class RequestReader {
 public:
  enum class Stage {
    head,    // waiting for the rest of the request line and headers
    body,    // the head is complete (see Head()); waiting for body bytes
    done,    // the request is complete (see Take())
    failed,  // the bytes are not an acceptable request (see FailureStatus())
  };

  struct Limits {
    std::size_t header = 16 * 1024;    // request line and headers
    std::size_t unparsed = 32 * 1024;  // bytes held without progress (chunk lines, trailers)
  };

  RequestReader();
  explicit RequestReader(Limits limits);
  ~RequestReader();
  RequestReader(RequestReader&&) noexcept;
  RequestReader& operator=(RequestReader&&) noexcept;

  // Takes bytes from the front of `pending`; returns how many it used. Bytes
  // it leaves must be fed again, with more after them.
  std::size_t Feed(std::string_view pending);

  // After the head: how many body bytes to keep. A body announced or found to
  // be longer ends the request there with `bodyTooLarge` set.
  void LimitBody(std::size_t cap);

  Stage Progress() const { return stage_; }
  // Method, target and headers, from Stage::body on; the body is still empty.
  const ServerRequest& Head() const { return request_; }
  // The whole request, once Stage::done.
  ServerRequest Take() { return std::move(request_); }
  // Whether the connection may carry another request after this one.
  bool KeepAlive() const { return keepAlive_; }
  // Whether the client waits for "100 Continue" before it sends the body.
  bool ExpectsContinue() const { return expectsContinue_; }
  // 400, 413, 431 or 501 (a transfer coding other than chunked) once Stage::failed.
  int FailureStatus() const { return failureStatus_; }

 private:
  struct Parser;

  void fail(int status);
  void afterHead();
  std::size_t feedBody(std::string_view pending);

  Limits limits_;
  std::unique_ptr<Parser> parser_;
  Stage stage_ = Stage::head;
  ServerRequest request_;
  std::size_t bodyCap_ = kDefaultBodyCap;
  bool keepAlive_ = false;
  bool expectsContinue_ = false;
  int failureStatus_ = 0;
};

}  // namespace velotrand::net
