/*
 * Opens a WinHTTP request, sends it and reads the status and headers of the answer. OpenRequest
 * comes first, then SendRequest, and only after that succeeds do ResponseStatus and
 * ResponseHeaders have an answer to look at. Steps that have to wait go through AsyncHandle::Run
 * with the caller's Context, while those that finish at once go through Query. The body of the
 * answer is not read here.
 */
#include "net/winhttp_request_win.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

#include "base/utf.h"
#include "base/wide_win.h"
#include "net/winhttp_error_win.h"
#include "net/winhttp_session_win.h"

namespace velotrand::net {

namespace {

using Slot = AsyncHandle::Slot;

// WinHTTP's limits end a moment after the deadline, so that the deadline's own
// error is what callers see wherever closing the handle aborts the work.
constexpr std::chrono::milliseconds kLimitMargin{1000};

// Without a deadline WinHTTP keeps the limits it has.
void limitTimeouts(HINTERNET request, const base::Context& ctx) {
  const auto deadline = ctx.Deadline();
  if (!deadline) return;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()) +
      kLimitMargin;
  // A deadline 5 seconds ahead gives 6000 ms; one that passed 3 seconds ago gives -2000, raised to
  // 1. The lower bound matters because WinHTTP takes 0 as no limit at all.
  const int ms = static_cast<int>(std::clamp<long long>(left.count(), 1, INT_MAX));
  ::WinHttpSetTimeouts(request, ms, ms, ms, ms);
  // The wait for the complete response header has a limit of its own, which WinHttpSetTimeouts
  // does not set.
  DWORD response = static_cast<DWORD>(ms);
  ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof response);
}

// Gives a BOOL result the form used with Query and Run here: 0 or an error code. The code is read
// at once, before another call can overwrite it.
DWORD lastErrorUnless(BOOL ok) { return ok ? 0 : ::GetLastError(); }

// WinHTTP hands the answer's header bytes over one byte per UTF-16 unit, so
// they are taken back as bytes: UTF-8 on the wire stays UTF-8.
std::string wireNarrow(std::wstring_view units) {
  // For example, a UTF-8 "é" arrives as the units 0x00C3 0x00A9 and leaves as the bytes C3 A9.
  std::string out;
  out.reserve(units.size());
  for (wchar_t unit : units) {
    // A unit that does not fit in a byte drops what was gathered and converts the whole text
    // instead.
    if (unit > 0xFF) return base::Narrow(units);  // converted through a code page after all
    out += static_cast<char>(unit);
  }
  return out;
}

// Stops at the first header WinHTTP refuses. The error names that header but leaves out its value.
std::expected<void, base::Error> addHeaders(AsyncHandle& request, std::string_view what,
                                            const std::vector<Header>& headers) {
  for (const auto& [name, value] : headers) {
    const std::wstring line = base::Widen(name + ": " + value);
    const DWORD error = request.Query([&](HINTERNET handle) {
      return lastErrorUnless(
          ::WinHttpAddRequestHeaders(handle, line.c_str(), static_cast<DWORD>(line.size()), WINHTTP_ADDREQ_FLAG_ADD));
    });
    if (error) return std::unexpected(WinHttpError(std::string(what) + ", cabecera " + name, error));
  }
  return {};
}

// Asks twice: first for the size, then for the text. Any failure gives an empty string, which
// ResponseHeaders turns into an empty list.
std::wstring rawHeaders(AsyncHandle& request) {
  DWORD size = 0;
  // This call is expected to fail for want of a buffer; what counts is the size it leaves, so its
  // error is ignored.
  request.Query([&](HINTERNET handle) {
    return lastErrorUnless(::WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                                 WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX));
  });
  if (size == 0) return L"";
  // Sizes are in bytes, not characters. The first one includes the closing null and the second
  // does not: 200 bytes make room for 100 units, then 198 bytes cut the text to 99.
  std::wstring text(size / sizeof(wchar_t), L'\0');
  const DWORD error = request.Query([&](HINTERNET handle) {
    return lastErrorUnless(::WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                                 text.data(), &size, WINHTTP_NO_HEADER_INDEX));
  });
  if (error) return L"";
  text.resize(size / sizeof(wchar_t));
  return text;
}

}  // namespace

