#include "gui/webview2_page_win.h"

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

namespace velotrand::gui {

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

// The native side of one page window: the frame, and the runtime's objects while it
// has them. It lives from WM_NCCREATE to WM_NCDESTROY and is used on its thread only.
class pageWindow {
 public:
  explicit pageWindow(bool focusOnActivate) : focusOnActivate_(focusOnActivate) {}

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

 private:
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

  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
    ICoreWebView2Controller* controller = parts.controller.get();
    switch (message) {
      case kRunWork:
        if (posts) posts->Run(lParam);
        return 0;
      case WM_SIZE: FitToWindow(wParam == SIZE_MINIMIZED); return 0;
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
      case WM_DESTROY:
        if (posts) posts->Shut();
        // Close first: it breaks the runtime's references to us and ends the browser
        // process when no other page uses it; then every reference goes.
        if (controller != nullptr) controller->lpVtbl->Close(controller);
        parts.webView.reset();
        parts.controller.reset();
        parts.environment.reset();
        // Wakes the thread's message loop, which ends when it sees the window gone.
        ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
        return 0;
      default: return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
  }

  const bool focusOnActivate_;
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

// The frame of a page window, hidden: it is shown once the page is ready. Null, with
// the system's error, when it cannot be made.
HWND frameFor(const WindowOptions& options) {
  if (!registerWindowClass()) return nullptr;
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  const int width = options.Width > 0 ? options.Width : CW_USEDEFAULT;
  const int height = options.Height > 0 ? options.Height : CW_USEDEFAULT;
  if (options.Centered && options.Width > 0 && options.Height > 0) {
    // Centred in the primary screen's work area (the screen less the taskbar), and
    // never with its title bar above or left of it.
    RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    x = area.left + std::max(0, static_cast<int>(area.right - area.left - width) / 2);
    y = area.top + std::max(0, static_cast<int>(area.bottom - area.top - height) / 2);
  }
  auto page = std::make_unique<pageWindow>(options.FocusPageOnActivate);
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
    if (!posts_->Open()) return;
    ICoreWebView2* webView = pageOf(hwnd_)->parts.webView.get();
    if (webView == nullptr) return;
    const HRESULT hr = webView->lpVtbl->Navigate(webView, base::Widen(url).c_str());
    if (FAILED(hr)) logWebView2Failure("no se pudo abrir la página", hr);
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

HWND CreatePageFrame(const WindowOptions& options) { return frameFor(options); }

PageParts& PartsOf(HWND page) { return pageOf(page)->parts; }

std::unique_ptr<Window> OpenPage(HWND hwnd) {
  pageWindow& page = *pageOf(hwnd);
  page.posts = std::make_shared<dispatcher>(hwnd);
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  ::UpdateWindow(hwnd);
  ::SetForegroundWindow(hwnd);
  return std::make_unique<webView2Window>(hwnd, page.posts);
}

}  // namespace velotrand::gui
