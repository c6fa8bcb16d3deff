#include "gui/webview2_host_win.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "base/file_io.h"
#include "base/log.h"
#include "base/system_error.h"
#include "base/wide_win.h"
#include "gui/webview2_com_win.h"
#include "gui/webview2_runtime_win.h"

namespace velotrand::gui {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr wchar_t kWindowClass[] = L"VelotrandPageWindow";

// Posted to the page window; lParam is a work item of its dispatcher.
constexpr UINT kRunWork = WM_APP + 1;

using Work = std::function<void(void* native)>;

std::string hresultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

void logFailure(std::string_view what, HRESULT hr) { base::Logf("WebView2: %v (%v)", what, hresultText(hr)); }

bool sameIid(REFIID a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

template <class Interface>
void releaseAndClear(Interface*& object) {
  if (object != nullptr) {
    object->lpVtbl->Release(object);
    object = nullptr;
  }
}

template <class Function>
Function exportOf(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// EmbeddedBrowserWebView.dll as loaded for one window. The reference is given back
// only when the library says that nothing of it is in use any more (DllCanUnloadNow
// answers S_OK): it may still hold objects or callbacks of a creation that was given
// up. Otherwise it stays loaded; loading it again later just counts up.
class runtimeLibrary {
 public:
  explicit runtimeLibrary(HMODULE module) : module_(module) {}
  runtimeLibrary(const runtimeLibrary&) = delete;
  runtimeLibrary& operator=(const runtimeLibrary&) = delete;
  ~runtimeLibrary() {
    const auto canUnloadNow = exportOf<CanUnloadNowFunction>(module_, kCanUnloadExport);
    if (canUnloadNow != nullptr && canUnloadNow() == S_OK) ::FreeLibrary(module_);
  }
  HMODULE module() const { return module_; }

 private:
  HMODULE module_;
};

// What the two completion handlers hand to the creating thread. The handlers share
// it, and the runtime may keep them (and call them) after creation has given up:
// results that arrive then are closed and let go at once.
struct creationState {
  std::mutex mu;
  bool abandoned = false;
  bool environmentDone = false;
  HRESULT environmentResult = E_PENDING;
  ICoreWebView2Environment* environment = nullptr;  // our reference
  bool controllerDone = false;
  HRESULT controllerResult = E_PENDING;
  ICoreWebView2Controller* controller = nullptr;  // our reference

  bool environmentArrived() {
    std::lock_guard lock(mu);
    return environmentDone;
  }
  bool controllerArrived() {
    std::lock_guard lock(mu);
    return controllerDone;
  }

  void environmentCompleted(HRESULT hr, ICoreWebView2Environment* made) {
    std::lock_guard lock(mu);
    if (environmentDone) return;
    environmentDone = true;
    environmentResult = SUCCEEDED(hr) && made == nullptr ? E_POINTER : hr;
    if (abandoned || FAILED(environmentResult)) return;  // borrowed: nothing to let go
    made->lpVtbl->AddRef(made);
    environment = made;
  }

  void controllerCompleted(HRESULT hr, ICoreWebView2Controller* made) {
    std::unique_lock lock(mu);
    if (controllerDone) return;
    controllerDone = true;
    controllerResult = SUCCEEDED(hr) && made == nullptr ? E_POINTER : hr;
    if (FAILED(controllerResult)) return;
    if (abandoned) {
      lock.unlock();
      made->lpVtbl->Close(made);  // too late: nobody shows it
      return;
    }
    made->lpVtbl->AddRef(made);
    controller = made;
  }

  // Gives up: what arrived is closed and released, what arrives later is dropped.
  void abandon() {
    ICoreWebView2Environment* madeEnvironment = nullptr;
    ICoreWebView2Controller* madeController = nullptr;
    {
      std::lock_guard lock(mu);
      abandoned = true;
      std::swap(madeEnvironment, environment);
      std::swap(madeController, controller);
    }
    if (madeController != nullptr) madeController->lpVtbl->Close(madeController);
    releaseAndClear(madeController);
    releaseAndClear(madeEnvironment);
  }
};

// A completion handler as the runtime sees it: a COM object with a thread-safe count
// whose QueryInterface answers IUnknown and the handler's own interface (the runtime
// asks for the latter).
template <class Interface, class Table, class Result, const GUID& Iid,
          void (creationState::*Completed)(HRESULT, Result*)>
class completionHandler : public Interface {
 public:
  // A new handler holding one reference, which the caller releases.
  static Interface* Make(std::shared_ptr<creationState> state) { return new completionHandler(std::move(state)); }

 private:
  explicit completionHandler(std::shared_ptr<creationState> state) : state_(std::move(state)) { this->lpVtbl = &table; }

  static completionHandler* self(Interface* handler) { return static_cast<completionHandler*>(handler); }

  static HRESULT STDMETHODCALLTYPE queryInterface(Interface* handler, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (sameIid(iid, kIidUnknown) || sameIid(iid, Iid)) {
      *out = handler;
      addRef(handler);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE addRef(Interface* handler) { return ++self(handler)->references_; }
  static ULONG STDMETHODCALLTYPE release(Interface* handler) {
    const ULONG left = --self(handler)->references_;
    if (left == 0) delete self(handler);
    return left;
  }
  static HRESULT STDMETHODCALLTYPE invoke(Interface* handler, HRESULT hr, Result* result) {
    ((*self(handler)->state_).*Completed)(hr, result);
    return S_OK;
  }

  static constexpr Table table = {queryInterface, addRef, release, invoke};

  std::atomic<ULONG> references_{1};
  const std::shared_ptr<creationState> state_;
};

using environmentHandler =
    completionHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl, ICoreWebView2Environment,
                      kIidEnvironmentCompletedHandler, &creationState::environmentCompleted>;
using controllerHandler =
    completionHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                      ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl, ICoreWebView2Controller,
                      kIidControllerCompletedHandler, &creationState::controllerCompleted>;

// Handles this thread's messages (the runtime's callbacks come through them) until
// `done` holds; false when `deadline` passes first or the thread is asked to quit.
bool pumpUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  for (;;) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns the thread
        return false;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
      if (done()) return true;
    }
    if (done()) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return false;
    ::MsgWaitForMultipleObjectsEx(0, nullptr,
                                  static_cast<DWORD>(std::min<std::chrono::milliseconds>(left, 100ms).count()),
                                  QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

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
  std::shared_ptr<runtimeLibrary> library;  // let go after the objects below
  ICoreWebView2Environment* environment = nullptr;
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2* webView = nullptr;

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
    if (controller == nullptr) return;
    controller->lpVtbl->put_IsVisible(controller, minimised ? FALSE : TRUE);
    if (minimised) return;
    RECT client{};
    ::GetClientRect(hwnd, &client);
    controller->lpVtbl->put_Bounds(controller, client);
  }

  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case kRunWork:
        if (posts) posts->Run(lParam);
        return 0;
      case WM_SIZE:
        FitToWindow(wParam == SIZE_MINIMIZED);
        return 0;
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
        releaseAndClear(webView);
        releaseAndClear(controller);
        releaseAndClear(environment);
        // Wakes the thread's message loop, which ends when it sees the window gone.
        ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
        return 0;
      default:
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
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
HWND createFrame(const WindowOptions& options) {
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

// COM on this thread as a single-threaded apartment, kept for the thread's life: the
// runtime may still hold objects of a creation that was given up.
HRESULT enterApartment() {
  thread_local HRESULT entered = [] {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return hr == S_FALSE ? S_OK : hr;  // S_FALSE: it already was one
  }();
  return entered;
}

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
    ICoreWebView2* webView = pageOf(hwnd_)->webView;
    if (webView == nullptr) return;
    const HRESULT hr = webView->lpVtbl->Navigate(webView, base::Widen(url).c_str());
    if (FAILED(hr)) logFailure("no se pudo abrir la página", hr);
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

class webView2Host : public WindowHost {
 public:
  explicit webView2Host(WebView2HostOptions options) : options_(options) {}

  std::expected<std::string, base::Error> RuntimeVersion() override {
    auto runtime = FindWebView2Runtime();
    if (!runtime) return std::unexpected(runtime.error());
    return runtime->Version;
  }

  std::unique_ptr<Window> Create(const WindowOptions& options) override {
    auto runtime = FindWebView2Runtime();
    if (!runtime) {
      base::Logf("WebView2: %v", runtime.error());
      return nullptr;
    }
    if (const HRESULT hr = enterApartment(); FAILED(hr)) {
      logFailure("este hilo no puede ser un apartamento COM de un solo hilo", hr);
      return nullptr;
    }
    const HWND hwnd = createFrame(options);
    if (hwnd == nullptr) {
      base::Logf("WebView2: no se pudo crear la ventana: %v",
                 base::SystemError("CreateWindowEx", base::LastSystemErrorCode()));
      return nullptr;
    }
    pageWindow& page = *pageOf(hwnd);
    if (!attachPage(page, *runtime, options)) {
      ::DestroyWindow(hwnd);  // releases whatever the page got
      return nullptr;
    }
    page.posts = std::make_shared<dispatcher>(hwnd);
    ::ShowWindow(hwnd, SW_SHOWNORMAL);
    ::UpdateWindow(hwnd);
    ::SetForegroundWindow(hwnd);
    return std::make_unique<webView2Window>(hwnd, page.posts);
  }

 private:
  // Loads the runtime and gives the page its environment, controller and view, set
  // up as `options` says. False (logged) when any step fails.
  bool attachPage(pageWindow& page, const WebView2Runtime& runtime, const WindowOptions& options) {
    const HMODULE module = ::LoadLibraryW(runtime.Library.c_str());
    if (module == nullptr) {
      base::Logf("WebView2: no se pudo cargar %v: %v", base::Narrow(runtime.Library.wstring()),
                 base::SystemError("LoadLibrary", base::LastSystemErrorCode()));
      return false;
    }
    page.library = std::make_shared<runtimeLibrary>(module);
    const auto createEnvironment = exportOf<CreateEnvironmentFunction>(module, kCreateEnvironmentExport);
    if (createEnvironment == nullptr) {
      base::Logf("WebView2: %v no exporta %v", base::Narrow(runtime.Library.wstring()), kCreateEnvironmentExport);
      return false;
    }

    std::wstring userData;
    if (!options.UserDataFolder.empty()) {
      std::error_code ec;
      const std::filesystem::path folder = base::PathFromUtf8(options.UserDataFolder);
      const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
      userData = (ec ? folder : absolute).wstring();
    }

    auto state = std::make_shared<creationState>();
    const Clock::time_point deadline = Clock::now() + options_.CreationLimit;
    const auto giveUp = [&](std::string_view what, HRESULT hr) {
      logFailure(what, hr);
      state->abandon();
      return false;
    };

    auto* environmentDone = environmentHandler::Make(state);
    HRESULT hr = createEnvironment(true, 0, userData.empty() ? nullptr : userData.c_str(), nullptr, environmentDone);
    environmentDone->lpVtbl->Release(environmentDone);
    if (FAILED(hr)) return giveUp("no se pudo crear el entorno", hr);
    if (!pumpUntil([&] { return state->environmentArrived(); }, deadline)) {
      return giveUp("el entorno no llegó a tiempo", HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    }
    if (FAILED(state->environmentResult)) return giveUp("no se pudo crear el entorno", state->environmentResult);

    auto* controllerDone = controllerHandler::Make(state);
    hr = state->environment->lpVtbl->CreateCoreWebView2Controller(state->environment, page.hwnd, controllerDone);
    controllerDone->lpVtbl->Release(controllerDone);
    if (FAILED(hr)) return giveUp("no se pudo crear el controlador", hr);
    if (!pumpUntil([&] { return state->controllerArrived(); }, deadline)) {
      return giveUp("el controlador no llegó a tiempo", HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    }
    if (FAILED(state->controllerResult)) return giveUp("no se pudo crear el controlador", state->controllerResult);

    {
      // From here the page holds them, and lets them go when the window is destroyed.
      std::lock_guard lock(state->mu);
      page.environment = std::exchange(state->environment, nullptr);
      page.controller = std::exchange(state->controller, nullptr);
    }
    ICoreWebView2Controller* controller = page.controller;
    hr = controller->lpVtbl->get_CoreWebView2(controller, &page.webView);
    if (FAILED(hr) || page.webView == nullptr) {
      logFailure("get_CoreWebView2", FAILED(hr) ? hr : E_POINTER);
      return false;
    }
    ICoreWebView2Settings* settings = nullptr;
    hr = page.webView->lpVtbl->get_Settings(page.webView, &settings);
    if (FAILED(hr) || settings == nullptr) {
      logFailure("get_Settings", FAILED(hr) ? hr : E_POINTER);
      return false;
    }
    // Settings apply from the next navigation: they are set before the first one.
    hr = settings->lpVtbl->put_AreDevToolsEnabled(settings, options.DevTools ? TRUE : FALSE);
    if (SUCCEEDED(hr)) {
      hr = settings->lpVtbl->put_AreDefaultContextMenusEnabled(settings, options.ContextMenu ? TRUE : FALSE);
    }
    releaseAndClear(settings);
    if (FAILED(hr)) {
      logFailure("no se pudieron ajustar las herramientas y el menú contextual", hr);
      return false;
    }
    RECT client{};
    ::GetClientRect(page.hwnd, &client);
    hr = controller->lpVtbl->put_Bounds(controller, client);
    if (SUCCEEDED(hr)) hr = controller->lpVtbl->put_IsVisible(controller, TRUE);
    if (FAILED(hr)) {
      logFailure("no se pudo colocar la página en la ventana", hr);
      return false;
    }
    return true;
  }

  const WebView2HostOptions options_;
};

}  // namespace

std::shared_ptr<WindowHost> NewWebView2Host(WebView2HostOptions options) {
  return std::make_shared<webView2Host>(options);
}

}  // namespace velotrand::gui
