/*
 * Turns WinHTTP and Windows error codes into readable text. WinHttpMessage goes from winhttp.dll's
 * table to the system's and then to a short built-in list, moving on whenever a source gives empty
 * text, and WinHttpError puts the caller's context in front.
 */
#include "net/winhttp_error_win.h"

#include <windows.h>
#include <winhttp.h>

#include "base/wide_win.h"

namespace velotrand::net {

namespace {

std::string formatted(DWORD source, HMODULE module, DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and writes its address into `buffer`, hence
  // the cast here and LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
  // arguments are given for them.
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS, module,
                                        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return base::Narrow(text);
}

// For systems whose winhttp.dll carries no message table (Wine's, for one).
std::string knownMeaning(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name could not be resolved";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "The operation was canceled";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was reset or ended abnormally";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server response could not be parsed";
    case ERROR_WINHTTP_SECURE_FAILURE: return "The server's certificate was not accepted";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "The secure connection could not be set up";
    default: return "Windows error";
  }
}

}  // namespace

std::string WinHttpMessage(unsigned long code) {
  std::string text;
  // GetModuleHandleW adds no reference to the module, so there is nothing to release.
  if (const HMODULE module = ::GetModuleHandleW(L"winhttp.dll"))
    text = formatted(FORMAT_MESSAGE_FROM_HMODULE, module, code);
  if (text.empty()) text = formatted(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
  if (text.empty()) text = knownMeaning(code);
  // The number is added even to the generic text, so an unknown code can still be looked up. Code
  // 12029 from the built-in list gives "A connection with the server could not be established
  // (12029)".
  return text + " (" + std::to_string(code) + ")";
}

base::Error WinHttpError(std::string_view what, unsigned long code) {
  return base::Error(std::string(what) + ": " + WinHttpMessage(code));
}

}  // namespace velotrand::net
