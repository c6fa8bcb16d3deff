#pragma once

// The events of a page's view that its window answers.

#include <windows.h>

#include <functional>
#include <string>

#include "page_window/webview2_com_win.h"

namespace velotrand::page_window {

// What the window does with its view's events. Each is called on the window's thread
// from inside the runtime's callback, so none may run a message loop.
struct PageEvents {
  // The view is about to go to `url` (the page's own navigation, a link, a redirect):
  // false cancels it.
  std::function<bool(const std::string& url)> Navigating;
  // The page asked for a new window on `url` (target=_blank, window.open). The
  // runtime makes none: the request counts as handled.
  std::function<void(const std::string& url)> NewWindow;
  // The page called window.close().
  std::function<void()> CloseRequested;
  // A process of the view failed.
  std::function<void(ProcessFailedKind kind)> ProcessFailed;
};

// Registers handlers that call `events` on `webView`'s events. They stay until the
// view's controller is closed. The first failing registration's HRESULT, else S_OK.
HRESULT WatchPageEvents(ICoreWebView2* webView, PageEvents events);

}  // namespace velotrand::page_window
