#pragma once

#include <windows.h>
#include <winhttp.h>

#include <expected>

#include "base/error.h"

namespace velotrand::net {

// The process's one asynchronous WinHTTP session: it follows the system's
// proxy settings and reports every handle made under it to AsyncHandle. It
// lives as long as the process.
std::expected<HINTERNET, base::Error> SharedSession();

}  // namespace velotrand::net
