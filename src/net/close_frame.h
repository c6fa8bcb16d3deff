#pragma once

#include <string>
#include <string_view>

namespace velotrand::net {

// A client's close frame, masked as a client must send it: the code and up to
// 123 bytes of the reason.
std::string MaskedCloseFrame(int code, std::string_view reason);

}  // namespace velotrand::net