std::expected<WinHttpRequest, base::Error> OpenRequest(const std::string& method, const WinHttpUrl& url,
                                                       const base::Context& ctx) {
  auto session = SharedSession();
  if (!session) return std::unexpected(session.error());
  WinHttpRequest out;
  out.connection = WinHttpHandle(::WinHttpConnect(*session, url.host.c_str(), url.port, 0));
  if (!out.connection) return std::unexpected(WinHttpError("WinHttpConnect", ::GetLastError()));
  WinHttpHandle opened(::WinHttpOpenRequest(out.connection.get(), base::Widen(method).c_str(), url.target.c_str(),
                                            nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            url.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!opened) return std::unexpected(WinHttpError("WinHttpOpenRequest", ::GetLastError()));
  out.request = AsyncHandle::Make(AsyncHandle::Kind::kRequest);
  DWORD_PTR context = out.request->ContextValue();
  // WinHTTP passes this value to the status callback, so it is set before the AsyncHandle takes
  // the handle over. If it fails, `opened` still owns the handle and closes it.
  if (!::WinHttpSetOption(opened.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
    return std::unexpected(WinHttpError("WinHttpSetOption", ::GetLastError()));
  }
  // The move below empties `opened`, and the remaining options still need the raw handle.
  const HINTERNET request = opened.get();
  out.request->Own(std::move(opened));
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
  if (!::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled)) {
    return std::unexpected(WinHttpError("WinHttpSetOption", ::GetLastError()));
  }
  limitTimeouts(request, ctx);
  return out;
}

std::expected<void, base::Error> SendRequest(AsyncHandle& request, const base::Context& ctx, std::string_view what,
                                             const std::vector<Header>& headers, const std::string& body) {
  if (auto added = addHeaders(request, what, headers); !added) return added;
  // WinHTTP reads the body while the send is under way, after the call has returned, so it is sent
  // from the slot's buffer and not from the caller's string.
  std::vector<char>& data = request.Buffer(Slot::kMain);
  data.assign(body.begin(), body.end());
  const DWORD size = static_cast<DWORD>(data.size());
  const DWORD_PTR context = request.ContextValue();  // given again: WinHttpSendRequest replaces it
  auto sent = request.Run(Slot::kMain, ctx, what, [&](HINTERNET handle) {
    return lastErrorUnless(::WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                                size ? data.data() : WINHTTP_NO_REQUEST_DATA, size, size, context));
  });
  if (!sent) return std::unexpected(sent.error());
  // Starts only when the send is complete, as WinHTTP requires, and can therefore use the same
  // slot again.
  auto answered = request.Run(Slot::kMain, ctx, what, [](HINTERNET handle) {
    return lastErrorUnless(::WinHttpReceiveResponse(handle, nullptr));
  });
  if (!answered) return std::unexpected(answered.error());
  return {};
}

int ResponseStatus(AsyncHandle& request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  request.Query([&](HINTERNET handle) {
    // The NUMBER flag makes WinHTTP write the status as a DWORD instead of text. If the query
    // fails, `status` keeps its 0.
    return lastErrorUnless(::WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                                 WINHTTP_NO_HEADER_INDEX));
  });
  return static_cast<int>(status);
}

// Splits the raw block into name and value pairs in the order received; a repeated name gets an
// entry for each line.
std::vector<Header> ResponseHeaders(AsyncHandle& request) {
  const std::string text = wireNarrow(rawHeaders(request));
  std::vector<Header> headers;
  std::size_t start = text.find("\r\n");  // after the status line
  // Each pass begins at the line break before a line. After the last break `start` equals the
  // text's length, which substr accepts, giving an empty line that is skipped.
  while (start != std::string::npos) {
    start += 2;
    const std::size_t end = text.find("\r\n", start);
    const std::string_view line = std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
      headers.emplace_back(std::string(base::TrimSpace(line.substr(0, colon))),
                           std::string(base::TrimSpace(line.substr(colon + 1))));
    }
    start = end;
  }
  return headers;
}

}  // namespace velotrand::net
