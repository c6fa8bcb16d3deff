#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "net/http_client.h"

namespace velotrand {

struct RawReply {
  int status = 0;
  std::vector<net::Header> headers;
  std::string body;
  bool closed = false;  // the server closed the connection without a reply

  std::string Header(std::string_view name) const;
};

// A client that writes requests byte for byte, for what the HTTP client does not send.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  void Send(std::string_view text);
  // False when the server no longer takes bytes (it closed the connection).
  bool TrySend(std::string_view text);
  void Close();

  RawReply Read(bool head = false);
  // True when the server closed the connection and sent nothing more.
  bool ClosedWithoutReply();
  // Every byte the server sends until it closes the connection.
  std::string ReadToClose();

 private:
  bool fill();
  static void parseHead(const std::string& head, RawReply& reply);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string pending_;
};

}  // namespace velotrand
