#include <windows.h>

#include <cstdio>

#include "app/console.h"
#include "base/wide_win.h"

namespace velotrand::app {

namespace {

void writeToConsole(HANDLE console, const std::string& text) {
  const std::wstring wide = base::Widen(text);
  DWORD written = 0;
  ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

// The console of the process that started this one, joined once; none when it has none.
HANDLE parentConsole() {
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return nullptr;
  const HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  return output == INVALID_HANDLE_VALUE ? nullptr : output;
}

}  // namespace

// A windowed program starts without a console. Its standard error is used when
// the starter gave it one (a redirection, or a console it shares).
void printToConsole(const std::string& text) {
  const HANDLE given = ::GetStdHandle(STD_ERROR_HANDLE);
  if (given != nullptr && given != INVALID_HANDLE_VALUE) {
    DWORD mode = 0;
    if (::GetConsoleMode(given, &mode)) {
      writeToConsole(given, text);
    } else {
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    }
    return;
  }
  static const HANDLE console = parentConsole();
  if (console != nullptr) writeToConsole(console, text);
}

}  // namespace velotrand::app
