// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll: it exports the
// creation function and DllCanUnloadNow, and makes environment, controller, webview
// and settings objects whose method tables have Microsoft's slot order. It shows
// nothing; it records in the test's shared FakeWebView2Record what the host did, and
// raises on the newest webview the events the test asks for there.
//
// Its interface tables are declared here on their own, not taken from the host, so
// that a slot misplaced in the host lands on a method that reports it. Completion
// callbacks come later through thread timers, that is through the message loop of
// the calling thread, as the real runtime's do.

#include <windows.h>
#include <objbase.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "win/fake_webview2/fake_webview2_record.h"

using velotrand::testing::FakeWebView2Record;
namespace fake = velotrand::testing;

namespace {

// --- The record ---------------------------------------------------------------------

HANDLE recordMapping = nullptr;
// Null until record() has mapped the shared record, and null again after the DLL detaches.
FakeWebView2Record* recordView = nullptr;
FakeWebView2Record ownRecord{};  // when no test shares one

// Opens the test's mapping by name and keeps the view for later calls. While no such mapping
// exists, each call looks again and answers with ownRecord, so a record shared later is still
// picked up. Once the mapping is open, a failed view is not retried.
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
// Callbacks set with later() that have not finished yet. DllCanUnloadNow answers S_OK only when
// this and moduleObjects are both zero.
LONG modulePending = 0;

// Called by the constructors, as objectFreed is by the destructors. The count in the record is
// shared with the test, while moduleObjects covers just this loaded copy and decides whether it
// can unload.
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

// Thread timers repeat, so the timer is killed first to make the callback run once.
void CALLBACK onTimer(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  const auto found = timers.find(id);
  if (found == timers.end()) return;
  std::function<void()> work = std::move(found->second);
  // The entry leaves the map before the work runs, because the work may call later() and change
  // the map.
  timers.erase(found);
  work();
  // Lowered only after the work returns, so DllCanUnloadNow still answers S_FALSE when the host
  // asks from inside its callback.
  --modulePending;
}

// Runs `work` once, on the calling thread, when its message loop dispatches the timer. Even with 0
// milliseconds it never runs inside this call, so callers return to the host first. Without a
// timer the work is dropped and not counted as pending.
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
// Asked of the host's handler by the creation function, which refuses a handler that does not
// answer to it.
constexpr GUID iidEnvironmentDone = {0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
constexpr GUID iidControllerDone = {0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
constexpr GUID iidNavigationStartingArgs = {
    0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};
constexpr GUID iidNewWindowRequestedArgs = {
    0x34ACB11C, 0xFC37, 0x4418, {0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9}};

// A GUID is sixteen bytes without padding (4 + 2 + 2 + 8), so comparing memory compares the value.
bool same(REFIID a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// --- Interface tables (slot order of Microsoft's definitions) ------------------------------

struct Environment;
struct Controller;
struct WebView;
struct Settings;

// A method the host must never call; it notes which slot was reached.
using Unused = HRESULT(STDMETHODCALLTYPE*)(void*);
// Each pair of numbers makes a function of its own, so the address in a table tells which slot was
// hit: unused<3, 27> notes 327. Interfaces are 1 environment, 2 controller, 3 webview, 4 settings,
// 5 navigation arguments and 6 new-window arguments. Slots stay below 100, so the two parts cannot
// overlap.
template <int Interface, int Slot>
HRESULT STDMETHODCALLTYPE unused(void*) {
  ++record().wrongSlotCalls;
  record().lastWrongSlot = Interface * 100 + Slot;
  return E_NOTIMPL;
}

// Slots First, First + 1, ... that the host must never call.
template <int Interface, int First, std::size_t... Index>
constexpr std::array<Unused, sizeof...(Index)> unusedRange(std::index_sequence<Index...>) {
  // Expands to one function per index: First = 9 and indexes 0 to 15 give slots 9 to 24.
  return {unused<Interface, First + static_cast<int>(Index)>...};
}
// Both ends are included: unusedSlots<3, 9, 24>() yields 24 - 9 + 1 = 16 entries, the length of
// slots9To24. Another length would not convert to that array and would not compile.
template <int Interface, int First, int Last>
constexpr auto unusedSlots() {
  return unusedRange<Interface, First>(std::make_index_sequence<Last - First + 1>());
}

// A completion handler of the host: IUnknown, then Invoke(HRESULT, result).
struct HostHandler;
// The order of the members is the binary contract with the host: each one is read by its position,
// not by its name.
struct HostHandlerTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(HostHandler*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(HostHandler*);
  ULONG(STDMETHODCALLTYPE* Release)(HostHandler*);
  HRESULT(STDMETHODCALLTYPE* Invoke)(HostHandler*, HRESULT, void* result);
};
// A COM object begins with the pointer to its method table, so the host's own objects can be
// called through this one field.
struct HostHandler {
  const HostHandlerTable* table;
};

// An event handler of the host: IUnknown, then Invoke(sender, args).
struct HostEventHandler;
// Kept apart from HostHandlerTable because Invoke receives the sender's pointer where a completion
// handler receives an HRESULT.
struct HostEventHandlerTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(HostEventHandler*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(HostEventHandler*);
  ULONG(STDMETHODCALLTYPE* Release)(HostEventHandler*);
  HRESULT(STDMETHODCALLTYPE* Invoke)(HostEventHandler*, WebView* sender, void* args);
};
struct HostEventHandler {
  const HostEventHandlerTable* table;
};

// EventRegistrationToken: eight bytes, passed by value to remove_….
struct Token {
  // Numbered from 1 by WebView::add, so a zeroed token matches no handler.
  INT64 value;
};

// Only slot 3 does work beyond IUnknown; the four slots after it report a misplaced call as 104 to
// 107.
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

// Twenty-six slots, with typed members for the methods that Controller answers. An Unused member
// still takes its place, since leaving one out would shift each method after it.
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

// ICoreWebView2's sixty-one slots.
struct WebViewTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(WebView*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(WebView*);
  ULONG(STDMETHODCALLTYPE* Release)(WebView*);
  HRESULT(STDMETHODCALLTYPE* get_Settings)(WebView*, Settings**);
  Unused get_Source;
  HRESULT(STDMETHODCALLTYPE* Navigate)(WebView*, LPCWSTR);
  Unused NavigateToString;
  HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)(WebView*, HostEventHandler*, Token*);
  HRESULT(STDMETHODCALLTYPE* remove_NavigationStarting)(WebView*, Token);
  // Sixteen pointers laid out one after another like single members, which puts add_ProcessFailed
  // at slot 25.
  std::array<Unused, 16> slots9To24;  // ContentLoading … PermissionRequested
  HRESULT(STDMETHODCALLTYPE* add_ProcessFailed)(WebView*, HostEventHandler*, Token*);
  HRESULT(STDMETHODCALLTYPE* remove_ProcessFailed)(WebView*, Token);
  // Seventeen pointers, so that add_NewWindowRequested lands on slot 44.
  std::array<Unused, 17> slots27To43;  // AddScriptToExecuteOnDocumentCreated … Stop
  HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)(WebView*, HostEventHandler*, Token*);
  HRESULT(STDMETHODCALLTYPE* remove_NewWindowRequested)(WebView*, Token);
  // Thirteen pointers, so that add_WindowCloseRequested lands on slot 59.
  std::array<Unused, 13> slots46To58;  // DocumentTitleChanged … RemoveWebResourceRequestedFilter
  HRESULT(STDMETHODCALLTYPE* add_WindowCloseRequested)(WebView*, HostEventHandler*, Token*);
  HRESULT(STDMETHODCALLTYPE* remove_WindowCloseRequested)(WebView*, Token);
};

// The arguments of the events: IUnknown, then their own slots.
struct NavigationStartingArgs;
struct NavigationStartingArgsTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(NavigationStartingArgs*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(NavigationStartingArgs*);
  ULONG(STDMETHODCALLTYPE* Release)(NavigationStartingArgs*);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(NavigationStartingArgs*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)(NavigationStartingArgs*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* get_IsRedirected)(NavigationStartingArgs*, BOOL*);
  Unused get_RequestHeaders;
  HRESULT(STDMETHODCALLTYPE* get_Cancel)(NavigationStartingArgs*, BOOL*);
  // The host's veto: startNavigation reads the value back once the handlers have returned.
  HRESULT(STDMETHODCALLTYPE* put_Cancel)(NavigationStartingArgs*, BOOL);
  Unused get_NavigationId;
};

struct NewWindowRequestedArgs;
struct NewWindowRequestedArgsTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(NewWindowRequestedArgs*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(NewWindowRequestedArgs*);
  ULONG(STDMETHODCALLTYPE* Release)(NewWindowRequestedArgs*);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(NewWindowRequestedArgs*, LPWSTR*);
  Unused put_NewWindow;
  Unused get_NewWindow;
  // The host's claim on the request: requestNewWindow counts a popup when this was left FALSE.
  HRESULT(STDMETHODCALLTYPE* put_Handled)(NewWindowRequestedArgs*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_Handled)(NewWindowRequestedArgs*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)(NewWindowRequestedArgs*, BOOL*);
  Unused GetDeferral;
  Unused get_WindowFeatures;
};

struct ProcessFailedArgs;
struct ProcessFailedArgsTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ProcessFailedArgs*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ProcessFailedArgs*);
  ULONG(STDMETHODCALLTYPE* Release)(ProcessFailedArgs*);
  HRESULT(STDMETHODCALLTYPE* get_ProcessFailedKind)(ProcessFailedArgs*, LONG*);
};

