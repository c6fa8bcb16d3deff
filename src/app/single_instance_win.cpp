#include <windows.h>

#include <string>

#include "app/single_instance.h"

namespace velotrand::app {

InstanceLock::~InstanceLock() {
  if (held_ != kNothing) ::CloseHandle(reinterpret_cast<HANDLE>(held_));
}

std::optional<InstanceLock> singleInstance(int port) {
  const std::wstring name = L"Local\\Velotrand-" + std::to_wstring(port);
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return InstanceLock(InstanceLock::kNothing);
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return std::nullopt;
  }
  return InstanceLock(reinterpret_cast<std::intptr_t>(mutex));
}

}  // namespace velotrand::app
