/*
 * Fetches Win32 error texts as UTF-8, falling back to the numeric text when Windows supplies
 * nothing.
 */
#include <windows.h>

#include "base/system_error.h"
#include "base/wide_win.h"

namespace velotrand::base {

std::string SystemMessage(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A zero length means the lookup failed, and the text stays empty.
  std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which the caller must
  // release with LocalFree.
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return UnknownSystemError(code);
  return Narrow(text);
}

int LastSystemErrorCode() { return static_cast<int>(::GetLastError()); }

}  // namespace velotrand::base
