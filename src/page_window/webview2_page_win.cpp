#include "page_window/webview2_page_win.h"

#include <shellscalingapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "base/log.h"
#include "base/wide_win.h"
#include "page_window/page_links.h"
#include "page_window/webview2_events_win.h"
#include "page_window/window_size.h"

namespace velotrand::page_window {

namespace {

constexpr wchar_t kWindowClass[] = L"VelotrandPageWindow";

// Posted to the page window; lParam is a work item of its dispatcher.
constexpr UINT kRunWork = WM_APP + 1;

using Work = std::function<void(void* native)>;

// Work handed to the window's thread from any thread. Each item is held on the heap
// until its message is handled; items whose message never arrives (the post failed,
// or the window went away first) are freed here, never run.
class dispatcher {
 public:
  explicit dispatcher(HWND window) : window_(window) {}

  void Post(Work work) {
    auto item = std::make_unique<Work>(std::move(work));
    std::unique_lock lock(mu_);
    if (!open_) return;
    Work* posted = item.get();
    if (!::PostMessageW(window_, kRunWork, 0, reinterpret_cast<LPARAM>(posted))) return;
    pending_.insert(item.release());
  }

  void Close() {
    std::lock_guard lock(mu_);
    if (open_) ::PostMessageW(window_, WM_CLOSE, 0, 0);
  }

  bool Open() const {
    std::lock_guard lock(mu_);
    return open_;
  }

  // On the window's thread, for kRunWork.
  void Run(LPARAM posted) {
    std::unique_ptr<Work> item;
    {
      std::lock_guard lock(mu_);
      const auto found = pending_.find(reinterpret_cast<Work*>(posted));
      if (found == pending_.end()) return;
      item.reset(*found);
      pending_.erase(found);
    }
    (*item)(window_);
  }

  // On the window's thread, when the window is destroyed: nothing is posted any more.
  void Shut() {
    std::unordered_set<Work*> dropped;
    {
      std::lock_guard lock(mu_);
      open_ = false;
      dropped.swap(pending_);
    }
    for (Work* item : dropped) delete item;
  }

 private:
  mutable std::mutex mu_;
  const HWND window_;
  bool open_ = true;
  std::unordered_set<Work*> pending_;
};

// Posted to the page window when its view failed; wParam is the ProcessFailedKind,
// lParam the number of the view.
constexpr UINT kViewFailed = WM_APP + 2;

constexpr char kEngine[] = "WebView2";

// Closes the controller, which breaks the runtime's references to the window and
// ends the browser process when no other page uses it; then every reference goes.
void releaseParts(PageParts& parts) {
  if (ICoreWebView2Controller* controller = parts.controller.get()) controller->lpVtbl->Close(controller);
  parts.webView.reset();
  parts.controller.reset();
  parts.environment.reset();
  parts.library.reset();
}

const char* describe(ProcessFailedKind kind) {
  switch (kind) {
    case ProcessFailedKind::BrowserProcessExited: return "el proceso del navegador terminó";
    case ProcessFailedKind::RenderProcessExited: return "el proceso de la página terminó";
    case ProcessFailedKind::RenderProcessUnresponsive: return "el proceso de la página no responde";
  }
  return "falló otro proceso del navegador";
}

// The native side of one page window: the frame, and the runtime's objects while it
// has them. It lives from WM_NCCREATE to WM_NCDESTROY and is used on its thread only.
class pageWindow {
 public:
  pageWindow(const WindowOptions& options, AttachPage attach)
      : focusOnActivate_(options.FocusPageOnActivate),
        openInBrowser_(options.OpenInBrowser),
        attach_(std::move(attach)) {}

  HWND hwnd = nullptr;
  std::shared_ptr<dispatcher> posts;
  PageParts parts;

  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      // The creator hands the object over in its holder; from here the window owns it.
      auto* holder =
          static_cast<std::unique_ptr<pageWindow>*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      pageWindow* page = holder->release();
      page->hwnd = hwnd;
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
    }
    auto* page = reinterpret_cast<pageWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (page == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      delete page;
      return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return page->handle(message, wParam, lParam);
  }

  // Shows `url`, whose origin becomes the window's own.
  void Navigate(const std::string& url) {
    pageURL_ = url;
    ICoreWebView2* webView = parts.webView.get();
    if (webView == nullptr) return;
    const HRESULT hr = webView->lpVtbl->Navigate(webView, base::Widen(url).c_str());
    if (FAILED(hr)) logWebView2Failure("no se pudo abrir la página", hr);
  }

  // The number of the view being made or shown; its events carry it.
  int View() const { return views_; }

  // --- The view's events, called from inside the runtime's callbacks ---

  bool Navigating(const std::string& url) { return FollowLink(kEngine, pageURL_, url, false, openInBrowser_); }

  void NewWindow(const std::string& url) { FollowLink(kEngine, pageURL_, url, true, openInBrowser_); }

  // As the page's own «Cerrar ventana» does it.
  void CloseRequested() { ::PostMessageW(hwnd, WM_CLOSE, 0, 0); }

