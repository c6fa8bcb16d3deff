#include "tray/systray_win.h"

#include <commctrl.h>

#include <algorithm>

#include "base/wide_win.h"
#include "tray/notify_icon_win.h"

namespace velotrand::tray {

namespace {

constexpr UINT kIconMessage = WM_APP + 1;  // the notification area reports mouse events on the icon
constexpr UINT kRunMessage = WM_APP + 2;   // lparam: a std::function<void()> to run on the tray's thread
constexpr UINT_PTR kTickTimer = 1;

void registerClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ::DefWindowProcW;  // replaced per window in Run
  wc.hInstance = instance;
  wc.lpszClassName = kTrayWindowClass;
  ::RegisterClassExW(&wc);  // an earlier tray of this process may have registered it
}

int positionOf(HMENU menu, UINT item) {
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (::GetMenuItemID(menu, i) == item) return i;
  }
  return -1;
}

}  // namespace

bool Systray::Run(const std::function<void()>& ready) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  registerClass(instance);
  const HWND window = ::CreateWindowExW(0, kTrayWindowClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return false;
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Systray::windowProc));
  thread_ = ::GetCurrentThreadId();
  taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  menu_ = ::CreatePopupMenu();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);
  tooltip_ =
      ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, instance, nullptr);
  if (tooltip_ != nullptr) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = window;
    tool.lpszText = tooltipText_.data();
    ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  window_ = window;
  ready();
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  ::DestroyMenu(menu_);
  ::DestroyWindow(window);
  return true;
}

LRESULT CALLBACK Systray::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<Systray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  return self->handle(window, message, wparam, lparam);
}

LRESULT Systray::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunMessage: (*reinterpret_cast<const std::function<void()>*>(lparam))(); return 0;
    case kIconMessage:
      if (LOWORD(lparam) == WM_LBUTTONUP) {
        if (onLeftClick_) onLeftClick_();
      } else if (LOWORD(lparam) == WM_RBUTTONUP) {
        openMenu();
      }
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == 0 && onItemClick_) onItemClick_(LOWORD(wparam));
      return 0;
    case WM_MENUSELECT: showItemTooltip(LOWORD(wparam), reinterpret_cast<HMENU>(lparam), HIWORD(wparam)); return 0;
    case WM_EXITMENULOOP: hideItemTooltip(); return 0;
    case WM_TIMER:
      if (wparam == kTickTimer && tick_ && !ended_) tick_();
      return 0;
    case WM_CLOSE: return 0;  // the tray ends only through Quit
    default:
      if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        // Explorer started (again) with an empty notification area.
        if (icon_ != nullptr) {
          added_ = false;
          addIcon();
        }
        return 0;
      }
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

void Systray::onTrayThread(const std::function<void()>& work) {
  if (ended_) return;
  const HWND window = window_;
  if (window == nullptr) return;
  if (::GetCurrentThreadId() == thread_) {
    work();
    return;
  }
  ::SendMessageW(window, kRunMessage, 0, reinterpret_cast<LPARAM>(&work));
}

void Systray::addIcon() {
  NOTIFYICONDATAW data = iconOf(window_);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = icon_;
  copyCut(data.szTip, tip_);
  // "TaskbarCreated" also comes when the notification area kept its icons (a change
  // of the screen's scale): an icon that is still there is changed instead.
  added_ = notifyIcon(NIM_ADD, &data) != FALSE || notifyIcon(NIM_MODIFY, &data) != FALSE;
}

void Systray::updateIcon(UINT flags) {
  if (!added_) {
    addIcon();
    return;
  }
  NOTIFYICONDATAW data = iconOf(window_);
  data.uFlags = flags;
  data.hIcon = icon_;
  copyCut(data.szTip, tip_);
  // The shell may have lost the icon without telling (a missed restart): add it whole again.
  if (notifyIcon(NIM_MODIFY, &data) == FALSE) addIcon();
}

void Systray::SetIcon(HICON icon) {
  onTrayThread([&] {
    icon_ = icon;
    updateIcon(NIF_ICON);
  });
}

