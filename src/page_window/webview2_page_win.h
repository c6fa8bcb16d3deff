#pragma once

// The page window of the WebView2 host: its frame, the runtime's objects it
// shows, and the work other threads hand to it.

#include <windows.h>

#include <functional>
#include <memory>
#include <string_view>

#include "page_window/com_ptr_win.h"
#include "page_window/webview2_com_win.h"
#include "page_window/window_host.h"

namespace velotrand::page_window {

// Logs "WebView2: <what> (0x…)".
void logWebView2Failure(std::string_view what, HRESULT hr);

// What a page window shows: set by the host once the runtime has made it, let go
// by the window when it is destroyed. `library` keeps the runtime loaded until the
// objects are gone.
struct PageParts {
  std::shared_ptr<void> library;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webView;
};

// Gives the page window `page` new parts from the runtime, set up to show the page
// (the host's work); false, logged, when they cannot be made. It runs this thread's
// message loop while it waits for the runtime.
using AttachPage = std::function<bool(HWND page, PageParts& parts)>;

// A new page window on this thread, hidden until OpenPage; null when it cannot be
// made (the system's last error says why). `attach` makes its view again when the
// view's browser fails.
HWND CreatePageFrame(const WindowOptions& options, AttachPage attach);
// The parts of a window made by CreatePageFrame.
PageParts& PartsOf(HWND page);
// Answers the events of the view `webView` of `page`: links that leave the page go to
// the browser, window.close() closes the window, a failed browser is made again.
HRESULT WatchPage(HWND page, ICoreWebView2* webView);
// Shows the finished page window, brings it to the front and hands it out.
std::unique_ptr<Window> OpenPage(HWND page);

}  // namespace velotrand::page_window
