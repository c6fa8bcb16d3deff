/*
 * Performs HTTP exchanges over asynchronous WinHTTP while the caller blocks. Do opens a request,
 * sends it, and takes the status, the headers and then the body from the same handle. One derived
 * Context, limited by the options' timeout, covers every waiting step. Failures up to the sending
 * become errors; after that the answer is returned with as much body as arrived.
 */
#include <algorithm>

#include "base/time_limit.h"
#include "net/http_client.h"
#include "net/winhttp_request_win.h"

namespace velotrand::net {

namespace {

using Slot = AsyncHandle::Slot;

// Size of the read buffer, and so the most that one read may ask for.
constexpr DWORD kReadChunk = 64 * 1024;

class winHttpClient final : public HttpClient {
 public:
  explicit winHttpClient(HttpClientOptions options) : options_(options) {}

  std::expected<HttpResponse, base::Error> Do(const base::Context& ctx, const HttpRequest& request) override;

 private:
  HttpClientOptions options_;
};

// At most `limit` bytes of the body; a failure, the end of `ctx` included, keeps what was read.
std::string readBody(AsyncHandle& request, const base::Context& ctx, std::string_view what, std::size_t limit,
                     const std::function<void(std::size_t)>& onBody) {
  // The buffer belongs to the request and not to this function, since an asynchronous read writes
  // into it until the operation completes.
  std::vector<char>& buffer = request.Buffer(Slot::kMain);
  buffer.assign(kReadChunk, '\0');
  std::string body;
  while (body.size() < limit) {
    // Each lambda returns 0 when WinHTTP took the operation, or the error code when it could not
    // start. The byte count comes with the completion, hence the null pointers.
    auto available = request.Run(Slot::kMain, ctx, what, [](HINTERNET handle) {
      return ::WinHttpQueryDataAvailable(handle, nullptr) ? 0 : ::GetLastError();
    });
    // Zero bytes available is how WinHTTP marks the end of the body.
    if (!available || available->bytes == 0) break;
    // With a limit of 100000 and 90000 bytes available, the first read asks for 65536. If 50000
    // are available next, it asks for the 34464 still allowed, and the loop ends exactly at the
    // limit.
    const auto want = static_cast<DWORD>(std::min<std::size_t>({available->bytes, limit - body.size(), kReadChunk}));
    auto read = request.Run(Slot::kMain, ctx, what, [&](HINTERNET handle) {
      return ::WinHttpReadData(handle, buffer.data(), want, nullptr) ? 0 : ::GetLastError();
    });
    if (!read || read->bytes == 0) break;
    body.append(buffer.data(), read->bytes);
    if (onBody) onBody(body.size());
  }
  return body;
}

std::expected<HttpResponse, base::Error> winHttpClient::Do(const base::Context& ctx, const HttpRequest& request) {
  const std::string what = request.method + " " + request.url;
  auto url = CrackUrl(request.url);
  if (!url) return std::unexpected(url.error());
  const base::TimeLimit limit(ctx, options_.timeout);
  const base::Context& callCtx = limit.Context();
  auto opened = OpenRequest(request.method, *url, callCtx);
  if (!opened) return std::unexpected(opened.error());
  // A reference into `opened`, which has to live until the body is read.
  AsyncHandle& handle = *opened->request;
  if (auto sent = SendRequest(handle, callCtx, what, request.headers, request.body); !sent) {
    return std::unexpected(sent.error());
  }
  HttpResponse response;
  response.status = ResponseStatus(handle);
  response.headers = ResponseHeaders(handle);
  response.body = readBody(handle, callCtx, what, options_.maxBodyBytes, options_.onBody);
  return response;
}

}  // namespace

std::shared_ptr<HttpClient> NewHttpClient(HttpClientOptions options) {
  return std::make_shared<winHttpClient>(options);
}

}  // namespace velotrand::net
