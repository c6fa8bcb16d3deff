// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll: it exports the
// creation function and DllCanUnloadNow, and makes environment, controller, webview
// and settings objects whose method tables have Microsoft's slot order. It shows
// nothing; it records in the test's shared FakeWebView2Record what the host did.
//
// Its interface tables are declared here on their own, not taken from the host, so
// that a slot misplaced in the host lands on a method that reports it. Completion
// callbacks come later through thread timers, that is through the message loop of
// the calling thread, as the real runtime's do.

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <functional>
#include <iterator>
#include <map>

#include "win/fake_webview2/fake_webview2_record.h"

using velotrand::testing::FakeWebView2Record;
namespace fake = velotrand::testing;

namespace {

// --- The record ---------------------------------------------------------------------

HANDLE recordMapping = nullptr;
FakeWebView2Record* recordView = nullptr;
FakeWebView2Record ownRecord{};  // when no test shares one

FakeWebView2Record& record() {
  if (recordView == nullptr && recordMapping == nullptr) {
    recordMapping = ::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, fake::FakeWebView2RecordName().c_str());
    if (recordMapping != nullptr) {
      recordView = static_cast<FakeWebView2Record*>(
          ::MapViewOfFile(recordMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(FakeWebView2Record)));
    }
  }
  return recordView != nullptr ? *recordView : ownRecord;
}

// This copy of the DLL's own objects and callbacks still outstanding.
LONG moduleObjects = 0;
LONG modulePending = 0;

void objectMade() {
  ++moduleObjects;
  ++record().liveObjects;
}
void objectFreed() {
  --moduleObjects;
  --record().liveObjects;
}

// --- Callbacks through the message loop ----------------------------------------------

std::map<UINT_PTR, std::function<void()>> timers;

void CALLBACK onTimer(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  const auto found = timers.find(id);
  if (found == timers.end()) return;
  std::function<void()> work = std::move(found->second);
  timers.erase(found);
  work();
  --modulePending;
}

void later(UINT milliseconds, std::function<void()> work) {
  const UINT_PTR id = ::SetTimer(nullptr, 0, milliseconds, onTimer);
  if (id == 0) return;
  ++modulePending;
  timers[id] = std::move(work);
}

// --- Identifiers ------------------------------------------------------------------------

