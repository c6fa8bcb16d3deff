#include <windows.h>

#include "base/env.h"
#include "base/wide_win.h"

namespace velotrand::base {

std::string GetEnv(std::string_view name) {
  const std::wstring wide = Widen(name);
  const DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(wide.c_str(), value.data(), size);
  value.resize(got);
  return Narrow(value);
}

void SetEnv(std::string_view name, std::string_view value) {
  ::SetEnvironmentVariableW(Widen(name).c_str(), value.empty() ? nullptr : Widen(value).c_str());
}

}  // namespace velotrand::base
