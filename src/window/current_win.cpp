#include <windows.h>

#include <algorithm>
#include <string_view>

#include "base/wide_win.h"
#include "window/foreground.h"
#include "window/user32_win.h"

namespace velotrand::window {

namespace {

// GetWindowTextW copies at most this many units less one, then a terminating zero.
constexpr int kTitleBuffer = 512;

struct probeFunctions {
  decltype(&::GetForegroundWindow) foregroundWindow = User32Function<decltype(foregroundWindow)>("GetForegroundWindow");
  decltype(&::GetWindowThreadProcessId) windowProcess =
      User32Function<decltype(windowProcess)>("GetWindowThreadProcessId");
  decltype(&::GetAncestor) ancestor = User32Function<decltype(ancestor)>("GetAncestor");
  decltype(&::GetWindowTextW) windowText = User32Function<decltype(windowText)>("GetWindowTextW");

  bool complete() const { return foregroundWindow && windowProcess && ancestor && windowText; }
};

const probeFunctions& functions() {
  static const probeFunctions loaded;
  return loaded;
}

std::uint32_t processOf(const probeFunctions& f, HWND window) {
  DWORD pid = 0;
  f.windowProcess(window, &pid);
  return pid;
}

std::string titleOf(const probeFunctions& f, HWND window) {
  wchar_t buffer[kTitleBuffer] = {};
  const int length = f.windowText(window, buffer, kTitleBuffer);
  const int units = length < 0 ? 0 : std::min(length, kTitleBuffer - 1);
  std::wstring_view title(buffer, static_cast<std::size_t>(units));
  return base::Narrow(title.substr(0, title.find(L'\0')));
}

}  // namespace

Foreground Current() {
  const probeFunctions& f = functions();
  if (!f.complete()) return {};
  const HWND window = f.foregroundWindow();
  if (window == nullptr) return {};
  Foreground fg;
  fg.Handle = reinterpret_cast<std::uintptr_t>(window);
  fg.PID = processOf(f, window);
  const HWND owner = f.ancestor(window, GA_ROOTOWNER);
  if (owner != nullptr && owner != window) fg.OwnerPID = processOf(f, owner);
  fg.Title = titleOf(f, window);
  return fg;
}

std::uint32_t CurrentProcessID() { return ::GetCurrentProcessId(); }

}  // namespace velotrand::window
