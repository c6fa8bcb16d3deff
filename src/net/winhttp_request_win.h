#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "net/async_handle_win.h"
#include "net/http_client.h"
#include "net/winhttp_handle_win.h"
#include "net/winhttp_url_win.h"

namespace velotrand::net {

// A request of the shared session with its own connection handle. Redirects
// are never followed; TLS keeps WinHTTP's full certificate checks.
struct WinHttpRequest {
  WinHttpHandle connection;
  AsyncHandlePtr request;  // declared last: closed before the connection
};

// When `ctx` has a deadline, WinHTTP's own time limits are set to the time
// left, so that work WinHTTP cannot abort ends by then too.
std::expected<WinHttpRequest, base::Error> OpenRequest(const std::string& method, const WinHttpUrl& url,
                                                       const base::Context& ctx);

// Sends the request with `headers` and `body` and waits for the answer's header.
std::expected<void, base::Error> SendRequest(AsyncHandle& request, const base::Context& ctx, std::string_view what,
                                             const std::vector<Header>& headers, const std::string& body);

// The answer's status, or 0 when WinHTTP has none.
int ResponseStatus(AsyncHandle& request);
std::vector<Header> ResponseHeaders(AsyncHandle& request);

}  // namespace velotrand::net
