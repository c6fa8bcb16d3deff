/*
 * Asks Windows for the program file's path, with a larger buffer each time it does not fit.
 */
#include <windows.h>

#include <vector>

#include "app/program_path.h"
#include "base/wide_win.h"

namespace velotrand::app {

std::string programPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return "";
    // A length equal to the buffer's size means the path was cut: after 260 characters the next
    // try has room for 520.
    if (length < buffer.size()) return base::Narrow(std::wstring_view(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace velotrand::app
