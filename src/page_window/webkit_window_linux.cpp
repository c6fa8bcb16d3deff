/*
 * Builds a GTK window around a WebKit view and lets other threads drive it. OpenWebKitWindow
 * creates the widgets and connects the signal handlers; the webkitWindow it returns turns
 * Navigate, Dispatch and Destroy into items posted to the GTK thread, while Run blocks its caller
 * until the window is gone. Handlers, posted items and the Window object share one pageState
 * through shared pointers, so it outlives whichever of them ends first. The destroy signal clears
 * the widget pointers and wakes Run, and work arriving later finds null and does nothing.
 */
#include "page_window/webkit_window_linux.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "base/log.h"
#include "page_window/page_links.h"
#include "page_window/window_size.h"

namespace velotrand::page_window {

namespace {

constexpr char kViewKey[] = "velotrand-web-view";

// What one window's signal handlers share with the Window object. The widgets and
// the page's address belong to the GTK thread; `open` is read from any thread.
struct pageState {
  pageState(GtkThread& thread, const WebKitLibrary& webkit, std::function<void(const std::string&)> openInBrowser,
            bool contextMenu)
      : thread(thread), webkit(webkit), openInBrowser(std::move(openInBrowser)), contextMenu(contextMenu) {}

  GtkThread& thread;
  const WebKitLibrary& webkit;
  const std::function<void(const std::string& url)> openInBrowser;
  const bool contextMenu;

  // GTK thread only.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The address last given to Navigate, not the one reached by following links. Links are compared
  // with its origin, and it is what gets loaded again after a crash.
  std::string pageURL;
  // Counted over the whole life of the window: neither a successful reload nor Navigate sets it
  // back to 0.
  int crashes = 0;

  // Guards `open` only; `closed` is signalled once `open` has become false, and it never becomes
  // true again.
  std::mutex mu;
  std::condition_variable closed;
  bool open = true;

  const GtkLibrary& gtk() const { return thread.Gtk(); }

  void browse(const std::string& url) const {
    if (openInBrowser) openInBrowser(url);
  }
  // Destroying the widget emits "destroy", whose handler sets `window` to null, so a second close
  // does nothing.
  void close() const {
    if (window != nullptr) gtk().gtk_widget_destroy(window);
  }
};

using sharedState = std::shared_ptr<pageState>;

pageState& stateOf(void* data) { return **static_cast<sharedState*>(data); }

// Frees the copy that `connect` allocated for one connection; the state itself goes with the last
// shared pointer.
void releaseState(void* data, void*) { delete static_cast<sharedState*>(data); }

// Where the page goes or what it opens: its own origin stays in the window, other
// web addresses go to the browser, anything else is refused. Other decisions
// (responses) are left to WebKit.
int onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, int type, void* data) {
  // Returning 0 leaves the decision to WebKit. The navigation getter below applies only to these
  // two types, so the check must come first.
  if (type != kWebKitPolicyNavigationAction && type != kWebKitPolicyNewWindowAction) return 0;
  const pageState& state = stateOf(data);
  const WebKitLibrary& webkit = state.webkit;
  WebKitNavigationAction* action = webkit.webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit.webkit_uri_request_get_uri(webkit.webkit_navigation_action_get_request(action));
  // A missing address becomes an empty string, which has no origin and is therefore refused.
  const std::string url = uri != nullptr ? uri : "";
  if (FollowLink("WebKitGTK", state.pageURL, url, type == kWebKitPolicyNewWindowAction, state.openInBrowser)) {
    webkit.webkit_policy_decision_use(decision);
  } else {
    webkit.webkit_policy_decision_ignore(decision);
  }
  return 1;
}

// window.close() in the page: as «Cerrar ventana», after WebKit's signal.
void onClose(WebKitWebView*, void* data) {
  // The posted item holds its own shared pointer, because closing the window also drops the
  // connection that `data` belongs to.
  const sharedState& shared = *static_cast<sharedState*>(data);
  shared->thread.Post([state = shared] { state->close(); });
}

// No context menu unless asked for: handled here, WebKit shows none.
int onContextMenu(WebKitWebView*, void*, void*, void*, void* data) { return stateOf(data).contextMenu ? 0 : 1; }

// The page's web process ended: the page is loaded again once; after a second end
// it goes to the browser and the window closes. Both happen after WebKit's signal,
// never inside it.
void onWebProcessTerminated(WebKitWebView*, int reason, void* data) {
  const sharedState& shared = *static_cast<sharedState*>(data);
  // The first end gives 1 and reloads; the second gives 2 and falls through to the browser.
  if (++shared->crashes == 1) {
    base::Logf("WebKitGTK: el proceso de la página terminó (motivo %v): se vuelve a cargar la página en la ventana",
               reason);
    shared->thread.Post([state = shared] {
      // The window may have been closed between posting and running, hence the check.
      if (state->view != nullptr) state->webkit.webkit_web_view_load_uri(state->view, state->pageURL.c_str());
    });
    return;
  }
  base::Logf("WebKitGTK: el proceso de la página volvió a terminar (motivo %v): se abre en el navegador", reason);
  shared->thread.Post([state = shared] {
    state->browse(state->pageURL);
    state->close();
  });
}

// Reached however the window closes: by the user, by close() in the page or by Destroy.
void onDestroy(GtkWidget*, void* data) {
  pageState& state = stateOf(data);
  state.window = nullptr;
  state.view = nullptr;
  {
    // `open` changes under the lock so that Run cannot miss the wake-up between testing its
    // condition and going to sleep.
    std::lock_guard lock(state.mu);
    state.open = false;
  }
  state.closed.notify_all();
}

template <class Handler>
void connect(pageState& state, void* instance, const char* signal, Handler handler, const sharedState& shared) {
  // Each connection owns a separate heap copy of the shared pointer. ConnectSignal casts the
  // handler to a plain callback, so the compiler does not check its parameters against the signal:
  // they must match exactly.
  ConnectSignal(state.gtk(), instance, signal, handler, new sharedState(shared), releaseState);
}

// Size and place in the primary monitor's work area, in GTK's device-independent pixels.
void place(const GtkLibrary& gtk, GtkWindow* window, const WindowOptions& options) {
  GdkDisplay* display = gtk.gdk_display_get_default();
  GdkMonitor* monitor = gtk.gdk_display_get_primary_monitor(display);
  // GDK may report no primary monitor; the first one then stands in, and without that either, the
  // requested size is used as it is.
  if (monitor == nullptr) monitor = gtk.gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) {
    gtk.gtk_window_set_default_size(window, options.Width, options.Height);
    if (options.Centered) gtk.gtk_window_set_position(window, kGtkWinPosCenter);
    return;
  }
  GdkRectangle area{};
  gtk.gdk_monitor_get_workarea(monitor, &area);
  // GDK gives a corner and a size, ScreenRect takes edges: an area at 0,27 of 1920 by 1053 becomes
  // left 0, top 27, right 1920, bottom 1080.
  const ScreenRect rect = CenteredWindowRect(options.Width, options.Height, kBaseDpi,
                                             ScreenRect{area.x, area.y, area.x + area.width, area.y + area.height});
  gtk.gtk_window_set_default_size(window, rect.Width(), rect.Height());
  if (options.Centered) gtk.gtk_window_move(window, rect.Left, rect.Top);
}

