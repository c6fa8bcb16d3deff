#include <windows.h>

#include <string>

#include "app/single_instance.h"

namespace velotrand::app {

bool singleInstance(int port) {
  const std::wstring name = L"Local\\Velotrand-" + std::to_wstring(port);
  // Never closed: the mutex lives as long as the process.
  ::CreateMutexW(nullptr, FALSE, name.c_str());
  return ::GetLastError() != ERROR_ALREADY_EXISTS;
}

}  // namespace velotrand::app
