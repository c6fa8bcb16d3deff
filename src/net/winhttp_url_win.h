#pragma once

#include <windows.h>
#include <winhttp.h>

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velotrand::net {

// What WinHTTP needs of an absolute http:// or https:// URL.
struct WinHttpUrl {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;  // explicit, or the scheme's default
  std::wstring target;     // path and query, at least "/"; never the fragment
};

std::expected<WinHttpUrl, base::Error> CrackUrl(std::string_view url);

}  // namespace velotrand::net