class webkitWindow : public Window {
 public:
  explicit webkitWindow(sharedState state) : state_(std::move(state)) {}

  void Navigate(const std::string& url) override {
    // pageURL is set before loading because the load itself raises "decide-policy", which compares
    // the address with pageURL. With the old value, a new origin would be sent to the browser.
    state_->thread.Post([state = state_, url] {
      state->pageURL = url;
      if (state->view != nullptr) state->webkit.webkit_web_view_load_uri(state->view, url.c_str());
    });
  }

  void Run() override {
    // Blocks until onDestroy has run, so it must not be called on the GTK thread, whose loop has
    // to deliver that signal. It returns at once if the window has already closed.
    std::unique_lock lock(state_->mu);
    state_->closed.wait(lock, [this] { return !state_->open; });
  }

  void Dispatch(std::function<void(void* native)> work) override {
    // Work for a window that has closed by then is dropped without notice to the caller.
    state_->thread.Post([state = state_, work = std::move(work)] {
      if (state->window != nullptr) work(state->window);
    });
  }

  void Destroy() override {
    state_->thread.Post([state = state_] { state->close(); });
  }

 private:
  sharedState state_;
};

}  // namespace

std::unique_ptr<Window> OpenWebKitWindow(GtkThread& thread, const WebKitLibrary& webkit, WebKitWebContext* context,
                                         const WindowOptions& options) {
  const GtkLibrary& gtk = thread.Gtk();
  auto state = std::make_shared<pageState>(thread, webkit, options.OpenInBrowser, options.ContextMenu);
  GtkWidget* window = gtk.gtk_window_new(kGtkWindowToplevel);
  GtkWidget* view = webkit.webkit_web_view_new_with_context(context);
  // Either widget may exist without the other, so each is destroyed separately; no handler is
  // connected yet.
  if (window == nullptr || view == nullptr) {
    base::Log("WebKitGTK: no se pudo crear la ventana");
    if (view != nullptr) gtk.gtk_widget_destroy(view);
    if (window != nullptr) gtk.gtk_widget_destroy(window);
    return nullptr;
  }
  state->window = window;
  state->view = reinterpret_cast<WebKitWebView*>(view);
  auto* asWindow = reinterpret_cast<GtkWindow*>(window);
  gtk.gtk_window_set_title(asWindow, options.Title.c_str());
  gtk.gtk_window_set_icon_name(asWindow, "velotrand");
  place(gtk, asWindow, options);
  webkit.webkit_settings_set_enable_developer_extras(webkit.webkit_web_view_get_settings(state->view),
                                                     options.DevTools ? 1 : 0);
  connect(*state, view, "decide-policy", onDecidePolicy, state);
  connect(*state, view, "close", onClose, state);
  connect(*state, view, "context-menu", onContextMenu, state);
  connect(*state, view, "web-process-terminated", onWebProcessTerminated, state);
  connect(*state, window, "destroy", onDestroy, state);
  gtk.gtk_container_add(reinterpret_cast<GtkContainer*>(window), view);
  // Lets WebViewOf find the view from the bare window pointer that Dispatch hands out.
  gtk.g_object_set_data(window, kViewKey, view);
  gtk.gtk_widget_show_all(window);
  if (options.FocusPageOnActivate) gtk.gtk_widget_grab_focus(view);
  return std::make_unique<webkitWindow>(std::move(state));
}

WebKitWebView* WebViewOf(void* native) {
  // LoadGtk loads once, so here it only fetches the function table.
  auto gtk = LoadGtk();
  if (!gtk) return nullptr;
  return static_cast<WebKitWebView*>((*gtk)->g_object_get_data(native, kViewKey));
}

void RaisePageWindow(void* native) {
  auto gtk = LoadGtk();
  if (!gtk) return;
  auto* window = static_cast<GtkWindow*>(native);
  (*gtk)->gtk_window_deiconify(window);
  (*gtk)->gtk_window_present(window);
}

}  // namespace velotrand::page_window
