/*
 * Splits an absolute http or https URL into the host, port and target that a WinHTTP request
 * needs, and refuses other schemes.
 */
#include "net/winhttp_url_win.h"

#include "base/wide_win.h"
#include "net/winhttp_error_win.h"

namespace velotrand::net {

namespace {

// The pieces point into the whole URL and have no null at their end, so the length decides where
// each stops.
std::wstring piece(const wchar_t* text, DWORD length) { return text ? std::wstring(text, length) : std::wstring(); }

}  // namespace

std::expected<WinHttpUrl, base::Error> CrackUrl(std::string_view url) {
  const std::wstring wide = base::Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for a pointer into `wide` instead of a copy, so `wide`
  // must outlive `parts`.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    return std::unexpected(
        base::Error("URL no válida: " + std::string(url) + " (" + WinHttpMessage(::GetLastError()) + ")"));
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return std::unexpected(base::Error("esquema no admitido en " + std::string(url)));
  }
  WinHttpUrl out;
  out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  out.host = piece(parts.lpszHostName, parts.dwHostNameLength);
  if (out.host.empty()) return std::unexpected(base::Error("URL sin servidor: " + std::string(url)));
  out.port = parts.nPort;
  out.target = piece(parts.lpszUrlPath, parts.dwUrlPathLength) + piece(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (const auto fragment = out.target.find(L'#'); fragment != std::wstring::npos) out.target.resize(fragment);
  if (out.target.empty()) out.target = L"/";
  return out;
}

}  // namespace velotrand::net
