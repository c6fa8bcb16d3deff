#pragma once

// Functions of user32.dll, which is loaded from the system folder only. Windows only.

#include <windows.h>

namespace velotrand::window {

// The address of `name` in user32.dll; null when the library or the function is missing,
// with the reason in the thread's last error.
FARPROC User32Proc(const char* name);

template <class Function>
Function User32Function(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(User32Proc(name)));
}

}  // namespace velotrand::window