// Two setters are answered, at slots 12 and 14. The getters and the other setters report
// themselves as 403 to 420.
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
// A member left out or doubled moves each later offset, and these checks stop the build. They hold
// only for eight-byte pointers, so a 32-bit build fails here too.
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
static_assert(offsetof(WebViewTable, add_NavigationStarting) == 7 * 8);
static_assert(offsetof(WebViewTable, remove_NavigationStarting) == 8 * 8);
static_assert(offsetof(WebViewTable, add_ProcessFailed) == 25 * 8);
static_assert(offsetof(WebViewTable, remove_ProcessFailed) == 26 * 8);
static_assert(offsetof(WebViewTable, add_NewWindowRequested) == 44 * 8);
static_assert(offsetof(WebViewTable, remove_NewWindowRequested) == 45 * 8);
static_assert(offsetof(WebViewTable, add_WindowCloseRequested) == 59 * 8);
static_assert(offsetof(WebViewTable, remove_WindowCloseRequested) == 60 * 8);
// Fifteen named members plus arrays of 16, 17 and 13 pointers make 61 slots, or 488 bytes.
static_assert(sizeof(WebViewTable) == 61 * 8);
static_assert(offsetof(HostEventHandlerTable, Invoke) == 24);
static_assert(sizeof(Token) == 8);
static_assert(offsetof(NavigationStartingArgsTable, get_Uri) == 24);
static_assert(offsetof(NavigationStartingArgsTable, put_Cancel) == 64);
static_assert(sizeof(NavigationStartingArgsTable) == 10 * 8);
static_assert(offsetof(NewWindowRequestedArgsTable, get_Uri) == 24);
static_assert(offsetof(NewWindowRequestedArgsTable, put_Handled) == 48);
static_assert(sizeof(NewWindowRequestedArgsTable) == 11 * 8);
static_assert(offsetof(ProcessFailedArgsTable, get_ProcessFailedKind) == 24);
static_assert(offsetof(SettingsTable, put_AreDevToolsEnabled) == 96);
static_assert(offsetof(SettingsTable, put_AreDefaultContextMenusEnabled) == 112);
static_assert(sizeof(SettingsTable) == 21 * 8);

