#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"

namespace velotrand::page_window {

// How the page window is made.
struct WindowOptions {
  std::string Title;
  // Outer size in device-independent pixels (1/96 inch): scaled by the monitor's
  // DPI, and cut to its work area.
  int Width = 0;
  int Height = 0;
  bool Centered = false;       // on the primary screen
  std::string UserDataFolder;  // the browser engine's profile, created as needed
  int IconResource = 0;        // the program's icon group shown by the window
  bool DevTools = false;
  bool ContextMenu = false;
  bool FocusPageOnActivate = false;  // keyboard focus into the page whenever the window is activated
  // Shows in the default browser what the window does not: addresses outside the
  // page's origin, new windows the page asks for, and the page itself when the
  // window can no longer show it. Empty: they are dropped.
  std::function<void(const std::string& url)> OpenInBrowser;
};

// One page window. Navigate and Run belong to the thread that created it; Dispatch
// and Destroy may be called from any thread, also after the window has closed (they
// then do nothing). The object may be released on any thread once Run has returned.
class Window {
 public:
  virtual ~Window() = default;
  // Shows `url`, whose origin becomes the window's own: the page stays in the window
  // only while it stays there.
  virtual void Navigate(const std::string& url) = 0;
  // Runs the window's message loop; returns once the window has been closed, by the
  // user or by Destroy.
  virtual void Run() = 0;
  // Runs `work` on the window's own thread, given the window's native handle.
  virtual void Dispatch(std::function<void(void* native)> work) = 0;
  // Asks the window to close.
  virtual void Destroy() = 0;
};

// The browser engine that shows the page inside a window of the agent.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The engine as the log names it, also the name of its profile's folder in the
  // agent's data folder; and its runtime as the log names it when it is missing.
  virtual std::string EngineName() { return "WebView2"; }
  virtual std::string RuntimeName() { return "WebView2 Runtime"; }
  // The installed engine's version; an error or an empty text means it is not installed.
  virtual std::expected<std::string, base::Error> RuntimeVersion() = 0;
  // A new window, or none when the engine cannot make one.
  virtual std::unique_ptr<Window> Create(const WindowOptions& options) = 0;
};

}  // namespace velotrand::page_window
