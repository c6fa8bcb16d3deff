#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <string>

#include "cloud.h"

namespace velotrand::devcloud {

struct StreamSettings {
  std::chrono::milliseconds heartbeat;
  bool log = true;
};

// Accepts the WebSocket upgrade `request` on `socket` for the admitted PC and
// serves its live stream until either side closes it.
void StartStreamSession(boost::asio::ip::tcp::socket socket,
                        boost::beast::http::request<boost::beast::http::string_body> request, std::string pcId,
                        Cloud& cloud, StreamSettings settings);

}  // namespace velotrand::devcloud
