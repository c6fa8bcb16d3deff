#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace velotrand::devcloud::test {

// One HTTP answer as a test reads it.
struct Answer {
  int status = 0;
  std::string contentType;
  std::string body;
  // The body as JSON; null when it is not JSON.
  base::json::Value Json() const;
  // "code" of the error body; empty when the body is not one.
  std::string ErrorCode() const;
};

// Sends one request on a fresh connection to 127.0.0.1:port.
Answer Call(std::uint16_t port, std::string_view method, std::string_view target, std::string_view body = "",
            std::string_view token = "");

// A live-stream client. Every wait is bounded by a few seconds so a broken
// stand-in fails the test instead of hanging it.
class StreamClient {
 public:
  StreamClient(std::uint16_t port, std::string_view token);
  ~StreamClient();

  // 101 when the handshake was accepted, else the status of the refusal (0: no answer).
  int HandshakeStatus() const;
  // The next data message; empty when the stream ended or nothing came in time.
  std::optional<std::string> Next();
  // The next data message as JSON (null when there was none or it is not JSON).
  base::json::Value NextJson();
  // The code of the close frame that ended the stream; 0 when none came.
  int CloseCode() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velotrand::devcloud::test
