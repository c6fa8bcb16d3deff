#pragma once

#include <memory>

#include "page_window/gtk_library_linux.h"
#include "page_window/gtk_thread_linux.h"
#include "page_window/window_host.h"

namespace velotrand::page_window {

// A page window of WebKitGTK on the GTK thread, made as `options` say, with its
// web view in `context`. Called on the GTK thread; none (logged) when it cannot be made.
std::unique_ptr<Window> OpenWebKitWindow(GtkThread& thread, const WebKitLibrary& webkit, WebKitWebContext* context,
                                         const WindowOptions& options);

// The web view shown by a page window; `native` is the window as Dispatch gives it.
// On the GTK thread.
WebKitWebView* WebViewOf(void* native);

// Restores the page window `native` when iconified, shows it and brings it to the
// front. On the GTK thread.
void RaisePageWindow(void* native);

}  // namespace velotrand::page_window