void Systray::SetTooltip(const std::string& text) {
  onTrayThread([&] {
    tip_ = base::Widen(text);
    if (added_) updateIcon(NIF_TIP);
  });
}

int Systray::AddItem(const std::string& title, const std::string& tooltip) {
  int item = 0;
  onTrayThread([&] {
    item = nextItem_++;
    ::AppendMenuW(menu_, MF_STRING, static_cast<UINT_PTR>(item), base::Widen(title).c_str());
    if (!tooltip.empty()) itemTooltips_[item] = base::Widen(tooltip);
  });
  return item;
}

void Systray::AddSeparator() {
  onTrayThread([&] { ::AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr); });
}

void Systray::Disable(int item) {
  onTrayThread([&] { ::EnableMenuItem(menu_, static_cast<UINT>(item), MF_BYCOMMAND | MF_GRAYED); });
}

void Systray::SetTitle(int item, const std::string& title) {
  onTrayThread([&] {
    std::wstring text = base::Widen(title);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = text.data();
    ::SetMenuItemInfoW(menu_, static_cast<UINT>(item), FALSE, &info);
  });
}

void Systray::OnLeftClick(std::function<void()> handler) {
  onTrayThread([&] { onLeftClick_ = std::move(handler); });
}

void Systray::OnItemClick(std::function<void(int)> handler) {
  onTrayThread([&] { onItemClick_ = std::move(handler); });
}

void Systray::openMenu() {
  const HWND window = window_;
  const HWND working = ::GetForegroundWindow();
  POINT at{};
  ::GetCursorPos(&at);
  // The menu closes on a click elsewhere only when its owner is in the foreground.
  ::SetForegroundWindow(window);
  ::TrackPopupMenu(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | TPM_RIGHTALIGN, at.x, at.y, 0, window, nullptr);
  ::PostMessageW(window, WM_NULL, 0, 0);
  // The window the user worked in gets the foreground back, or the next scan would find
  // the tray's hidden window in front and be held.
  if (working != nullptr && working != window && ::IsWindow(working)) ::SetForegroundWindow(working);
}

void Systray::showItemTooltip(UINT item, HMENU menu, UINT flags) {
  const auto found = itemTooltips_.find(static_cast<int>(item));
  if (tooltip_ == nullptr || menu == nullptr || (flags & MF_POPUP) != 0 || found == itemTooltips_.end()) {
    hideItemTooltip();
    return;
  }
  RECT rect{};
  const int position = positionOf(menu, item);
  if (position < 0 || !::GetMenuItemRect(nullptr, menu, static_cast<UINT>(position), &rect)) return;
  tooltipText_ = found->second;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window_;
  tool.lpszText = tooltipText_.data();
  ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessageW(tooltip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
  // Beside the item, on the side of the menu that has room (the menu opens by the
  // clock, often at the screen's edge). The tooltip knows its size once shown.
  RECT bubble{};
  ::GetWindowRect(tooltip_, &bubble);
  const int width = bubble.right - bubble.left;
  const int height = bubble.bottom - bubble.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &monitor);
  int x = rect.right + 4;
  if (x + width > monitor.rcWork.right) x = rect.left - 4 - width;
  const int y = std::min<int>(rect.top, monitor.rcWork.bottom - height);
  ::SendMessageW(tooltip_, TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
}

void Systray::hideItemTooltip() {
  if (tooltip_ == nullptr) return;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window_;
  ::SendMessageW(tooltip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
}

void Systray::end() {
  const HWND window = window_;
  if (added_) {
    NOTIFYICONDATAW data = iconOf(window);
    notifyIcon(NIM_DELETE, &data);
    added_ = false;
  }
  // The window goes when Run returns: whoever quits need not wait for that.
  ended_ = true;
  window_ = nullptr;
  ::PostQuitMessage(0);
}

void Systray::Every(std::chrono::milliseconds period, std::function<void()> tick) {
  tick_ = std::move(tick);
  ::SetTimer(window_, kTickTimer, static_cast<UINT>(period.count()), nullptr);
}

void Systray::Quit() {
  std::call_once(quitOnce_, [this] { onTrayThread([this] { end(); }); });
}

}  // namespace velotrand::tray
