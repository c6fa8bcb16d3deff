/*
 * Talks HTTP to a local server at byte level and splits what comes back into replies. Bytes from
 * the socket go through fill into pending_, and Read takes one reply off its front, so surplus
 * bytes stay for the next read. Reads block until data, the end of the connection or an error
 * arrives.
 */
#include "support/raw_connection.h"

#include <utility>

#include <algorithm>
#include <cctype>

#include <boost/asio/write.hpp>

namespace velotrand {

namespace asio = boost::asio;

std::string RawReply::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return value;
    }
  }
  return {};
}

RawConnection::RawConnection(std::uint16_t port) : socket_(io_) {
  socket_.connect({asio::ip::make_address("127.0.0.1"), port});
}

void RawConnection::Send(std::string_view text) { asio::write(socket_, asio::buffer(text)); }

bool RawConnection::TrySend(std::string_view text) {
  boost::system::error_code ec;
  asio::write(socket_, asio::buffer(text), ec);
  return !ec;
}

void RawConnection::Close() { socket_.close(); }

// `head` is for replies to HEAD requests, whose Content-Length announces a body that is not sent;
// waiting for it would block.
RawReply RawConnection::Read(bool head) {
  RawReply reply;
  std::size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return RawReply{.closed = true};
  }
  parseHead(pending_.substr(0, end), reply);
  pending_.erase(0, end + 4);
  const std::string length = reply.Header("Content-Length");
  const std::size_t size = head || length.empty() ? 0 : std::stoul(length);
  while (pending_.size() < size) {
    // A connection that ends early leaves a shorter body; substr below takes what arrived.
    if (!fill()) break;
  }
  reply.body = pending_.substr(0, size);
  pending_.erase(0, size);
  return reply;
}

std::string RawConnection::ReadToClose() {
  while (fill()) {
  }
  return std::exchange(pending_, {});
}

bool RawConnection::ClosedWithoutReply() { return pending_.empty() && !fill() && pending_.empty(); }

// End of stream counts as an error here, so false covers both.
bool RawConnection::fill() {
  char buffer[4096];
  boost::system::error_code ec;
  const std::size_t n = socket_.read_some(asio::buffer(buffer), ec);
  if (ec) return false;
  pending_.append(buffer, n);
  return true;
}

void RawConnection::parseHead(const std::string& head, RawReply& reply) {
  std::size_t at = head.find("\r\n");
  // In "HTTP/1.1 200 OK" the code starts at offset 9.
  reply.status = std::stoi(head.substr(9, 3));
  while (at != std::string::npos) {
    // `at` marks the CRLF before the header line; the last line has none after it, so npos ends
    // the loop.
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    const std::size_t colon = line.find(':');
    reply.headers.emplace_back(line.substr(0, colon), line.substr(line.find_first_not_of(' ', colon + 1)));
    at = next;
  }
}

}  // namespace velotrand
