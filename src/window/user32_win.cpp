/*
 * Loads user32.dll once, on first use, and looks functions up in it; the module is not released,
 * so addresses stay valid.
 */
#include "window/user32_win.h"

namespace velotrand::window {

namespace {

HMODULE user32() {
  static const HMODULE module = ::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module;
}

}  // namespace

FARPROC User32Proc(const char* name) {
  const HMODULE module = user32();
  // A failed load is remembered, so later calls must set the reason themselves.
  if (module == nullptr) {
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return ::GetProcAddress(module, name);
}

}  // namespace velotrand::window
