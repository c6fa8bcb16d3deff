#include "net/winhttp_session_win.h"

#include <mutex>

#include "net/async_handle_win.h"
#include "net/winhttp_error_win.h"
#include "net/winhttp_handle_win.h"

namespace velotrand::net {

namespace {

// Windows 8.1 and later know the automatic proxy (system settings, WPAD and
// proxy scripts); older ones refuse it and get the default proxy setting.
HINTERNET openSession() {
  const DWORD flags = WINHTTP_FLAG_ASYNC;
  HINTERNET session = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, flags);
  if (session) return session;
  return ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                       flags);
}

// TLS 1.2 is not on by default before Windows 8.1; TLS 1.3 only exists on newer systems.
void allowCurrentTls(HINTERNET session) {
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) return;
  protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  ::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
}

}  // namespace

std::expected<HINTERNET, base::Error> SharedSession() {
  static std::mutex mu;
  static HINTERNET session = nullptr;
  std::lock_guard lock(mu);
  if (session) return session;
  WinHttpHandle opened(openSession());
  if (!opened) return std::unexpected(WinHttpError("WinHTTP", ::GetLastError()));
  if (::WinHttpSetStatusCallback(opened.get(), &AsyncHandle::OnStatus, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    return std::unexpected(WinHttpError("WinHTTP", ::GetLastError()));
  }
  allowCurrentTls(opened.get());
  session = opened.release();
  return session;
}

}  // namespace velotrand::net