  // A failure of view number `view`. Recovery makes a view, which runs a message
  // loop: it waits for a message of its own.
  void ProcessFailed(ProcessFailedKind kind, int view) {
    switch (kind) {
      case ProcessFailedKind::BrowserProcessExited:
      case ProcessFailedKind::RenderProcessExited:
      case ProcessFailedKind::RenderProcessUnresponsive:
        ::PostMessageW(hwnd, kViewFailed, static_cast<WPARAM>(kind), static_cast<LPARAM>(view));
        return;
    }
    base::Logf("WebView2: %v (tipo %v); la página sigue", describe(kind), static_cast<int>(kind));
  }

 private:
  void openInBrowser(const std::string& url) {
    if (openInBrowser_) openInBrowser_(url);
  }

  // A failed view is made again once, in this window; on any later failure, or when
  // it cannot be made, the page goes to the browser and the window closes. Failures
  // that a replaced view still reports are ignored.
  void recover(ProcessFailedKind kind, int view) {
    if (view != views_) return;
    ++failures_;
    if (rebuilding_) return;  // the rebuild under way sees it when it ends
    const int code = static_cast<int>(kind);
    if (failures_ > 1) {
      base::Logf("WebView2: %v (tipo %v) y la página ya se había creado de nuevo: se abre en el navegador",
                 describe(kind), code);
      giveUp();
      return;
    }
    base::Logf("WebView2: %v (tipo %v): se vuelve a crear la página en la ventana", describe(kind), code);
    if (!rebuild()) {
      base::Log("WebView2: no se pudo volver a crear la página: se abre en el navegador");
      giveUp();
    } else if (failures_ > 1) {
      base::Log("WebView2: la página nueva también falló: se abre en el navegador");
      giveUp();
    } else if (closeWhenRebuilt_) {
      ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
  }

  // New parts in place of the failed ones, showing the page again. The window cannot
  // close meanwhile: a request to close waits for the end.
  bool rebuild() {
    releaseParts(parts);
    ++views_;
    rebuilding_ = true;
    PageParts made;
    const bool attached = attach_ && attach_(hwnd, made);
    rebuilding_ = false;
    if (!attached) {
      releaseParts(made);
      return false;
    }
    parts = std::move(made);
    FitToWindow(::IsIconic(hwnd) != FALSE);
    Navigate(pageURL_);
    return true;
  }

  void giveUp() {
    if (!pageURL_.empty()) openInBrowser(pageURL_);
    ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
  }

  // The page's area follows the window's client area, and is hidden while minimised.
  void FitToWindow(bool minimised) {
    ICoreWebView2Controller* controller = parts.controller.get();
    if (controller == nullptr) return;
    controller->lpVtbl->put_IsVisible(controller, minimised ? FALSE : TRUE);
    if (minimised) return;
    RECT client{};
    ::GetClientRect(hwnd, &client);
    controller->lpVtbl->put_Bounds(controller, client);
  }

  // The window moved to a monitor of another scale: it takes the rectangle the system
  // suggests for it there.
  void followDpi(const RECT& suggested) {
    ::SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    FitToWindow(::IsIconic(hwnd) != FALSE);
  }

  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
    ICoreWebView2Controller* controller = parts.controller.get();
    switch (message) {
      case kRunWork:
        if (posts) posts->Run(lParam);
        return 0;
      case kViewFailed: recover(static_cast<ProcessFailedKind>(wParam), static_cast<int>(lParam)); return 0;
      case WM_SIZE: FitToWindow(wParam == SIZE_MINIMIZED); return 0;
      case WM_DPICHANGED: followDpi(*reinterpret_cast<const RECT*>(lParam)); return 0;
      case WM_MOVE:
        if (controller != nullptr) controller->lpVtbl->NotifyParentWindowPositionChanged(controller);
        return 0;
      case WM_ACTIVATE: {
        // The default gives the frame the keyboard focus; from there it goes into the page.
        const LRESULT result = ::DefWindowProcW(hwnd, message, wParam, lParam);
        if (LOWORD(wParam) != WA_INACTIVE && focusOnActivate_ && controller != nullptr) {
          controller->lpVtbl->MoveFocus(controller, MoveFocusReason::Programmatic);
        }
        return result;
      }
      case WM_CLOSE:
        if (rebuilding_) {
          closeWhenRebuilt_ = true;
          return 0;
        }
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
      case WM_DESTROY:
        if (posts) posts->Shut();
        releaseParts(parts);
        // Wakes the thread's message loop, which ends when it sees the window gone.
        ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
        return 0;
      default: return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
  }

  const bool focusOnActivate_;
  const std::function<void(const std::string&)> openInBrowser_;
  const AttachPage attach_;
  std::string pageURL_;
  int views_ = 1;
  int failures_ = 0;
  bool rebuilding_ = false;
  bool closeWhenRebuilt_ = false;
};

bool registerWindowClass() {
  static const ATOM registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = pageWindow::Procedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&wc);
  }();
  return registered != 0;
}

