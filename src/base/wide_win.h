#pragma once

// Conversions between UTF-8 and the UTF-16 wide strings of the Windows API.
// Only Windows files include this header.

#include <string>
#include <string_view>

#include "base/utf.h"

namespace velotrand::base {

inline std::wstring Widen(std::string_view s) {
  const std::u16string u = Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

inline std::string Narrow(std::wstring_view s) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
}

}  // namespace velotrand::base
