/*
 * Builds the focus snapshot from Win32 calls on the foreground window. Each helper falls back to 0
 * or an empty string when its query fails, so one unreadable detail does not lose the rest. The
 * process number is read first because the elevation test and the program name depend on it.
 */
#include <windows.h>

#include <algorithm>
#include <string_view>

#include "base/unique_handle_win.h"
#include "base/wide_win.h"
#include "window/foreground.h"
#include "window/integrity.h"

namespace velotrand::window {

namespace {

// GetWindowTextW copies at most this many units less one, then a terminating zero.
constexpr int kTitleBuffer = 512;

std::uint32_t processOf(HWND window) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  return pid;
}

std::string titleOf(HWND window) {
  wchar_t buffer[kTitleBuffer] = {};
  const int length = ::GetWindowTextW(window, buffer, kTitleBuffer);
  // Clamped so that the view stays inside the buffer whatever length is returned.
  const int units = length < 0 ? 0 : std::min(length, kTitleBuffer - 1);
  std::wstring_view title(buffer, static_cast<std::size_t>(units));
  // Cuts at the first embedded zero; with none, `find` gives npos and the whole title stays.
  return base::Narrow(title.substr(0, title.find(L'\0')));
}

// Window class names are at most 256 characters.
std::string classOf(HWND window) {
  wchar_t buffer[257] = {};
  const int length = ::GetClassNameW(window, buffer, 257);
  return base::Narrow(std::wstring_view(buffer, static_cast<std::size_t>(std::max(length, 0))));
}

// The file name of the process's program, without its folder; empty when it cannot be read.
std::string programOf(std::uint32_t pid) {
  if (pid == 0) return "";
  const base::UniqueKernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return "";
  wchar_t path[MAX_PATH * 4] = {};
  // In: the buffer's size in characters. Out: the path's length without its zero.
  DWORD size = MAX_PATH * 4;
  if (!::QueryFullProcessImageNameW(process.get(), 0, path, &size)) return "";
  const std::wstring_view full(path, size);
  // "C:\Apps\caja.exe" gives "caja.exe". Without a separator npos + 1 wraps to 0, which keeps the
  // whole text.
  return base::Narrow(full.substr(full.find_last_of(L"\\/") + 1));
}

}  // namespace

Foreground Current() {
  const HWND window = ::GetForegroundWindow();
  if (window == nullptr) return {};
  Foreground fg;
  fg.Handle = reinterpret_cast<std::uintptr_t>(window);
  fg.PID = processOf(window);
  const HWND owner = ::GetAncestor(window, GA_ROOTOWNER);
  if (owner != nullptr && owner != window) fg.OwnerPID = processOf(owner);
  fg.Title = titleOf(window);
  fg.Class = classOf(window);
  fg.Elevated = AboveOwnLevel(SystemIntegrity(), fg.PID, CurrentProcessID());
  fg.Program = programOf(fg.PID);
  return fg;
}

std::uint32_t CurrentProcessID() { return ::GetCurrentProcessId(); }

}  // namespace velotrand::window
