#pragma once

// The notification-area icon call and its structure, as this program uses them.
// Only Windows files include this header.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>

namespace velotrand::tray {

// NOTIFYICONDATAW as the shell reads it from a 64-bit process: its full form, up to
// hBalloonIcon, 976 bytes.
static_assert(sizeof(void*) == 8, "the layout below is the 64-bit one");
static_assert(sizeof(NOTIFYICONDATAW) == 976);
static_assert(offsetof(NOTIFYICONDATAW, hWnd) == 8);
static_assert(offsetof(NOTIFYICONDATAW, uID) == 16);
static_assert(offsetof(NOTIFYICONDATAW, uFlags) == 20);
static_assert(offsetof(NOTIFYICONDATAW, uCallbackMessage) == 24);
static_assert(offsetof(NOTIFYICONDATAW, hIcon) == 32);
static_assert(offsetof(NOTIFYICONDATAW, szTip) == 40);
static_assert(offsetof(NOTIFYICONDATAW, dwState) == 296);
static_assert(offsetof(NOTIFYICONDATAW, szInfo) == 304);
static_assert(offsetof(NOTIFYICONDATAW, uTimeout) == 816);
static_assert(offsetof(NOTIFYICONDATAW, szInfoTitle) == 820);
static_assert(offsetof(NOTIFYICONDATAW, dwInfoFlags) == 948);
static_assert(offsetof(NOTIFYICONDATAW, guidItem) == 952);
static_assert(offsetof(NOTIFYICONDATAW, hBalloonIcon) == 968);

inline constexpr UINT kTrayIconID = 100;
inline constexpr wchar_t kTrayWindowClass[] = L"SystrayClass";

// The structure for this program's icon on `window`, every other member zero.
inline NOTIFYICONDATAW iconOf(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kTrayIconID;
  return data;
}

// Copies at most `room - 1` UTF-16 units of `text` and the terminating zero. A
// character that would lose half of its surrogate pair at the cut is left out whole.
template <std::size_t room>
void copyCut(WCHAR (&field)[room], std::wstring_view text) {
  std::size_t length = std::min(text.size(), room - 1);
  if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  std::copy_n(text.data(), length, field);
  field[length] = L'\0';
}

// Adds, changes or removes a notification-area icon (Shell_NotifyIconW). The result
// is the call's: non-zero on success, else the reason is the thread's last error.
BOOL notifyIcon(DWORD message, NOTIFYICONDATAW* data);

// Replaces the call for tests (an empty function puts the system's back). Set it
// before any tray starts.
void SetNotifyIconForTesting(std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)> call);

// The tray's hidden window of this process, or none.
HWND findTrayWindow();

}  // namespace velotrand::tray
