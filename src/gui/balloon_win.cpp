#include <windows.h>

#include <algorithm>
#include <string_view>

#include "base/system_error.h"
#include "base/wide_win.h"
#include "gui/balloon.h"
#include "gui/notify_icon_win.h"

namespace velotrand::gui {

namespace {

// Copies at most `room - 1` UTF-16 units of `text` and the terminating zero. A
// character that would lose half of its surrogate pair at the cut is left out whole.
template <std::size_t room>
void copyCut(WCHAR (&field)[room], std::wstring_view text) {
  std::size_t length = std::min(text.size(), room - 1);
  if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  std::copy_n(text.data(), length, field);
  field[length] = L'\0';
}

}  // namespace

std::expected<void, base::Error> balloon(const std::string& title, const std::string& text) {
  const HWND tray = findTrayWindow();
  if (tray == nullptr) return std::unexpected(base::SystemError("", ERROR_INVALID_WINDOW_HANDLE));
  notifyIconData data{};
  data.cbSize = sizeof data;
  data.hWnd = tray;
  data.uID = kTrayIconID;
  data.uFlags = kNifInfo;
  copyCut(data.szInfoTitle, base::Widen(title));
  copyCut(data.szInfo, base::Widen(text));
  data.dwInfoFlags = kNiifInfo | kNiifRespectQuietTime;
  if (!notifyIcon(kNimModify, &data)) return std::unexpected(base::SystemError("", static_cast<int>(::GetLastError())));
  return {};
}

}  // namespace velotrand::gui
