#pragma once

// The notification-area icon call and its structure, as this program uses them.
// Only Windows files include this header.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>

namespace velotrand::gui {

// NOTIFYICONDATAW in its full 64-bit form. uTimeout and uVersion share their four
// bytes (a union), so the structure is 976 bytes long.
struct notifyIconData {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  UINT uTimeoutOrVersion;
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
};

static_assert(sizeof(void*) == 8, "the layout below is the 64-bit one");
static_assert(sizeof(notifyIconData) == 976);
static_assert(offsetof(notifyIconData, hWnd) == 8);
static_assert(offsetof(notifyIconData, uID) == 16);
static_assert(offsetof(notifyIconData, uFlags) == 20);
static_assert(offsetof(notifyIconData, uCallbackMessage) == 24);
static_assert(offsetof(notifyIconData, hIcon) == 32);
static_assert(offsetof(notifyIconData, szTip) == 40);
static_assert(offsetof(notifyIconData, dwState) == 296);
static_assert(offsetof(notifyIconData, szInfo) == 304);
static_assert(offsetof(notifyIconData, uTimeoutOrVersion) == 816);
static_assert(offsetof(notifyIconData, szInfoTitle) == 820);
static_assert(offsetof(notifyIconData, dwInfoFlags) == 948);
static_assert(offsetof(notifyIconData, guidItem) == 952);
static_assert(offsetof(notifyIconData, hBalloonIcon) == 968);

inline constexpr UINT kTrayIconID = 100;
inline constexpr wchar_t kTrayWindowClass[] = L"SystrayClass";

inline constexpr DWORD kNimAdd = 0;
inline constexpr DWORD kNimModify = 1;
inline constexpr DWORD kNimDelete = 2;
inline constexpr UINT kNifMessage = 0x01;
inline constexpr UINT kNifIcon = 0x02;
inline constexpr UINT kNifTip = 0x04;
inline constexpr UINT kNifInfo = 0x10;
inline constexpr DWORD kNiifInfo = 0x01;
inline constexpr DWORD kNiifRespectQuietTime = 0x80;

// The structure for this program's icon on `window`, every other member zero.
inline notifyIconData iconOf(HWND window) {
  notifyIconData data{};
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
BOOL notifyIcon(DWORD message, notifyIconData* data);

// Replaces the call for tests (an empty function puts the system's back). Set it
// before any tray starts.
void SetNotifyIconForTesting(std::function<BOOL(DWORD message, notifyIconData* data)> call);

// The tray's hidden window of this process, or none.
HWND findTrayWindow();

}  // namespace velotrand::gui
