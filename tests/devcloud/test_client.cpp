#include "devcloud/test_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>

namespace velotrand::devcloud::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kWaitLimit = std::chrono::seconds(5);

tcp::endpoint local(std::uint16_t port) { return tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port); }

}  // namespace

base::json::Value Answer::Json() const {
  auto value = base::json::DecodeDocument(body);
  return value ? *value : base::json::Value();
}

// Needs both a string code and a non-empty string message: {"error":{"code":"x","message":""}}
// gives "", just like a body that is not JSON.
std::string Answer::ErrorCode() const {
  const auto json = Json();
  if (!json.is_object() || !json.contains("error") || !json["error"].is_object()) return "";
  const auto& error = json["error"];
  if (!error.contains("code") || !error["code"].is_string() || !error.contains("message") ||
      !error["message"].is_string() || error["message"].get<std::string>().empty()) {
    return "";
  }
  return error["code"].get<std::string>();
}

Answer Call(std::uint16_t port, std::string_view method, std::string_view target, std::string_view body,
            std::string_view token) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  beast::error_code ec;
  socket.connect(local(port), ec);
  if (ec) return Answer{};
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  if (!token.empty()) req.set(http::field::authorization, "Bearer " + std::string(token));
  req.body() = std::string(body);
  // Derives Content-Length from the body, so it has to come after the body is set.
  req.prepare_payload();
  http::write(socket, req, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  // Skipped after a failed write, so that ec still holds the write's error for the check below.
  if (!ec) http::read(socket, buffer, res, ec);
  if (ec) return Answer{};
  return Answer{static_cast<int>(res.result_int()), std::string(res[http::field::content_type]), res.body()};
}

// ws is built on ioc, so ioc must be declared first; it is then also destroyed last.
struct StreamClient::State {
  asio::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  int handshakeStatus = 0;
  int closeCode = 0;
};

StreamClient::StreamClient(std::uint16_t port, std::string_view token) : state_(std::make_unique<State>()) {
  beast::error_code ec;
  state_->ws.next_layer().connect(local(port), ec);
  if (ec) return;
  state_->ws.read_message_max(1 << 20);
  // Must be set before the handshake that it decorates. The lambda owns a copy of the token, since
  // the parameter is only a view.
  state_->ws.set_option(websocket::stream_base::decorator([t = std::string(token)](websocket::request_type& req) {
    if (!t.empty()) req.set(http::field::authorization, "Bearer " + t);
  }));
  websocket::response_type res;
  // A declined upgrade sets ec but still fills res, which keeps the status of a refusal such as
  // 401.
  state_->ws.handshake(res, "127.0.0.1", "/v1/agent/stream", ec);
  state_->handshakeStatus = static_cast<int>(res.result_int());
}

StreamClient::~StreamClient() {
  beast::error_code ec;
  state_->ws.next_layer().close(ec);
}

int StreamClient::HandshakeStatus() const { return state_->handshakeStatus; }

int StreamClient::CloseCode() const { return state_->closeCode; }

std::optional<std::string> StreamClient::Next() {
  if (state_->handshakeStatus != 101 || !state_->ws.is_open()) return std::nullopt;
  beast::flat_buffer buffer;
  std::optional<beast::error_code> result;
  state_->ws.async_read(buffer, [&result](beast::error_code ec, std::size_t) { result = ec; });
  // An io_context that has run out of work stays stopped, and without this run_for would return at
  // once on later calls.
  state_->ioc.restart();
  state_->ioc.run_for(kWaitLimit);
  // The pending read still refers to the local buffer and result, so it is cancelled and its
  // handler run to completion before they go out of scope.
  if (!result) {
    beast::error_code ignored;
    state_->ws.next_layer().cancel(ignored);
    state_->ioc.restart();
    state_->ioc.run();
    return std::nullopt;
  }
  if (*result) {
    // A connection that drops without a close frame ends in another error and leaves closeCode at
    // 0.
    if (*result == websocket::error::closed) state_->closeCode = state_->ws.reason().code;
    return std::nullopt;
  }
  return beast::buffers_to_string(buffer.data());
}

base::json::Value StreamClient::NextJson() {
  const auto text = Next();
  if (!text) return base::json::Value();
  auto value = base::json::DecodeDocument(*text);
  return value ? *value : base::json::Value();
}

}  // namespace velotrand::devcloud::test
