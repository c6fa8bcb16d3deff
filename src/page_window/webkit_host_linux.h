#pragma once

#include <memory>
#include <string>

#include "page_window/gtk_library_linux.h"
#include "page_window/window_host.h"

namespace velotrand::page_window {

struct WebKitHostOptions {
  // The WebKitGTK library, loaded when the first window is asked for.
  std::string Library = kWebKitLibrary;
};

// Page windows shown by WebKitGTK on the process's GTK thread. Nothing of GTK or
// WebKit is loaded before the first RuntimeVersion or Create. Any failure gives no
// window, with the reason in the log. The web context, and with it the profile
// folder (WindowOptions::UserDataFolder), is the first window's for all later ones.
std::shared_ptr<WindowHost> NewWebKitHost(WebKitHostOptions options = {});

}  // namespace velotrand::page_window
