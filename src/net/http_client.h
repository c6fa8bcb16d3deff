#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace velotrand::net {

using Header = std::pair<std::string, std::string>;

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string url;     // absolute http:// or https:// URL
  std::vector<Header> headers;
  std::string body;  // sent as is; empty means no body
};

struct HttpResponse {
  int status = 0;
  std::vector<Header> headers;
  std::string body;  // at most the client's body limit; the rest is never read

  // The first value of a header, compared without regard to case; empty when absent.
  std::string HeaderValue(std::string_view name) const;
};

struct HttpClientOptions {
  // Overall limit of one exchange: connection, request, answer headers and body.
  std::chrono::milliseconds timeout = std::chrono::seconds(15);
  std::size_t maxBodyBytes = 1u << 20;
  // Called after each piece of an answer's body with the bytes of it read so far; may be empty.
  std::function<void(std::size_t read)> onBody = nullptr;
};

// Performs HTTP(S) requests. TLS verifies the certificate chain against the
// system's trusted roots and the host name. Redirects are never followed.
// Safe to share between tasks.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // The answer, whatever its status; an error when there is none (name
  // resolution, connection, TLS, the time limit, or `ctx` ending). A failure
  // while reading the body keeps what was read.
  virtual std::expected<HttpResponse, base::Error> Do(const base::Context& ctx, const HttpRequest& request) = 0;
};

std::shared_ptr<HttpClient> NewHttpClient(HttpClientOptions options = {});

}  // namespace velotrand::net
