#include "page_window/webview2_host_win.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/file_io.h"
#include "base/log.h"
#include "base/system_error.h"
#include "base/wide_win.h"
#include "page_window/com_ptr_win.h"
#include "page_window/webview2_com_win.h"
#include "page_window/webview2_handler_win.h"
#include "page_window/webview2_page_win.h"
#include "page_window/webview2_runtime_win.h"

namespace velotrand::page_window {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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
    const auto canUnloadNow = exportOf<LPFNCANUNLOADNOW>(module_, kCanUnloadExport);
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
  ComPtr<ICoreWebView2Environment> environment;
  bool controllerDone = false;
  HRESULT controllerResult = E_PENDING;
  ComPtr<ICoreWebView2Controller> controller;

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
    environment = ComPtr<ICoreWebView2Environment>::Share(made);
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
    controller = ComPtr<ICoreWebView2Controller>::Share(made);
  }

  // Gives up: what arrived is closed and released, what arrives later is dropped.
  void abandon() {
    ComPtr<ICoreWebView2Environment> madeEnvironment;
    ComPtr<ICoreWebView2Controller> madeController;
    {
      std::lock_guard lock(mu);
      abandoned = true;
      madeEnvironment = std::move(environment);
      madeController = std::move(controller);
    }
    if (ICoreWebView2Controller* made = madeController.get()) made->lpVtbl->Close(made);
  }
};

using environmentHandler = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl,
                                   kIidEnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using controllerHandler = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl,
                                  kIidControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;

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

// COM on this thread as a single-threaded apartment, kept for the thread's life: the
// runtime may still hold objects of a creation that was given up.
HRESULT enterApartment() {
  thread_local HRESULT entered = [] {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return hr == S_FALSE ? S_OK : hr;  // S_FALSE: it already was one
  }();
  return entered;
}

// Loads the runtime and gives the page its environment, controller and view, set
// up as `options` says and watched by the window, within `limit`. False (logged)
// when any step fails.
bool attachPage(HWND hwnd, PageParts& page, const WebView2Runtime& runtime, const WindowOptions& options,
                std::chrono::milliseconds limit) {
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
  const Clock::time_point deadline = Clock::now() + limit;
  const auto giveUp = [&](std::string_view what, HRESULT hr) {
    logWebView2Failure(what, hr);
    state->abandon();
    return false;
  };

  auto environmentDone = environmentHandler::Make(
      [state](HRESULT hr, ICoreWebView2Environment* made) { state->environmentCompleted(hr, made); });
  HRESULT hr =
      createEnvironment(true, 0, userData.empty() ? nullptr : userData.c_str(), nullptr, environmentDone.get());
  environmentDone.reset();
  if (FAILED(hr)) return giveUp("no se pudo crear el entorno", hr);
  if (!pumpUntil([&] { return state->environmentArrived(); }, deadline)) {
    return giveUp("el entorno no llegó a tiempo", HRESULT_FROM_WIN32(ERROR_TIMEOUT));
  }
  if (FAILED(state->environmentResult)) return giveUp("no se pudo crear el entorno", state->environmentResult);

  auto controllerDone = controllerHandler::Make(
      [state](HRESULT hr, ICoreWebView2Controller* made) { state->controllerCompleted(hr, made); });
  ICoreWebView2Environment* environment = state->environment.get();
  hr = environment->lpVtbl->CreateCoreWebView2Controller(environment, hwnd, controllerDone.get());
  controllerDone.reset();
  if (FAILED(hr)) return giveUp("no se pudo crear el controlador", hr);
  if (!pumpUntil([&] { return state->controllerArrived(); }, deadline)) {
    return giveUp("el controlador no llegó a tiempo", HRESULT_FROM_WIN32(ERROR_TIMEOUT));
  }
  if (FAILED(state->controllerResult)) return giveUp("no se pudo crear el controlador", state->controllerResult);

  {
    // From here the page holds them, and lets them go when the window is destroyed.
    std::lock_guard lock(state->mu);
    page.environment = std::move(state->environment);
    page.controller = std::move(state->controller);
  }
  ICoreWebView2Controller* controller = page.controller.get();
  hr = controller->lpVtbl->get_CoreWebView2(controller, page.webView.put());
  if (FAILED(hr) || !page.webView) {
    logWebView2Failure("get_CoreWebView2", FAILED(hr) ? hr : E_POINTER);
    return false;
  }
  ICoreWebView2* webView = page.webView.get();
  ComPtr<ICoreWebView2Settings> held;
  hr = webView->lpVtbl->get_Settings(webView, held.put());
  if (FAILED(hr) || !held) {
    logWebView2Failure("get_Settings", FAILED(hr) ? hr : E_POINTER);
    return false;
  }
  // Settings apply from the next navigation: they are set before the first one.
  ICoreWebView2Settings* settings = held.get();
  hr = settings->lpVtbl->put_AreDevToolsEnabled(settings, options.DevTools ? TRUE : FALSE);
  if (SUCCEEDED(hr)) {
    hr = settings->lpVtbl->put_AreDefaultContextMenusEnabled(settings, options.ContextMenu ? TRUE : FALSE);
  }
  held.reset();
  if (FAILED(hr)) {
    logWebView2Failure("no se pudieron ajustar las herramientas y el menú contextual", hr);
    return false;
  }
  if (hr = WatchPage(hwnd, webView); FAILED(hr)) {
    logWebView2Failure("no se pudieron atender los eventos de la página", hr);
    return false;
  }
  RECT client{};
  ::GetClientRect(hwnd, &client);
  hr = controller->lpVtbl->put_Bounds(controller, client);
  if (SUCCEEDED(hr)) hr = controller->lpVtbl->put_IsVisible(controller, TRUE);
  if (FAILED(hr)) {
    logWebView2Failure("no se pudo colocar la página en la ventana", hr);
    return false;
  }
  return true;
}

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
      logWebView2Failure("este hilo no puede ser un apartamento COM de un solo hilo", hr);
      return nullptr;
    }
    const auto limit = options_.CreationLimit;
    const HWND hwnd = CreatePageFrame(options, [options, limit](HWND page, PageParts& parts) {
      auto runtime = FindWebView2Runtime();
      if (!runtime) {
        base::Logf("WebView2: %v", runtime.error());
        return false;
      }
      return attachPage(page, parts, *runtime, options, limit);
    });
    if (hwnd == nullptr) {
      base::Logf("WebView2: no se pudo crear la ventana: %v",
                 base::SystemError("CreateWindowEx", base::LastSystemErrorCode()));
      return nullptr;
    }
    if (!attachPage(hwnd, PartsOf(hwnd), *runtime, options, limit)) {
      ::DestroyWindow(hwnd);  // releases whatever the page got
      return nullptr;
    }
    return OpenPage(hwnd);
  }

 private:
  const WebView2HostOptions options_;
};

}  // namespace

std::shared_ptr<WindowHost> NewWebView2Host(WebView2HostOptions options) {
  return std::make_shared<webView2Host>(options);
}

}  // namespace velotrand::page_window
