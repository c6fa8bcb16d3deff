/*
 * Passes icon requests to the shell, or to a replacement that tests install, and finds this
 * process's own tray window.
 */
#include "gui/notify_icon_win.h"

#include <shellapi.h>

#include <mutex>
#include <utility>

namespace velotrand::gui {

// The cast in notifyIcon needs both structures to have the same layout.
static_assert(sizeof(notifyIconData) == sizeof(NOTIFYICONDATAW));
static_assert(offsetof(notifyIconData, szInfoTitle) == offsetof(NOTIFYICONDATAW, szInfoTitle));
static_assert(offsetof(notifyIconData, hBalloonIcon) == offsetof(NOTIFYICONDATAW, hBalloonIcon));

namespace {

std::mutex hookMu;
std::function<BOOL(DWORD, notifyIconData*)> hook;

}  // namespace

BOOL notifyIcon(DWORD message, notifyIconData* data) {
  std::function<BOOL(DWORD, notifyIconData*)> call;
  {
    // Copying under the lock and calling after it lets a replacement call SetNotifyIconForTesting
    // without deadlocking.
    std::lock_guard lock(hookMu);
    call = hook;
  }
  if (call) return call(message, data);
  return ::Shell_NotifyIconW(message, reinterpret_cast<NOTIFYICONDATAW*>(data));
}

void SetNotifyIconForTesting(std::function<BOOL(DWORD, notifyIconData*)> call) {
  std::lock_guard lock(hookMu);
  hook = std::move(call);
}

HWND findTrayWindow() {
  const DWORD self = ::GetCurrentProcessId();
  HWND found = nullptr;
  // Passing the last match back resumes the search after it, so other processes' windows of this
  // class are skipped.
  while ((found = ::FindWindowExW(nullptr, found, kTrayWindowClass, nullptr)) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(found, &owner);
    if (owner == self) return found;
  }
  return nullptr;
}

}  // namespace velotrand::gui
