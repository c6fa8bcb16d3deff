#pragma once

// The notification-area icon with its menu, written on Win32. Only Windows files
// include this header.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace velotrand::tray {

// One icon in the notification area, registered under the identifier 100 by a
// hidden top-level window of the class "SystrayClass". Run owns the calling thread;
// every other operation may be called from any thread and is carried out on that one.
class Systray {
 public:
  Systray() = default;
  Systray(const Systray&) = delete;
  Systray& operator=(const Systray&) = delete;

  // Makes the hidden window, calls `ready` and handles the window's messages until
  // Quit. False when the window could not be made.
  bool Run(const std::function<void()>& ready);

  // The icon is added to the notification area with the first icon set.
  void SetIcon(HICON icon);
  void SetTooltip(const std::string& text);  // cut at 127 UTF-16 units

  // Appends an item and returns its command identifier. The tooltip shows while
  // the item is selected in the open menu.
  int AddItem(const std::string& title, const std::string& tooltip = {});
  void AddSeparator();
  void Disable(int item);
  void SetTitle(int item, const std::string& title);

  // Called on the tray's thread: a left click on the icon, a click on an item.
  void OnLeftClick(std::function<void()> handler);
  void OnItemClick(std::function<void(int item)> handler);
  // Calls `tick` on the tray's thread every `period` until Quit. Only from the tray's thread.
  void Every(std::chrono::milliseconds period, std::function<void()> tick);

  // Removes the icon from the notification area and ends Run. Only the first call
  // acts; it returns once the icon is gone.
  void Quit();
  bool Ended() const { return ended_; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Runs `work` on the tray's thread and returns once it has run; nothing after Quit.
  void onTrayThread(const std::function<void()>& work);
  void updateIcon(UINT flags);
  void addIcon();
  void openMenu();
  void showItemTooltip(UINT item, HMENU menu, UINT flags);
  void hideItemTooltip();
  void end();

  std::atomic<HWND> window_ = nullptr;
  DWORD thread_ = 0;
  UINT taskbarCreated_ = 0;
  HMENU menu_ = nullptr;
  HWND tooltip_ = nullptr;
  HICON icon_ = nullptr;
  std::wstring tip_;
  bool added_ = false;
  std::atomic<bool> ended_ = false;
  std::once_flag quitOnce_;
  int nextItem_ = 1000;
  std::map<int, std::wstring> itemTooltips_;
  std::wstring tooltipText_;  // the text the tooltip control points to
  std::function<void()> onLeftClick_;
  std::function<void(int)> onItemClick_;
  std::function<void()> tick_;
};

}  // namespace velotrand::tray
