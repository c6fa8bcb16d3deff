/*
 * Builds a whole WebSocket close frame as bytes: two header bytes, four mask bytes, then the
 * masked payload.
 */
#include "net/close_frame.h"

#include <array>
#include <cstddef>

#include "base/random.h"

namespace velotrand::net {

std::string MaskedCloseFrame(int code, std::string_view reason) {
  // A control frame carries at most 125 bytes, and the code takes two. The length therefore fits
  // in the seven bits beside the mask flag below.
  reason = reason.substr(0, 123);
  std::string payload;
  // High byte first: 1000 goes out as 0x03, 0xE8.
  payload += static_cast<char>((code >> 8) & 0xFF);
  payload += static_cast<char>(code & 0xFF);
  payload += reason;
  std::array<std::byte, 4> mask{};
  (void)base::RandomBytes(mask);
  std::string frame;
  frame += static_cast<char>(0x88);  // final fragment, close
  frame += static_cast<char>(0x80 | payload.size());
  for (std::byte b : mask) frame += static_cast<char>(b);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame += static_cast<char>(payload[i] ^ std::to_integer<char>(mask[i % 4]));
  }
  return frame;
}

}  // namespace velotrand::net
