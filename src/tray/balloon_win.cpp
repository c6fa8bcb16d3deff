/*
 * Shows a notification balloon on the tray icon this process already has, by modifying that icon;
 * without a tray window it returns ERROR_INVALID_WINDOW_HANDLE.
 */
#include <windows.h>

#include "base/system_error.h"
#include "base/wide_win.h"
#include "tray/balloon.h"
#include "tray/notify_icon_win.h"

namespace velotrand::tray {

std::expected<void, base::Error> balloon(const std::string& title, const std::string& text) {
  const HWND tray = findTrayWindow();
  if (tray == nullptr) return std::unexpected(base::SystemError("", ERROR_INVALID_WINDOW_HANDLE));
  NOTIFYICONDATAW data = iconOf(tray);
  // NIF_INFO alone marks just the balloon members as valid, so the icon and its tooltip stay as
  // they are.
  data.uFlags = NIF_INFO;
  copyCut(data.szInfoTitle, base::Widen(title));
  copyCut(data.szInfo, base::Widen(text));
  data.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
  if (!notifyIcon(NIM_MODIFY, &data)) return std::unexpected(base::SystemError("", static_cast<int>(::GetLastError())));
  return {};
}

}  // namespace velotrand::tray