// The primary monitor's work area (the screen less the taskbar) and dots per inch.
std::pair<ScreenRect, int> primaryMonitor() {
  const HMONITOR monitor = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  ScreenRect area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (::GetMonitorInfoW(monitor, &info)) {
    area = {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  }
  UINT dpiX = kBaseDpi;
  UINT dpiY = kBaseDpi;
  if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) dpiX = kBaseDpi;
  return {area, static_cast<int>(dpiX)};
}

// The frame of a page window, hidden: it is shown once the page is ready. Null, with
// the system's error, when it cannot be made.
HWND frameFor(const WindowOptions& options, AttachPage attach) {
  if (!registerWindowClass()) return nullptr;
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  int width = CW_USEDEFAULT;
  int height = CW_USEDEFAULT;
  if (options.Width > 0 && options.Height > 0) {
    const auto [area, dpi] = primaryMonitor();
    const ScreenRect placed = CenteredWindowRect(options.Width, options.Height, dpi, area);
    width = placed.Width();
    height = placed.Height();
    if (options.Centered) {
      x = placed.Left;
      y = placed.Top;
    }
  }
  auto page = std::make_unique<pageWindow>(options, std::move(attach));
  const HWND hwnd =
      ::CreateWindowExW(0, kWindowClass, base::Widen(options.Title).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, x,
                        y, width, height, nullptr, nullptr, ::GetModuleHandleW(nullptr), &page);
  if (hwnd == nullptr) return nullptr;
  if (options.IconResource != 0) {
    const HINSTANCE program = ::GetModuleHandleW(nullptr);
    for (const auto& [which, across, down] :
         {std::tuple{ICON_BIG, SM_CXICON, SM_CYICON}, std::tuple{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}}) {
      const HANDLE icon = ::LoadImageW(program, MAKEINTRESOURCEW(options.IconResource), IMAGE_ICON,
                                       ::GetSystemMetrics(across), ::GetSystemMetrics(down), LR_SHARED);
      if (icon != nullptr) ::SendMessageW(hwnd, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
  }
  return hwnd;
}

pageWindow* pageOf(HWND hwnd) { return reinterpret_cast<pageWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

class webView2Window : public Window {
 public:
  webView2Window(HWND hwnd, std::shared_ptr<dispatcher> posts) : hwnd_(hwnd), posts_(std::move(posts)) {}

  ~webView2Window() override {
    if (!posts_->Open()) return;
    // Released before its loop ran: the window goes now when this is its own thread,
    // else it is asked to close.
    if (::GetWindowThreadProcessId(hwnd_, nullptr) == ::GetCurrentThreadId()) {
      ::DestroyWindow(hwnd_);
    } else {
      posts_->Close();
    }
  }

  void Navigate(const std::string& url) override {
    if (posts_->Open()) pageOf(hwnd_)->Navigate(url);
  }

  void Run() override {
    MSG msg;
    while (posts_->Open()) {
      const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
      if (got <= 0) {
        // The thread is asked to end (or its queue failed): the window goes, and a
        // quit request is passed on to whoever runs the thread's loop next.
        ::DestroyWindow(hwnd_);
        if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }

  void Dispatch(Work work) override { posts_->Post(std::move(work)); }

  void Destroy() override { posts_->Close(); }

 private:
  const HWND hwnd_;
  const std::shared_ptr<dispatcher> posts_;
};

}  // namespace

void logWebView2Failure(std::string_view what, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  base::Logf("WebView2: %v (%v)", what, std::string(code));
}

HWND CreatePageFrame(const WindowOptions& options, AttachPage attach) { return frameFor(options, std::move(attach)); }

PageParts& PartsOf(HWND page) { return pageOf(page)->parts; }

HRESULT WatchPage(HWND hwnd, ICoreWebView2* webView) {
  // The events find the window through its handle: they do nothing once it is gone.
  const auto page = [hwnd] { return ::IsWindow(hwnd) ? pageOf(hwnd) : nullptr; };
  PageEvents events;
  events.Navigating = [page](const std::string& url) {
    pageWindow* shown = page();
    return shown != nullptr && shown->Navigating(url);
  };
  events.NewWindow = [page](const std::string& url) {
    if (pageWindow* shown = page()) shown->NewWindow(url);
  };
  events.CloseRequested = [page] {
    if (pageWindow* shown = page()) shown->CloseRequested();
  };
  events.ProcessFailed = [page, view = pageOf(hwnd)->View()](ProcessFailedKind kind) {
    if (pageWindow* shown = page()) shown->ProcessFailed(kind, view);
  };
  return WatchPageEvents(webView, std::move(events));
}

std::unique_ptr<Window> OpenPage(HWND hwnd) {
  pageWindow& page = *pageOf(hwnd);
  page.posts = std::make_shared<dispatcher>(hwnd);
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  ::UpdateWindow(hwnd);
  ::SetForegroundWindow(hwnd);
  return std::make_unique<webView2Window>(hwnd, page.posts);
}

}  // namespace velotrand::page_window
