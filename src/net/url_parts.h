#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velotrand::net {

// What a transport needs of an absolute URL.
struct UrlParts {
  bool secure = false;  // https or wss
  std::string host;     // without the brackets of an IPv6 literal
  std::string port;     // explicit, or the scheme's default
  std::string target;   // path and query, at least "/"
};

// Accepts http, https, ws and wss URLs with a host.
std::expected<UrlParts, base::Error> SplitUrl(std::string_view url);

}  // namespace velotrand::net