// --- Objects ------------------------------------------------------------------------------

// Reference counting and QueryInterface shared by the four objects.
template <class Self, class Table>
struct Object {
  // Must stay the first field, and the type must have no virtual functions, because the host reads
  // the object's first eight bytes as its method table. Each constructor sets it, since the tables
  // can only be defined once the types are complete.
  const Table* table;
  // The first reference belongs to whoever called new, who must give it up with Release.
  ULONG references = 1;

  // Answers IUnknown and the type's own identifier. Success adds a reference that the caller has
  // to release; for other identifiers the caller gets null and E_NOINTERFACE.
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
  // Deletes through Self, so the derived destructor runs without being virtual. The count is
  // copied first because `self` may no longer exist at the return. The arithmetic is not atomic,
  // so an object has to stay on one thread.
  static ULONG STDMETHODCALLTYPE Release(Self* self) {
    const ULONG left = --self->references;
    if (left == 0) delete self;
    return left;
  }
};

// Keeps no values of its own: the setters write straight to the record, where the latest call
// wins.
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
  // Set here rather than in the class, because settingsTable takes the addresses of members of
  // Settings and so comes after it.
  table = &settingsTable;
  objectMade();
}

// A copy of `text` that the receiver frees with CoTaskMemFree.
HRESULT handOut(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  // Counts the terminating zero too: with two-byte wide characters, a text of two takes (2 + 1) *
  // 2 = 6 bytes.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// A getter of a fixed BOOL.
template <class Self, BOOL Value>
HRESULT STDMETHODCALLTYPE fixed(Self*, BOOL* out) {
  // Used for answers that do not vary: a navigation always reports itself as started by the user
  // and not redirected, and a new-window request as started by the user.
  if (out == nullptr) return E_POINTER;
  *out = Value;
  return S_OK;
}

// One object is shared by the handlers of a single navigation. It starts out not cancelled, so a
// host that does nothing lets the navigation through.
struct NavigationStartingArgs : Object<NavigationStartingArgs, NavigationStartingArgsTable> {
  static constexpr const GUID& iid = iidNavigationStartingArgs;
  std::wstring uri;
  BOOL cancel = FALSE;
  explicit NavigationStartingArgs(std::wstring to);
  ~NavigationStartingArgs() { objectFreed(); }
  static HRESULT STDMETHODCALLTYPE getUri(NavigationStartingArgs* self, LPWSTR* out) { return handOut(self->uri, out); }
  static HRESULT STDMETHODCALLTYPE getCancel(NavigationStartingArgs* self, BOOL* out) {
    if (out == nullptr) return E_POINTER;
    *out = self->cancel;
    return S_OK;
  }
  // A later handler can undo what an earlier one set, since the last value written is the one that
  // counts.
  static HRESULT STDMETHODCALLTYPE putCancel(NavigationStartingArgs* self, BOOL cancel) {
    self->cancel = cancel;
    return S_OK;
  }
};

// clang-format off
const NavigationStartingArgsTable navigationStartingArgsTable = {
    NavigationStartingArgs::QueryInterface, NavigationStartingArgs::AddRef, NavigationStartingArgs::Release,
    NavigationStartingArgs::getUri, fixed<NavigationStartingArgs, TRUE>, fixed<NavigationStartingArgs, FALSE>, unused<5, 6>,
    NavigationStartingArgs::getCancel, NavigationStartingArgs::putCancel, unused<5, 9>,
};
// clang-format on

NavigationStartingArgs::NavigationStartingArgs(std::wstring to) : uri(std::move(to)) {
  table = &navigationStartingArgsTable;
  objectMade();
}

// Carries the address asked for and the host's answer. Both slots for supplying a window of the
// host's own are marked unused, so a host that tries them is noted as 604 or 605.
struct NewWindowRequestedArgs : Object<NewWindowRequestedArgs, NewWindowRequestedArgsTable> {
  static constexpr const GUID& iid = iidNewWindowRequestedArgs;
  std::wstring uri;
  BOOL handled = FALSE;
  explicit NewWindowRequestedArgs(std::wstring to);
  ~NewWindowRequestedArgs() { objectFreed(); }
  static HRESULT STDMETHODCALLTYPE getUri(NewWindowRequestedArgs* self, LPWSTR* out) { return handOut(self->uri, out); }
  static HRESULT STDMETHODCALLTYPE putHandled(NewWindowRequestedArgs* self, BOOL handled) {
    self->handled = handled;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE getHandled(NewWindowRequestedArgs* self, BOOL* out) {
    if (out == nullptr) return E_POINTER;
    *out = self->handled;
    return S_OK;
  }
};

// clang-format off
const NewWindowRequestedArgsTable newWindowRequestedArgsTable = {
    NewWindowRequestedArgs::QueryInterface, NewWindowRequestedArgs::AddRef, NewWindowRequestedArgs::Release,
    NewWindowRequestedArgs::getUri, unused<6, 4>, unused<6, 5>, NewWindowRequestedArgs::putHandled,
    NewWindowRequestedArgs::getHandled, fixed<NewWindowRequestedArgs, TRUE>, unused<6, 9>, unused<6, 10>,
};
// clang-format on

NewWindowRequestedArgs::NewWindowRequestedArgs(std::wstring to) : uri(std::move(to)) {
  table = &newWindowRequestedArgsTable;
  objectMade();
}

// Hands the host the kind of failure that the test wrote in the record, without checking its
// value.
struct ProcessFailedArgs : Object<ProcessFailedArgs, ProcessFailedArgsTable> {
  static constexpr const GUID& iid = iidUnknown;  // the host has no need to ask for more
  LONG kind;
  explicit ProcessFailedArgs(LONG failed);
  ~ProcessFailedArgs() { objectFreed(); }
  static HRESULT STDMETHODCALLTYPE getKind(ProcessFailedArgs* self, LONG* out) {
    if (out == nullptr) return E_POINTER;
    *out = self->kind;
    return S_OK;
  }
};

const ProcessFailedArgsTable processFailedArgsTable = {
    ProcessFailedArgs::QueryInterface,
    ProcessFailedArgs::AddRef,
    ProcessFailedArgs::Release,
    ProcessFailedArgs::getKind,
};

ProcessFailedArgs::ProcessFailedArgs(LONG failed) : kind(failed) {
  table = &processFailedArgsTable;
  objectMade();
}

// The events a webview raises, as indexes of its handler lists.
enum Event { navigationStarting, newWindowRequested, windowCloseRequested, processFailed, eventCount };

struct WebView;
void CALLBACK onPoll(HWND, UINT, UINT_PTR id, DWORD);
std::map<UINT_PTR, WebView*> polls;  // this thread's webviews by their timers

// Work reaches the webview in two ways, the host's navigate() and the test's request in the
// record, and both wait for a timer on the creating thread. The controller owns one reference and
// stops the webview when it closes; the host may hold it longer.
struct WebView : Object<WebView, WebViewTable> {
  static constexpr const GUID& iid = iidWebView;
  // Made on the first request. The webview keeps one reference of its own, which its destructor
  // gives back.
  Settings* settings = nullptr;
  // Set by stop(); from then on add() refuses new handlers with E_UNEXPECTED.
  bool closed = false;
  // Takes the next number from the shared count, so the newest webview is the one whose number
  // still equals record().views.
  LONG number = ++record().views;
  UINT_PTR timer = 0;  // polls for work: navigations to begin, events to raise
  // One sequence serves the four events, so a token is never reused within a webview.
  INT64 lastToken = 0;
  // Tokens only grow and std::map iterates by key, so each list runs in the order of registration.
  // Each entry holds one reference to its handler and one count in eventHandlers.
  std::array<std::map<INT64, HostEventHandler*>, eventCount> handlers;
  std::vector<std::wstring> pending;  // navigations the host started, not yet begun

  WebView();
  ~WebView() {
    // Covers a webview freed without its controller being closed. A second stop() does nothing
    // more, as the timer is 0 and the lists are empty.
    stop();
    if (settings != nullptr) Settings::Release(settings);
    objectFreed();
  }

  // Closed with its controller: it raises nothing more and lets go of the host's handlers.
  void stop() {
    closed = true;
    if (timer != 0) {
      ::KillTimer(nullptr, timer);
      // A timer message already queued may still arrive after KillTimer; with the entry gone,
      // onPoll finds nothing and does not touch a freed webview.
      polls.erase(timer);
    }
    timer = 0;
    pending.clear();
    for (auto& list : handlers) {
      for (const auto& [token, handler] : list) {
        // Gives back the reference taken in add(). This may run the host's own code.
        handler->table->Release(handler);
        --record().eventHandlers;
      }
      list.clear();
    }
  }

  // Calls every handler of `event`, in the order they were added.
  template <class Args>
  void raise(Event event, Args* args) {
    // Works on a copy whose handlers are held by an extra reference, because a handler may remove
    // itself or close the controller while it runs. A handler removed by an earlier one is thus
    // still called for this event, and one added meanwhile waits for the next.
    std::vector<HostEventHandler*> called;
    for (const auto& [token, handler] : handlers[event]) {
      handler->table->AddRef(handler);
      called.push_back(handler);
    }
    for (HostEventHandler* handler : called) {
      // The handler's result is ignored; the host answers through `args`.
      handler->table->Invoke(handler, this, args);
      handler->table->Release(handler);
    }
  }

  // A navigation to `uri` starts; it goes ahead unless the host cancels it.
  void startNavigation(const std::wstring& uri) {
    // Created with one reference, which is released at the end. If the host added its own, the
    // object outlives this call.
    auto* args = new NavigationStartingArgs(uri);
    raise(navigationStarting, args);
    FakeWebView2Record& r = record();
    r.lastCancelled = args->cancel;
    if (!args->cancel) {
      // Copies at most one character less than the buffer holds and fills the rest with zeros, so
      // a short address fully replaces a longer one. The last element is never written here and
      // has to be zero already.
      std::wcsncpy(r.loaded, uri.c_str(), std::size(r.loaded) - 1);
      ++r.loads;
    }
    NavigationStartingArgs::Release(args);
  }

  // The page asks for a new window; the runtime opens one unless the host handles it.
  void requestNewWindow(const std::wstring& uri) {
    auto* args = new NewWindowRequestedArgs(uri);
    raise(newWindowRequested, args);
    // Read only after raise() has returned, when the handlers have had their chance to answer.
    record().lastHandled = args->handled;
    if (!args->handled) ++record().popups;
    NewWindowRequestedArgs::Release(args);
  }

  // Nothing is read back afterwards, as these arguments hold no answer from the host.
  void fail(LONG kind) {
    auto* args = new ProcessFailedArgs(kind);
    raise(processFailed, args);
    ProcessFailedArgs::Release(args);
  }

  // Begins the navigations the host started, then raises the event the test asked
  // for, if any.
  void poll() {
    // A handler may drop the last outside reference to this webview; the extra one keeps it alive
    // until Release below.
    AddRef(this);
    // Takes the whole list and leaves an empty one, so a navigation that a handler starts here
    // waits for the next tick instead of changing the list being walked.
    for (const std::wstring& uri : std::exchange(pending, {})) startNavigation(uri);
    raiseAsked();
    Release(this);
  }

  // Serves one request of the test per tick. The `raised` count goes up after the handlers have
  // returned, so the test can wait for it before checking what they did.
  void raiseAsked() {
    FakeWebView2Record& r = record();
    // Exchanging 0 for 0 changes nothing and serves as an atomic read. Older webviews leave the
    // request for the newest one.
    if (number != ::InterlockedCompareExchange(&r.views, 0, 0)) return;
    // Reads and clears the request in one step, so it is raised once. The address and kind are
    // read afterwards, which means the test must write them before it sets raiseEvent.
    const LONG event = ::InterlockedExchange(&r.raiseEvent, fake::kFakeRaisesNothing);
    if (event == fake::kFakeRaisesNothing) return;
    // A copy of its own, so a change to the record while handlers run does not alter the address
    // in use.
    const std::wstring uri = r.raiseUri;
    switch (event) {
      case fake::kFakeNavigationStarting: startNavigation(uri); break;
      case fake::kFakeNewWindowRequested: requestNewWindow(uri); break;
      // This event has no arguments; the cast gives the template a pointer type to deduce from the
      // null.
      case fake::kFakeWindowCloseRequested: raise(windowCloseRequested, static_cast<void*>(nullptr)); break;
      case fake::kFakeProcessFailed: fail(r.raiseKind); break;
    }
    ::InterlockedIncrement(&r.raised);
  }

  template <Event Which>
  static HRESULT STDMETHODCALLTYPE add(WebView* self, HostEventHandler* handler, Token* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    if (self->closed) return E_UNEXPECTED;
    // The list's own reference, given back by remove() or stop().
    handler->table->AddRef(handler);
    ++record().eventHandlers;
    token->value = ++self->lastToken;
    self->handlers[Which][token->value] = handler;
    return S_OK;
  }
  template <Event Which>
  static HRESULT STDMETHODCALLTYPE remove(WebView* self, Token token) {
    // Looks only in the list of this event, so a token from another event counts as unknown.
    const auto found = self->handlers[Which].find(token.value);
    if (found == self->handlers[Which].end()) return S_OK;  // as the runtime: an unknown token is ignored
    // Must come before the erase, which invalidates `found`.
    found->second->table->Release(found->second);
    --record().eventHandlers;
    self->handlers[Which].erase(found);
    return S_OK;
  }

  static HRESULT STDMETHODCALLTYPE getSettings(WebView* self, Settings** out) {
    if (out == nullptr) return E_POINTER;
    if (self->settings == nullptr) self->settings = new Settings();
    // The caller's reference, apart from the webview's own: after the first call the count is 2.
    Settings::AddRef(self->settings);
    *out = self->settings;
    return S_OK;
  }
  // Records the call; the navigation starts later, from the message loop.
  static HRESULT STDMETHODCALLTYPE navigate(WebView* self, LPCWSTR uri) {
    if (uri == nullptr) return E_INVALIDARG;
    FakeWebView2Record& r = record();
    std::wcsncpy(r.navigated, uri, std::size(r.navigated) - 1);
    // Counts what the host asked for, whereas `loads` counts what went ahead uncancelled. One
    // allowed and one cancelled navigation give 2 here and 1 there.
    ++r.navigations;
    self->pending.emplace_back(uri);
    return S_OK;
  }
};

// clang-format off
const WebViewTable webViewTable = {
    WebView::QueryInterface, WebView::AddRef, WebView::Release, WebView::getSettings, unused<3, 4>, WebView::navigate,
    unused<3, 6>, WebView::add<navigationStarting>, WebView::remove<navigationStarting>,
    unusedSlots<3, 9, 24>(), WebView::add<processFailed>, WebView::remove<processFailed>,
    unusedSlots<3, 27, 43>(), WebView::add<newWindowRequested>, WebView::remove<newWindowRequested>,
    unusedSlots<3, 46, 58>(), WebView::add<windowCloseRequested>, WebView::remove<windowCloseRequested>,
};
// clang-format on

void CALLBACK onPoll(HWND, UINT, UINT_PTR id, DWORD) {
  // Windows passes only the timer's number, so the map leads back to the webview. A number that
  // stop() has erased is ignored.
  const auto found = polls.find(id);
  if (found != polls.end()) found->second->poll();
}

WebView::WebView() {
  table = &webViewTable;
  objectMade();
  // With no window given, the ticks come through the message loop of the thread that creates the
  // webview, so handlers run on that thread, about every 10 ms.
  timer = ::SetTimer(nullptr, 0, 10, onPoll);
  if (timer != 0) polls[timer] = this;
}

// Owns one webview, made along with it, and hands it to the host on request. Its methods that act
// on the view go through usable(), so a call after Close changes nothing except the count of such
// calls.
struct Controller : Object<Controller, ControllerTable> {
  static constexpr const GUID& iid = iidController;
  WebView* webView = new WebView();
  bool closed = false;
  Controller();
  ~Controller() {
    // Gives up only the controller's reference; a webview that the host still holds lives on.
    WebView::Release(webView);
    objectFreed();
  }
  // False, noted, for a call after Close.
  static bool usable(Controller* self) {
    // A second Close is counted here as well, since close() asks first.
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
    // Only the latest rectangle is kept, so the count is what reveals repeated calls.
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
    // Set before stop(), because releasing the handlers may run host code, and a call it makes
    // back into this controller must already find it closed.
    self->closed = true;
    self->webView->stop();
    ++record().controllersClosed;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE getWebView(Controller* self, WebView** out) {
    if (out == nullptr) return E_POINTER;
    // Nothing is written to `out` in this case, so the host has to go by the result.
    if (!usable(self)) return E_UNEXPECTED;
    // The reference handed to the caller, who releases it.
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
  // The host may release its handler as soon as its call returns, before the timer fires; this
  // reference bridges the gap and is dropped after delivery.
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
    // Noted before the checks, so a refused call leaves its trace too.
    r.parentWindow = reinterpret_cast<LONG64>(parent);
    r.parentVisibleAtCreation = ::IsWindowVisible(parent) ? 1 : 0;
    if (handler == nullptr || parent == nullptr) return E_INVALIDARG;
    // Here the call itself fails and no callback follows. With kFakeControllerFails the call
    // succeeds and the failure arrives through the handler.
    if (r.failure == fake::kFakeControllerCallFails) return E_INVALIDARG;
    // Decided when the controller is requested, whereas the callback reads the failure setting
    // again when it runs.
    const bool late = r.failure == fake::kFakeControllerLate;
    complete(handler, late ? static_cast<UINT>(r.lateMilliseconds) : 0, [late](HostHandler* h) {
      if (record().failure == fake::kFakeControllerFails) {
        h->table->Invoke(h, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
        return;
      }
      // Starts with one reference. If the host adds one during Invoke, the Release below leaves 1;
      // if not, the controller is destroyed there.
      auto* made = new Controller();
      ++record().controllersMade;
      h->table->Invoke(h, S_OK, made);
      // Counted after Invoke returns, so a test that sees it knows the host has dealt with the
      // late controller.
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
// Together with extern "C" this lets the host find the function by its name with GetProcAddress;
// in the second build that lookup finds nothing.
#define FAKE_CREATE_EXPORT __declspec(dllexport)
#endif

// Records the arguments first, so they can be checked even when the call then fails. It goes on to
// test the handler and, if that passes, delivers the environment later from the message loop.
extern "C" FAKE_CREATE_EXPORT HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, void* environmentOptions, HostHandler* handler) {
  FakeWebView2Record& r = record();
  ++r.createCalls;
  r.checkRunningInstance = checkRunningInstance ? 1 : 0;
  r.runtimeType = runtimeType;
  r.optionsGiven = environmentOptions != nullptr ? 1 : 0;
  // Cleared on each call, so a null folder reads as empty and not as the folder of an earlier
  // call.
  r.userDataFolder[0] = L'\0';
  if (userDataFolder != nullptr) std::wcsncpy(r.userDataFolder, userDataFolder, MAX_PATH - 1);
  if (r.failure == fake::kFakeExportFails) return E_FAIL;
  if (handler == nullptr) return E_POINTER;
  // The runtime asks the handler for its own interface, and fails when it is refused.
  void* asked = nullptr;
  // Success alone is not enough: the handler also has to return its own address.
  r.handlerAnswersItsInterface =
      SUCCEEDED(handler->table->QueryInterface(handler, iidEnvironmentDone, &asked)) && asked == handler;
  // A successful QueryInterface added a reference, which is returned here even if the answer is
  // then rejected.
  if (asked != nullptr) static_cast<HostHandler*>(asked)->table->Release(static_cast<HostHandler*>(asked));
  if (!r.handlerAnswersItsInterface) return E_NOINTERFACE;
  complete(handler, 0, [](HostHandler* h) {
    // Read when the callback runs, so the host first sees the call succeed and then gets the
    // failure through its handler.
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

// A callback still waiting counts as much as a live object: if the DLL were unloaded, its timer
// would call code that is no longer there.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  ++record().canUnloadAsked;
  return moduleObjects == 0 && modulePending == 0 ? S_OK : S_FALSE;
}

// Lets go of the record when the DLL detaches, the view first and then the mapping's handle. The
// shared memory lasts for as long as the test keeps its own handle or view.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) {
    if (recordView != nullptr) ::UnmapViewOfFile(recordView);
    if (recordMapping != nullptr) ::CloseHandle(recordMapping);
    recordView = nullptr;
    recordMapping = nullptr;
  }
  return TRUE;
}
