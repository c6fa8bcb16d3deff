/*
 * Turns the bytes of a connection into one ServerRequest with Beast's incremental parser, without
 * reading a socket itself. Feed drives the stage from head to body to done, or to failed:
 * afterHead copies the parsed head into request_ and checks its framing, and feedBody lets the
 * parser write straight into request_.body. Feed returns once the head is complete, so the caller
 * can set the cap with LimitBody before the next Feed. A finished reader takes no more bytes.
 */
#include "net/request_reader.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

namespace velotrand::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::size_t kBodyPiece = 16 * 1024;

int statusFor(const beast::error_code& ec) { return ec == http::error::header_limit ? 431 : 400; }

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The transfer codings of a head, in order, from every Transfer-Encoding field.
std::vector<std::string_view> transferCodings(const ServerRequest& head) {
  std::vector<std::string_view> codings;
  for (const auto& [name, value] : head.headers) {
    if (!beast::iequals(name, "Transfer-Encoding")) continue;
    std::string_view rest = value;
    for (;;) {
      const auto comma = rest.find(',');
      // Without a comma the count is npos and substr takes all that is left. An empty field value
      // still adds one empty coding, which framingFault answers with 400.
      codings.push_back(trimmed(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return codings;
}

// A body is framed by its length or by one "chunked" coding, nothing else: a
// request that another reader could split elsewhere is refused, 501 when it
// names a coding this server does not know, else 400. 0 when it is fine.
int framingFault(const ServerRequest& head, unsigned version) {
  const auto codings = transferCodings(head);
  if (codings.empty()) return 0;
  const auto unknown = [](std::string_view c) { return !c.empty() && !beast::iequals(c, "chunked"); };
  // This check comes first: "gzip, chunked" gives 501, while "chunked, chunked" passes it and gets
  // 400 from the next line.
  if (std::ranges::any_of(codings, unknown)) return 501;
  if (codings.size() != 1 || codings.front().empty()) return 400;
  if (version < 11 || head.HeaderCount("Content-Length") > 0) return 400;
  return 0;
}

}  // namespace

struct RequestReader::Parser {
  http::request_parser<http::buffer_body> parser;
};

RequestReader::RequestReader() : RequestReader(Limits{}) {}

RequestReader::RequestReader(Limits limits) : limits_(limits), parser_(std::make_unique<Parser>()) {
  parser_->parser.header_limit(static_cast<std::uint32_t>(limits.header));
  // Otherwise Beast's own default limit would fail large bodies. Here bodyCap_ decides, and a body
  // past it is cut rather than failed.
  parser_->parser.body_limit(boost::none);
  // Makes put stop after the head even when body bytes follow in the same buffer; afterHead turns
  // it back on.
  parser_->parser.eager(false);
}

RequestReader::~RequestReader() = default;
RequestReader::RequestReader(RequestReader&&) noexcept = default;
RequestReader& RequestReader::operator=(RequestReader&&) noexcept = default;

void RequestReader::fail(int status) {
  stage_ = Stage::failed;
  failureStatus_ = status;
  keepAlive_ = false;
}

std::size_t RequestReader::Feed(std::string_view pending) {
  if (stage_ == Stage::done || stage_ == Stage::failed || pending.empty()) return 0;
  std::size_t used = 0;
  try {
    if (stage_ == Stage::head) {
      beast::error_code ec;
      used = parser_->parser.put(asio::buffer(pending.data(), pending.size()), ec);
      if (ec && ec != http::error::need_more) {
        fail(statusFor(ec));
      } else if (parser_->parser.is_header_done()) {
        afterHead();  // the caller looks at the head before any body byte is taken
      } else if (pending.size() - used >= limits_.unparsed) {
        fail(431);
      }
      return used;
    }
    used = feedBody(pending);
  } catch (const std::exception&) {
    // The header container refuses oversized fields by throwing; a trailer can reach it.
    fail(400);
    return used;
  }
  if (stage_ == Stage::body && pending.size() - used >= limits_.unparsed) fail(400);
  return used;
}

void RequestReader::afterHead() {
  auto& parser = parser_->parser;
  const auto& head = parser.get();
  request_.method = std::string(head.method_string());
  request_.target = std::string(head.target());
  for (const auto& field : head) request_.headers.emplace_back(field.name_string(), field.value());
  if (const int status = framingFault(request_, head.version())) return fail(status);
  keepAlive_ = parser.keep_alive();
  expectsContinue_ = !parser.is_done() && beast::iequals(head[http::field::expect], "100-continue");
  stage_ = parser.is_done() ? Stage::done : Stage::body;
  parser.eager(true);
}

void RequestReader::LimitBody(std::size_t cap) {
  bodyCap_ = cap;
  if (stage_ != Stage::body) return;
  const auto announced = parser_->parser.content_length();
  // With a cap of 1000, a Content-Length of 5000 ends the request here before a body byte is read.
  // The unread bytes stay in the connection, so it cannot carry another request.
  if (request_.body.size() > cap || (announced && *announced > cap)) {
    request_.body.resize(std::min(request_.body.size(), cap));
    request_.bodyTooLarge = true;
    keepAlive_ = false;
    stage_ = Stage::done;
  }
}

std::size_t RequestReader::feedBody(std::string_view pending) {
  auto& parser = parser_->parser;
  std::size_t used = 0;
  while (stage_ == Stage::body) {
    const std::size_t have = request_.body.size();
    // One byte more than the cap is let in, to tell a full body from one too long: with a cap of
    // 10 and 8 bytes held, room is 3, and an eleventh byte makes LimitBody cut back to 10.
    const std::size_t room = std::min(bodyCap_ + 1 - have, kBodyPiece);
    request_.body.resize(have + room);
    auto& body = parser.get().body();
    body.data = request_.body.data() + have;
    body.size = room;
    beast::error_code ec;
    const std::size_t n = parser.put(asio::buffer(pending.data() + used, pending.size() - used), ec);
    used += n;
    // The parser lowers body.size to the space it left unused: 100 bytes into a room of 16384
    // leave 16284, so have + 100 remain.
    request_.body.resize(have + room - body.size);
    // need_buffer only says that the room is full; the next turn offers more.
    if (ec == http::error::need_buffer) ec = {};
    if (ec && ec != http::error::need_more) {
      fail(statusFor(ec));
      break;
    }
    // Comes before is_done, since the byte past the cap can also be the last one of the body.
    if (request_.body.size() > bodyCap_) {
      LimitBody(bodyCap_);
      break;
    }
    if (parser.is_done()) {
      stage_ = Stage::done;
      break;
    }
    if (ec == http::error::need_more || (n == 0 && used == pending.size())) break;
  }
  return used;
}

}  // namespace velotrand::net