constexpr GUID iidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID iidEnvironment = {0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
constexpr GUID iidController = {0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
constexpr GUID iidWebView = {0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
constexpr GUID iidSettings = {0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
constexpr GUID iidEnvironmentDone = {0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
constexpr GUID iidControllerDone = {0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};

bool same(REFIID a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// --- Interface tables (slot order of Microsoft's definitions) ------------------------------

struct Environment;
struct Controller;
struct WebView;
struct Settings;

// A method the host must never call; it notes which slot was reached.
using Unused = HRESULT(STDMETHODCALLTYPE*)(void*);
template <int Interface, int Slot>
HRESULT STDMETHODCALLTYPE unused(void*) {
  ++record().wrongSlotCalls;
  record().lastWrongSlot = Interface * 100 + Slot;
  return E_NOTIMPL;
}

// A completion handler of the host: IUnknown, then Invoke(HRESULT, result).
struct HostHandler;
struct HostHandlerTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(HostHandler*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(HostHandler*);
  ULONG(STDMETHODCALLTYPE* Release)(HostHandler*);
  HRESULT(STDMETHODCALLTYPE* Invoke)(HostHandler*, HRESULT, void* result);
};
struct HostHandler {
  const HostHandlerTable* table;
};

struct EnvironmentTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Environment*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(Environment*);
  ULONG(STDMETHODCALLTYPE* Release)(Environment*);
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)(Environment*, HWND, HostHandler*);
  Unused CreateWebResourceResponse;
  Unused get_BrowserVersionString;
  Unused add_NewBrowserVersionAvailable;
  Unused remove_NewBrowserVersionAvailable;
};

struct ControllerTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Controller*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(Controller*);
  ULONG(STDMETHODCALLTYPE* Release)(Controller*);
  Unused get_IsVisible;
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(Controller*, BOOL);
  Unused get_Bounds;
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(Controller*, RECT);
  Unused get_ZoomFactor;
  Unused put_ZoomFactor;
  Unused add_ZoomFactorChanged;
  Unused remove_ZoomFactorChanged;
  Unused SetBoundsAndZoomFactor;
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(Controller*, LONG reason);
  Unused add_MoveFocusRequested;
  Unused remove_MoveFocusRequested;
  Unused add_GotFocus;
  Unused remove_GotFocus;
  Unused add_LostFocus;
  Unused remove_LostFocus;
  Unused add_AcceleratorKeyPressed;
  Unused remove_AcceleratorKeyPressed;
  Unused get_ParentWindow;
  Unused put_ParentWindow;
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(Controller*);
  HRESULT(STDMETHODCALLTYPE* Close)(Controller*);
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(Controller*, WebView**);
};

// The first sixteen slots of ICoreWebView2's sixty-one.
struct WebViewTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(WebView*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(WebView*);
  ULONG(STDMETHODCALLTYPE* Release)(WebView*);
  HRESULT(STDMETHODCALLTYPE* get_Settings)(WebView*, Settings**);
  Unused get_Source;
  HRESULT(STDMETHODCALLTYPE* Navigate)(WebView*, LPCWSTR);
  Unused NavigateToString;
  Unused add_NavigationStarting;
  Unused remove_NavigationStarting;
  Unused add_ContentLoading;
  Unused remove_ContentLoading;
  Unused add_SourceChanged;
  Unused remove_SourceChanged;
  Unused add_HistoryChanged;
  Unused remove_HistoryChanged;
  Unused add_NavigationCompleted;
};

struct SettingsTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Settings*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(Settings*);
  ULONG(STDMETHODCALLTYPE* Release)(Settings*);
  Unused get_IsScriptEnabled;
  Unused put_IsScriptEnabled;
  Unused get_IsWebMessageEnabled;
  Unused put_IsWebMessageEnabled;
  Unused get_AreDefaultScriptDialogsEnabled;
  Unused put_AreDefaultScriptDialogsEnabled;
  Unused get_IsStatusBarEnabled;
  Unused put_IsStatusBarEnabled;
  Unused get_AreDevToolsEnabled;
  HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(Settings*, BOOL);
  Unused get_AreDefaultContextMenusEnabled;
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(Settings*, BOOL);
  Unused get_AreHostObjectsAllowed;
  Unused put_AreHostObjectsAllowed;
  Unused get_IsZoomControlEnabled;
  Unused put_IsZoomControlEnabled;
  Unused get_IsBuiltInErrorPageEnabled;
  Unused put_IsBuiltInErrorPageEnabled;
};

// Byte offsets of the slots (x64: slot × 8) and the tables' full lengths.
static_assert(offsetof(HostHandlerTable, Invoke) == 24);
static_assert(offsetof(EnvironmentTable, CreateCoreWebView2Controller) == 24);
static_assert(sizeof(EnvironmentTable) == 8 * 8);
static_assert(offsetof(ControllerTable, put_IsVisible) == 32);
static_assert(offsetof(ControllerTable, put_Bounds) == 48);
static_assert(offsetof(ControllerTable, MoveFocus) == 96);
static_assert(offsetof(ControllerTable, NotifyParentWindowPositionChanged) == 184);
static_assert(offsetof(ControllerTable, Close) == 192);
static_assert(offsetof(ControllerTable, get_CoreWebView2) == 200);
static_assert(sizeof(ControllerTable) == 26 * 8);
static_assert(offsetof(WebViewTable, get_Settings) == 24);
static_assert(offsetof(WebViewTable, Navigate) == 40);
static_assert(offsetof(WebViewTable, add_NavigationCompleted) == 120);
static_assert(offsetof(SettingsTable, put_AreDevToolsEnabled) == 96);
static_assert(offsetof(SettingsTable, put_AreDefaultContextMenusEnabled) == 112);
static_assert(sizeof(SettingsTable) == 21 * 8);

// --- Objects ------------------------------------------------------------------------------

// Reference counting and QueryInterface shared by the four objects.
template <class Self, class Table>
struct Object {
  const Table* table;
  ULONG references = 1;

  static HRESULT STDMETHODCALLTYPE QueryInterface(Self* self, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (same(iid, iidUnknown) || same(iid, Self::iid)) {
      *out = self;
      ++self->references;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE AddRef(Self* self) { return ++self->references; }
  static ULONG STDMETHODCALLTYPE Release(Self* self) {
    const ULONG left = --self->references;
    if (left == 0) delete self;
    return left;
  }
};

struct Settings : Object<Settings, SettingsTable> {
  static constexpr const GUID& iid = iidSettings;
  Settings();
  ~Settings() { objectFreed(); }
  static HRESULT STDMETHODCALLTYPE putDevTools(Settings*, BOOL on) {
    record().devToolsEnabled = on;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE putContextMenus(Settings*, BOOL on) {
    record().contextMenusEnabled = on;
    return S_OK;
  }
};

// clang-format off
const SettingsTable settingsTable = {
    Settings::QueryInterface, Settings::AddRef, Settings::Release,
    unused<4, 3>, unused<4, 4>, unused<4, 5>, unused<4, 6>, unused<4, 7>, unused<4, 8>, unused<4, 9>, unused<4, 10>,
    unused<4, 11>, Settings::putDevTools, unused<4, 13>, Settings::putContextMenus,
    unused<4, 15>, unused<4, 16>, unused<4, 17>, unused<4, 18>, unused<4, 19>, unused<4, 20>,
};
// clang-format on

Settings::Settings() {
  table = &settingsTable;
  objectMade();
}

struct WebView : Object<WebView, WebViewTable> {
  static constexpr const GUID& iid = iidWebView;
  Settings* settings = nullptr;
  WebView();
  ~WebView() {
    if (settings != nullptr) Settings::Release(settings);
    objectFreed();
  }
  static HRESULT STDMETHODCALLTYPE getSettings(WebView* self, Settings** out) {
    if (out == nullptr) return E_POINTER;
    if (self->settings == nullptr) self->settings = new Settings();
    Settings::AddRef(self->settings);
    *out = self->settings;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE navigate(WebView*, LPCWSTR uri) {
    if (uri == nullptr) return E_INVALIDARG;
    FakeWebView2Record& r = record();
    std::wcsncpy(r.navigated, uri, std::size(r.navigated) - 1);
    ++r.navigations;
    return S_OK;
  }
};

// clang-format off
const WebViewTable webViewTable = {
    WebView::QueryInterface, WebView::AddRef, WebView::Release, WebView::getSettings, unused<3, 4>, WebView::navigate,
    unused<3, 6>, unused<3, 7>, unused<3, 8>, unused<3, 9>, unused<3, 10>, unused<3, 11>, unused<3, 12>,
    unused<3, 13>, unused<3, 14>, unused<3, 15>,
};
// clang-format on

WebView::WebView() {
  table = &webViewTable;
  objectMade();
}

struct Controller : Object<Controller, ControllerTable> {
  static constexpr const GUID& iid = iidController;
  WebView* webView = new WebView();
  bool closed = false;
  Controller();
  ~Controller() {
    WebView::Release(webView);
    objectFreed();
  }
  // False, noted, for a call after Close.
  static bool usable(Controller* self) {
    if (self->closed) ++record().callsAfterClose;
    return !self->closed;
  }
  static HRESULT STDMETHODCALLTYPE putIsVisible(Controller* self, BOOL visible) {
    if (!usable(self)) return E_UNEXPECTED;
    record().visible = visible;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE putBounds(Controller* self, RECT bounds) {
    if (!usable(self)) return E_UNEXPECTED;
    record().bounds = bounds;
    ++record().boundsCalls;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE moveFocus(Controller* self, LONG reason) {
    if (!usable(self)) return E_UNEXPECTED;
    ++record().focusMoves;
    record().lastFocusReason = reason;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE notifyPosition(Controller* self) {
    if (!usable(self)) return E_UNEXPECTED;
    ++record().positionNotices;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE close(Controller* self) {
    if (!usable(self)) return E_UNEXPECTED;
    self->closed = true;
    ++record().controllersClosed;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE getWebView(Controller* self, WebView** out) {
    if (out == nullptr) return E_POINTER;
    if (!usable(self)) return E_UNEXPECTED;
    WebView::AddRef(self->webView);
    *out = self->webView;
    return S_OK;
  }
};

// clang-format off
const ControllerTable controllerTable = {
    Controller::QueryInterface, Controller::AddRef, Controller::Release,
    unused<2, 3>, Controller::putIsVisible, unused<2, 5>, Controller::putBounds,
    unused<2, 7>, unused<2, 8>, unused<2, 9>, unused<2, 10>, unused<2, 11>, Controller::moveFocus,
    unused<2, 13>, unused<2, 14>, unused<2, 15>, unused<2, 16>, unused<2, 17>, unused<2, 18>, unused<2, 19>,
    unused<2, 20>, unused<2, 21>, unused<2, 22>, Controller::notifyPosition, Controller::close,
    Controller::getWebView,
};
// clang-format on

Controller::Controller() {
  table = &controllerTable;
  objectMade();
}

// Holds the host's handler until its callback has run.
void complete(HostHandler* handler, UINT milliseconds, std::function<void(HostHandler*)> deliver) {
  handler->table->AddRef(handler);
  later(milliseconds, [handler, deliver = std::move(deliver)] {
    deliver(handler);
    handler->table->Release(handler);
  });
}

struct Environment : Object<Environment, EnvironmentTable> {
  static constexpr const GUID& iid = iidEnvironment;
  Environment();
  ~Environment() { objectFreed(); }
  static HRESULT STDMETHODCALLTYPE createController(Environment*, HWND parent, HostHandler* handler) {
    FakeWebView2Record& r = record();
    r.parentWindow = reinterpret_cast<LONG64>(parent);
    r.parentVisibleAtCreation = ::IsWindowVisible(parent) ? 1 : 0;
    if (handler == nullptr || parent == nullptr) return E_INVALIDARG;
    if (r.failure == fake::kFakeControllerCallFails) return E_INVALIDARG;
    const bool late = r.failure == fake::kFakeControllerLate;
    complete(handler, late ? static_cast<UINT>(r.lateMilliseconds) : 0, [late](HostHandler* h) {
      if (record().failure == fake::kFakeControllerFails) {
        h->table->Invoke(h, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
        return;
      }
      auto* made = new Controller();
      ++record().controllersMade;
      h->table->Invoke(h, S_OK, made);
      if (late) ++record().lateDeliveries;
      Controller::Release(made);  // the host AddRefs what it keeps
    });
    return S_OK;
  }
};

// clang-format off
const EnvironmentTable environmentTable = {
    Environment::QueryInterface, Environment::AddRef, Environment::Release, Environment::createController,
    unused<1, 4>, unused<1, 5>, unused<1, 6>, unused<1, 7>,
};
// clang-format on

Environment::Environment() {
  table = &environmentTable;
  objectMade();
}

}  // namespace

// The second build keeps the function but does not export it.
#ifdef FAKE_WEBVIEW2_WITHOUT_CREATE_EXPORT
#define FAKE_CREATE_EXPORT
#else
#define FAKE_CREATE_EXPORT __declspec(dllexport)
#endif

extern "C" FAKE_CREATE_EXPORT HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, void* environmentOptions, HostHandler* handler) {
  FakeWebView2Record& r = record();
  ++r.createCalls;
  r.checkRunningInstance = checkRunningInstance ? 1 : 0;
  r.runtimeType = runtimeType;
  r.optionsGiven = environmentOptions != nullptr ? 1 : 0;
  r.userDataFolder[0] = L'\0';
  if (userDataFolder != nullptr) std::wcsncpy(r.userDataFolder, userDataFolder, MAX_PATH - 1);
  if (r.failure == fake::kFakeExportFails) return E_FAIL;
  if (handler == nullptr) return E_POINTER;
  // The runtime asks the handler for its own interface, and fails when it is refused.
  void* asked = nullptr;
  r.handlerAnswersItsInterface =
      SUCCEEDED(handler->table->QueryInterface(handler, iidEnvironmentDone, &asked)) && asked == handler;
  if (asked != nullptr) static_cast<HostHandler*>(asked)->table->Release(static_cast<HostHandler*>(asked));
  if (!r.handlerAnswersItsInterface) return E_NOINTERFACE;
  complete(handler, 0, [](HostHandler* h) {
    if (record().failure == fake::kFakeEnvironmentFails) {
      h->table->Invoke(h, E_ACCESSDENIED, nullptr);
      return;
    }
    auto* made = new Environment();
    h->table->Invoke(h, S_OK, made);
    Environment::Release(made);  // the host AddRefs what it keeps
  });
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  ++record().canUnloadAsked;
  return moduleObjects == 0 && modulePending == 0 ? S_OK : S_FALSE;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) {
    if (recordView != nullptr) ::UnmapViewOfFile(recordView);
    if (recordMapping != nullptr) ::CloseHandle(recordMapping);
    recordView = nullptr;
    recordMapping = nullptr;
  }
  return TRUE;
}
