#pragma once

#include <chrono>
#include <memory>

#include "page_window/window_host.h"

namespace velotrand::page_window {

struct WebView2HostOptions {
  // How long the runtime may take to make a window's environment and controller
  // together; after that the window counts as failed and the browser takes over.
  std::chrono::milliseconds CreationLimit{std::chrono::seconds(60)};
};

// Page windows hosted by the installed WebView2 Runtime, loaded directly from its
// folder (no loader library). Create must be called on a thread that stays to run
// the window; it makes that thread a single-threaded COM apartment for its life.
// Any failure gives no window, with the reason and the failing HRESULT in the log.
std::shared_ptr<WindowHost> NewWebView2Host(WebView2HostOptions options = {});

}  // namespace velotrand::page_window
