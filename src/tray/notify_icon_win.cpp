/*
 * Passes icon calls to the shell or to a test's replacement, and finds this process's tray window.
 */
#include "tray/notify_icon_win.h"

#include <mutex>
#include <utility>

namespace velotrand::tray {

namespace {

std::mutex hookMu;
std::function<BOOL(DWORD, NOTIFYICONDATAW*)> hook;

}  // namespace

BOOL notifyIcon(DWORD message, NOTIFYICONDATAW* data) {
  std::function<BOOL(DWORD, NOTIFYICONDATAW*)> call;
  {
    std::lock_guard lock(hookMu);
    // Copied so that the call runs with hookMu released and may itself replace the hook.
    call = hook;
  }
  if (call) return call(message, data);
  return ::Shell_NotifyIconW(message, data);
}

void SetNotifyIconForTesting(std::function<BOOL(DWORD, NOTIFYICONDATAW*)> call) {
  std::lock_guard lock(hookMu);
  hook = std::move(call);
}

HWND findTrayWindow() {
  const DWORD self = ::GetCurrentProcessId();
  HWND found = nullptr;
  // Continuing after the last match gets past windows of the same class in other processes.
  while ((found = ::FindWindowExW(nullptr, found, kTrayWindowClass, nullptr)) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(found, &owner);
    if (owner == self) return found;
  }
  return nullptr;
}

}  // namespace velotrand::tray
