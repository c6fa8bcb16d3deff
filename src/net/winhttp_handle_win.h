#pragma once

#include <windows.h>
#include <winhttp.h>

#include "base/unique_handle_win.h"

namespace velotrand::net {

// Owns a WinHTTP handle (session, connection, request or WebSocket) and closes it once.
using WinHttpHandle = base::UniqueHandle<HINTERNET, &base::nullHandle<HINTERNET>, &::WinHttpCloseHandle>;

}  // namespace velotrand::net
