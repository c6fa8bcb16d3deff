#include <windows.h>

#include <string>

#include "app/single_instance.h"

namespace velotrand::app {

namespace {

constexpr wchar_t kFolderLockName[] = L"velotrand.lock";

}  // namespace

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

// A file in the folder that no other process may open while this one holds it. The
// system deletes it when its last handle closes, also when the process ends without
// closing it, so a file left from an earlier run never blocks.
std::optional<InstanceLock> dataFolderLock(const std::filesystem::path& dir) {
  const std::wstring path = (dir / kFolderLockName).wstring();
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file != INVALID_HANDLE_VALUE) return InstanceLock(reinterpret_cast<std::intptr_t>(file));
  if (::GetLastError() == ERROR_SHARING_VIOLATION) return std::nullopt;
  return InstanceLock(InstanceLock::kNothing);
}

}  // namespace velotrand::app
