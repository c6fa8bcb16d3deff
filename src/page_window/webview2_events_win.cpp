/*
 * Connects four events of a WebView2 view to the callbacks in a PageEvents. WatchPageEvents moves
 * the callbacks into one shared, read-only copy, then registers a handler for each event in turn
 * and stops at the first registration that fails. When the runtime invokes a handler, its lambda
 * reads what it needs from the event's arguments, calls the matching callback and, for navigations
 * and new windows, writes the answer back into those arguments.
 */
#include "page_window/webview2_events_win.h"

#include <objbase.h>

#include <memory>
#include <utility>

#include "base/wide_win.h"
#include "page_window/webview2_handler_win.h"

namespace velotrand::page_window {

namespace {

using navigationStartingHandler =
    Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2NavigationStartingEventHandlerVtbl,
            kIidNavigationStartingHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using newWindowRequestedHandler =
    Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2NewWindowRequestedEventHandlerVtbl,
            kIidNewWindowRequestedHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using windowCloseRequestedHandler =
    Handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2WindowCloseRequestedEventHandlerVtbl,
            kIidWindowCloseRequestedHandler, ICoreWebView2*, IUnknown*>;
using processFailedHandler = Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventHandlerVtbl,
                                     kIidProcessFailedHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

// The address an event's arguments carry, in UTF-8; empty when they give none.
template <class Args>
std::string uriOf(Args* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->lpVtbl->get_Uri(args, &uri)) || uri == nullptr) return {};
  // The string is the caller's to free with CoTaskMemFree; the holder does so after Narrow has
  // made its copy, and also if Narrow throws.
  const std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> held(uri, &::CoTaskMemFree);
  return base::Narrow(uri);
}

// Registers a new handler of type H calling `call` through `add`, and lets go of the
// reference made here: the view keeps its own.
template <class H, class Add>
HRESULT watch(ICoreWebView2* webView, Add add, typename H::Call call) {
  auto handler = H::Make(std::move(call));
  EventToken token{};
  // The count starts at 1: if `add` takes a reference it is 2, and back to 1 on return; if `add`
  // fails and takes none, it drops to 0 and the handler is deleted. The token is not kept, so a
  // handler cannot be removed singly later.
  return add(webView, handler.get(), &token);
}

}  // namespace

HRESULT WatchPageEvents(ICoreWebView2* webView, PageEvents events) {
  // Each lambda holds a share, so the callbacks outlive this call and go with the last handler.
  const auto shared = std::make_shared<const PageEvents>(std::move(events));
  const ICoreWebView2Vtbl& view = *webView->lpVtbl;

  HRESULT hr = watch<navigationStartingHandler>(
      webView, view.add_NavigationStarting, [shared](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        // Without its address the navigation cannot be judged: it does not go ahead.
        const std::string url = uriOf(args);
        const bool allowed = !url.empty() && shared->Navigating(url);
        if (!allowed) args->lpVtbl->put_Cancel(args, TRUE);
      });
  // Handlers registered before a failure stay on the view.
  if (FAILED(hr)) return hr;

  hr = watch<newWindowRequestedHandler>(webView, view.add_NewWindowRequested,
                                        [shared](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                          // Set before anything else, so the runtime opens no
                                          // window of its own even when the address is missing or
                                          // NewWindow throws.
                                          args->lpVtbl->put_Handled(args, TRUE);
                                          if (const std::string url = uriOf(args); !url.empty()) shared->NewWindow(url);
                                        });
  if (FAILED(hr)) return hr;

  hr = watch<windowCloseRequestedHandler>(webView, view.add_WindowCloseRequested,
                                          [shared](ICoreWebView2*, IUnknown*) { shared->CloseRequested(); });
  if (FAILED(hr)) return hr;

  return watch<processFailedHandler>(webView, view.add_ProcessFailed,
                                     [shared](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                       ProcessFailedKind kind{};
                                       // Without a readable kind, ProcessFailed is not called.
                                       if (SUCCEEDED(args->lpVtbl->get_ProcessFailedKind(args, &kind)))
                                         shared->ProcessFailed(kind);
                                     });
}

}  // namespace velotrand::page_window
