/*
 * Describes the binary layout through which the page window talks to the WebView2 runtime. The
 * calls form a chain: the exported creation function delivers an environment to its completion
 * handler, the environment creates a controller for a parent window and delivers it to a second
 * handler, and the controller gives the web view, from which come the settings and the event
 * registrations. Objects made by the runtime are called through its own tables; handler objects
 * are made by this program and called by the runtime. Position and signature alone connect the two
 * sides, so the static_asserts at the end check positions at compile time.
 */
#pragma once

// The parts of the WebView2 runtime's COM interfaces that the page window calls or
// implements, written as plain C structures: an interface pointer points at an object
// whose first member is its table of functions, and the tables list the methods in
// the order of Microsoft's interface definitions, IUnknown's three first.
//
// Rules kept here on purpose (a slip in any of them makes the runtime run the wrong
// method, usually inside EmbeddedBrowserWebView.dll):
// - every slot up to the last one this program uses is present, in order; slots it
//   never calls are untyped placeholders that still take their place;
// - no virtual functions anywhere (a virtual destructor adds two hidden slots);
// - BOOL (4 bytes) wherever the interface says BOOL, never C++ bool;
// - RECT is passed by value where the interface passes it by value;
// - default packing.
// The static_asserts pin the byte offset of every slot that is called or implemented.

#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <cstdint>

namespace velotrand::page_window {

// Declared ahead because the tables refer to one another in their parameters; pointers to
// incomplete types are enough for that.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ProcessFailedEventHandler;

// COREWEBVIEW2_MOVE_FOCUS_REASON, a 32-bit enumeration.
enum class MoveFocusReason : std::int32_t { Programmatic = 0, Next = 1, Previous = 2 };

// COREWEBVIEW2_PROCESS_FAILED_KIND, a 32-bit enumeration. Only these three leave the
// page unusable; the others (a subframe's renderer, the GPU process, helpers) are
// dealt with by the runtime itself.
enum class ProcessFailedKind : std::int32_t {
  // The underlying type is fixed, so a variable of this type can validly hold the kinds not named
  // here. Code that switches on it needs a path for the rest.
  BrowserProcessExited = 0,       // the view is closed: it must be made anew
  RenderProcessExited = 1,        // the page shows an error page instead
  RenderProcessUnresponsive = 2,  // the page's renderer hangs
};

// EventRegistrationToken: what add_… hands out, and remove_… takes back by value.
struct EventToken {
  // Kept as a structure of one 64-bit integer, since the remove_ functions take the token itself
  // and not its address. Each registration has its own token, which has to be stored if the
  // handler is to be removed later.
  std::int64_t value;
};

// --- ICoreWebView2Settings: base IUnknown ----------------------------------------

struct ICoreWebView2SettingsVtbl {
  // The three IUnknown functions open each table here, in this order. The object is passed
  // explicitly as first argument, as C++ would pass `this`. STDMETHODCALLTYPE is __stdcall: on
  // 32-bit Windows the called function clears the stack, so a different convention would corrupt
  // it.
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2Settings*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2Settings*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2Settings*);
  // Nine placeholders, slots 3 to 11, put the next typed entry at slot 12. A void* has the size of
  // a function pointer on Windows, which is what lets it hold the place.
  void* get_IsScriptEnabled;
  void* put_IsScriptEnabled;
  void* get_IsWebMessageEnabled;
  void* put_IsWebMessageEnabled;
  void* get_AreDefaultScriptDialogsEnabled;
  void* put_AreDefaultScriptDialogsEnabled;
  void* get_IsStatusBarEnabled;
  void* put_IsStatusBarEnabled;
  void* get_AreDevToolsEnabled;
  // Slot 12, that is byte 96 with 8-byte pointers and byte 48 with 4-byte ones. The getter at 13
  // remains a placeholder between the two setters in use.
  HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(ICoreWebView2Settings*, BOOL enabled);
  void* get_AreDefaultContextMenusEnabled;
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(ICoreWebView2Settings*, BOOL enabled);
};
struct ICoreWebView2Settings {
  // The only member, so a pointer to the interface is also a pointer to its table pointer. Calls
  // read as p->lpVtbl->Method(p, ...), with the object repeated as argument.
  const ICoreWebView2SettingsVtbl* lpVtbl;
};

// --- ICoreWebView2: base IUnknown -------------------------------------------------

struct ICoreWebView2Vtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2*);
  // By the COM rule for out parameters, the caller receives a reference of its own in `settings`
  // and must Release it.
  HRESULT(STDMETHODCALLTYPE* get_Settings)(ICoreWebView2*, ICoreWebView2Settings** settings);
  void* get_Source;
  // Takes a null-terminated UTF-16 string. The HRESULT reports whether the navigation was
  // accepted; how the load turns out arrives later, through events.
  HRESULT(STDMETHODCALLTYPE* Navigate)(ICoreWebView2*, LPCWSTR uri);
  void* NavigateToString;
  // Slot 7. The `handler` is one of this program's objects; the runtime calls its table's Invoke
  // before a navigation goes ahead. `token` receives what the matching remove_ function needs.
  HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)
  (ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler* handler, EventToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_NavigationStarting)(ICoreWebView2*, EventToken token);
  // Sixteen placeholders, slots 9 to 24: eight events with an add and a remove each. Leaving out
  // one pair would move add_ProcessFailed from 25 to 23.
  void* add_ContentLoading;
  void* remove_ContentLoading;
  void* add_SourceChanged;
  void* remove_SourceChanged;
  void* add_HistoryChanged;
  void* remove_HistoryChanged;
  void* add_NavigationCompleted;
  void* remove_NavigationCompleted;
  void* add_FrameNavigationStarting;
  void* remove_FrameNavigationStarting;
  void* add_FrameNavigationCompleted;
  void* remove_FrameNavigationCompleted;
  void* add_ScriptDialogOpening;
  void* remove_ScriptDialogOpening;
  void* add_PermissionRequested;
  void* remove_PermissionRequested;
  HRESULT(STDMETHODCALLTYPE* add_ProcessFailed)
  (ICoreWebView2*, ICoreWebView2ProcessFailedEventHandler* handler, EventToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_ProcessFailed)(ICoreWebView2*, EventToken token);
  // Slots 27 to 43 are seventeen single methods and events that are not called, which brings
  // add_NewWindowRequested to slot 44.
  void* AddScriptToExecuteOnDocumentCreated;
  void* RemoveScriptToExecuteOnDocumentCreated;
  void* ExecuteScript;
  void* CapturePreview;
  void* Reload;
  void* PostWebMessageAsJson;
  void* PostWebMessageAsString;
  void* add_WebMessageReceived;
  void* remove_WebMessageReceived;
  void* CallDevToolsProtocolMethod;
  void* get_BrowserProcessId;
  void* get_CanGoBack;
  void* get_CanGoForward;
  void* GoBack;
  void* GoForward;
  void* GetDevToolsProtocolEventReceiver;
  void* Stop;
  HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)
  (ICoreWebView2*, ICoreWebView2NewWindowRequestedEventHandler* handler, EventToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_NewWindowRequested)(ICoreWebView2*, EventToken token);
  // Slots 46 to 58, thirteen placeholders before the last pair in use.
  void* add_DocumentTitleChanged;
  void* remove_DocumentTitleChanged;
  void* get_DocumentTitle;
  void* AddHostObjectToScript;
  void* RemoveHostObjectFromScript;
  void* OpenDevToolsWindow;
  void* add_ContainsFullScreenElementChanged;
  void* remove_ContainsFullScreenElementChanged;
  void* get_ContainsFullScreenElement;
  void* add_WebResourceRequested;
  void* remove_WebResourceRequested;
  void* AddWebResourceRequestedFilter;
  void* RemoveWebResourceRequestedFilter;
  HRESULT(STDMETHODCALLTYPE* add_WindowCloseRequested)
  (ICoreWebView2*, ICoreWebView2WindowCloseRequestedEventHandler* handler, EventToken* token);
  // Slot 60, the last one declared. To use a later method, every slot up to it has to be added
  // here, and the size assertion raised to match.
  HRESULT(STDMETHODCALLTYPE* remove_WindowCloseRequested)(ICoreWebView2*, EventToken token);
};
struct ICoreWebView2 {
  const ICoreWebView2Vtbl* lpVtbl;
};

// --- ICoreWebView2Controller: base IUnknown ---------------------------------------

struct ICoreWebView2ControllerVtbl {
  // The controller ties the web view to its parent window: visibility, bounds, focus and closing
  // go through here, page content through ICoreWebView2.
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2Controller*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2Controller*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2Controller*);
  void* get_IsVisible;
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(ICoreWebView2Controller*, BOOL visible);
  void* get_Bounds;
  // The 16-byte RECT is an argument, not a pointer to one. With 32-bit stdcall its four integers
  // lie directly on the stack, so declaring a pointer would shift what the callee reads and how
  // much stack it clears.
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(ICoreWebView2Controller*, RECT bounds);
  void* get_ZoomFactor;
  void* put_ZoomFactor;
  void* add_ZoomFactorChanged;
  void* remove_ZoomFactorChanged;
  void* SetBoundsAndZoomFactor;
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(ICoreWebView2Controller*, MoveFocusReason reason);
  // Ten placeholders, slots 13 to 22, between MoveFocus at 12 and the position notice at 23.
  void* add_MoveFocusRequested;
  void* remove_MoveFocusRequested;
  void* add_GotFocus;
  void* remove_GotFocus;
  void* add_LostFocus;
  void* remove_LostFocus;
  void* add_AcceleratorKeyPressed;
  void* remove_AcceleratorKeyPressed;
  void* get_ParentWindow;
  void* put_ParentWindow;
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(ICoreWebView2Controller*);
  // Closing is separate from reference counting: Release gives back one reference, while Close
  // shuts the view down even if other references remain.
  HRESULT(STDMETHODCALLTYPE* Close)(ICoreWebView2Controller*);
  // The web view comes back with a reference for the caller, to be released independently of the
  // controller's.
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(ICoreWebView2Controller*, ICoreWebView2** webView);
};
struct ICoreWebView2Controller {
  const ICoreWebView2ControllerVtbl* lpVtbl;
};

// --- ICoreWebView2Environment: base IUnknown --------------------------------------

struct ICoreWebView2EnvironmentVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2Environment*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2Environment*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2Environment*);
  // Asynchronous: the HRESULT tells only whether creation started. The controller, or the error,
  // reaches the handler's Invoke, and for that the thread that made the call must pump window
  // messages.
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)
  (ICoreWebView2Environment*, HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
};
struct ICoreWebView2Environment {
  const ICoreWebView2EnvironmentVtbl* lpVtbl;
};

// --- Completion handlers this program implements: base IUnknown, one Invoke -------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl {
  // This program fills this table and the runtime calls it, so all four entries must be valid
  // functions. In tables that the runtime fills, by contrast, slots after the last one used can
  // simply be left undeclared.
  HRESULT(STDMETHODCALLTYPE* QueryInterface)
  (ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  // `environment` is borrowed: AddRef it to keep it.
  HRESULT(STDMETHODCALLTYPE* Invoke)
  (ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*, HRESULT errorCode,
   ICoreWebView2Environment* environment);
};
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
  // An implementing object must keep this pointer at offset 0 and can place its reference count
  // and other data after it. The runtime hands the same address back as first argument, from which
  // the object is recovered.
  const ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl* lpVtbl;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl {
  // Same four slots as the environment's handler; only the type delivered by Invoke differs. The
  // error code has to be tested before the controller is used.
  HRESULT(STDMETHODCALLTYPE* QueryInterface)
  (ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*);
  // `controller` is borrowed: AddRef it to keep it.
  HRESULT(STDMETHODCALLTYPE* Invoke)
  (ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*, HRESULT errorCode, ICoreWebView2Controller* controller);
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler {
  const ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl* lpVtbl;
};

// --- Event arguments: base IUnknown ------------------------------------------------
// Strings they hand out are the caller's, to be freed with CoTaskMemFree.

struct ICoreWebView2NavigationStartingEventArgsVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2NavigationStartingEventArgs*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2NavigationStartingEventArgs*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2NavigationStartingEventArgs*);
  // On success `uri` receives a newly allocated UTF-16 string, so each call needs its own
  // CoTaskMemFree.
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NavigationStartingEventArgs*, LPWSTR* uri);
  void* get_IsUserInitiated;
  void* get_IsRedirected;
  void* get_RequestHeaders;
  void* get_Cancel;
  // Slot 8, after four placeholders. TRUE stops the navigation. It has to be set while the
  // handler's Invoke is running, since the arguments are only lent for that call.
  HRESULT(STDMETHODCALLTYPE* put_Cancel)(ICoreWebView2NavigationStartingEventArgs*, BOOL cancel);
};
struct ICoreWebView2NavigationStartingEventArgs {
  const ICoreWebView2NavigationStartingEventArgsVtbl* lpVtbl;
};

// In this one each setter comes before its getter.
struct ICoreWebView2NewWindowRequestedEventArgsVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2NewWindowRequestedEventArgs*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2NewWindowRequestedEventArgs*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2NewWindowRequestedEventArgs*);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NewWindowRequestedEventArgs*, LPWSTR* uri);
  // The pair takes slots 4 and 5, whatever its inner order, and so leaves put_Handled at slot 6.
  void* put_NewWindow;
  void* get_NewWindow;
  // TRUE tells the runtime that the request has been dealt with; with no window supplied through
  // put_NewWindow, none is opened.
  HRESULT(STDMETHODCALLTYPE* put_Handled)(ICoreWebView2NewWindowRequestedEventArgs*, BOOL handled);
};
struct ICoreWebView2NewWindowRequestedEventArgs {
  const ICoreWebView2NewWindowRequestedEventArgsVtbl* lpVtbl;
};

struct ICoreWebView2ProcessFailedEventArgsVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2ProcessFailedEventArgs*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2ProcessFailedEventArgs*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2ProcessFailedEventArgs*);
  // Writes 32 bits through `kind`, which is why the enumeration has a fixed 32-bit type: a
  // narrower one would let the write run over neighbouring memory.
  HRESULT(STDMETHODCALLTYPE* get_ProcessFailedKind)(ICoreWebView2ProcessFailedEventArgs*, ProcessFailedKind* kind);
};
struct ICoreWebView2ProcessFailedEventArgs {
  const ICoreWebView2ProcessFailedEventArgsVtbl* lpVtbl;
};

// --- Event handlers this program implements: base IUnknown, one Invoke ------------
// `sender` and `args` are borrowed for the call.

struct ICoreWebView2NavigationStartingEventHandlerVtbl {
  // The runtime can ask a handler for its interfaces. QueryInterface should answer to IUnknown and
  // the handler's own identifier with an added reference, and to others with E_NOINTERFACE and a
  // null pointer.
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2NavigationStartingEventHandler*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2NavigationStartingEventHandler*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2NavigationStartingEventHandler*);
  HRESULT(STDMETHODCALLTYPE* Invoke)
  (ICoreWebView2NavigationStartingEventHandler*, ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args);
};
struct ICoreWebView2NavigationStartingEventHandler {
  const ICoreWebView2NavigationStartingEventHandlerVtbl* lpVtbl;
};

struct ICoreWebView2NewWindowRequestedEventHandlerVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2NewWindowRequestedEventHandler*, REFIID, void**);
  // Registration makes the runtime hold a reference, so the handler must live until its count
  // reaches zero, not merely until the code that registered it returns.
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2NewWindowRequestedEventHandler*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2NewWindowRequestedEventHandler*);
  HRESULT(STDMETHODCALLTYPE* Invoke)
  (ICoreWebView2NewWindowRequestedEventHandler*, ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args);
};
struct ICoreWebView2NewWindowRequestedEventHandler {
  const ICoreWebView2NewWindowRequestedEventHandlerVtbl* lpVtbl;
};

struct ICoreWebView2WindowCloseRequestedEventHandlerVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2WindowCloseRequestedEventHandler*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2WindowCloseRequestedEventHandler*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2WindowCloseRequestedEventHandler*);
  // `args` is typed as plain IUnknown, yet still has to be declared: without it the 32-bit stack
  // would not balance.
  HRESULT(STDMETHODCALLTYPE* Invoke)
  (ICoreWebView2WindowCloseRequestedEventHandler*, ICoreWebView2* sender,
   IUnknown* args);  // the arguments carry nothing
};
struct ICoreWebView2WindowCloseRequestedEventHandler {
  const ICoreWebView2WindowCloseRequestedEventHandlerVtbl* lpVtbl;
};

struct ICoreWebView2ProcessFailedEventHandlerVtbl {
  // An implementation's Invoke returns an HRESULT to the runtime, so C++ exceptions have to be
  // caught inside it and not cross this boundary.
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2ProcessFailedEventHandler*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2ProcessFailedEventHandler*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2ProcessFailedEventHandler*);
  HRESULT(STDMETHODCALLTYPE* Invoke)
  (ICoreWebView2ProcessFailedEventHandler*, ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args);
};
struct ICoreWebView2ProcessFailedEventHandler {
  const ICoreWebView2ProcessFailedEventHandlerVtbl* lpVtbl;
};

// --- Exports of EmbeddedBrowserWebView.dll ----------------------------------------

inline constexpr char kCreateEnvironmentExport[] = "CreateWebViewEnvironmentWithOptionsInternal";
// The standard COM export that answers S_OK when the DLL has no objects in use and S_FALSE while
// it does.
inline constexpr char kCanUnloadExport[] = "DllCanUnloadNow";

// CreateWebViewEnvironmentWithOptionsInternal. The first parameter is a real C++ bool;
// runtimeType 0 is the installed (Evergreen) runtime; the options may be null.
using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// --- Interface identifiers ---------------------------------------------------------

inline constexpr GUID kIidEnvironment = {0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
// The first four identifiers name interfaces the runtime implements; those from
// kIidEnvironmentCompletedHandler on name handlers implemented here. A wrong digit would still
// compile, and QueryInterface would then fail to recognise the interface.
inline constexpr GUID kIidController = {0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
inline constexpr GUID kIidWebView = {0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
inline constexpr GUID kIidSettings = {0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
inline constexpr GUID kIidEnvironmentCompletedHandler = {
    0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
inline constexpr GUID kIidControllerCompletedHandler = {
    0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
inline constexpr GUID kIidNavigationStartingHandler = {
    0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
inline constexpr GUID kIidNewWindowRequestedHandler = {
    0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
inline constexpr GUID kIidWindowCloseRequestedHandler = {
    0x5C19E9E0, 0x092F, 0x486B, {0xAF, 0xFA, 0xCA, 0x82, 0x31, 0x91, 0x30, 0x39}};
inline constexpr GUID kIidProcessFailedHandler = {
    0x79E0AEA4, 0x990B, 0x42D9, {0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1}};

// --- Slot positions ----------------------------------------------------------------

#define VELOTRAND_WV2_SLOT(table, method, slot) \
  static_assert(offsetof(table, method) == (slot) * sizeof(void*), #table "::" #method " must be slot " #slot)

// Each line compares a field's byte offset with slot times pointer size, so the same numbers hold
// for 32-bit and 64-bit builds. A placeholder missing or added before a checked slot stops the
// build. Parameter types are not covered, nor are two placeholders swapped with each other.
VELOTRAND_WV2_SLOT(ICoreWebView2SettingsVtbl, QueryInterface, 0);
VELOTRAND_WV2_SLOT(ICoreWebView2SettingsVtbl, Release, 2);
VELOTRAND_WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreDevToolsEnabled, 12);
VELOTRAND_WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreDefaultContextMenusEnabled, 14);

VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, Release, 2);
VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, get_Settings, 3);
VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, Navigate, 5);
VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, add_NavigationStarting, 7);
VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, remove_NavigationStarting, 8);
// Slot 25 means byte 200 with 8-byte pointers: three IUnknown entries plus the 22 slots from
// get_Settings to remove_PermissionRequested.
VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, add_ProcessFailed, 25);
VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, remove_ProcessFailed, 26);
VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, add_NewWindowRequested, 44);
VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, remove_NewWindowRequested, 45);
VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, add_WindowCloseRequested, 59);
VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, remove_WindowCloseRequested, 60);
// Slots 0 to 60 make 61 entries, 488 bytes with 8-byte pointers. The offsets above would not
// notice an entry appended after the last one; this does.
static_assert(sizeof(ICoreWebView2Vtbl) == 61 * sizeof(void*));

VELOTRAND_WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_Uri, 3);
VELOTRAND_WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, put_Cancel, 8);
VELOTRAND_WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_Uri, 3);
VELOTRAND_WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, put_Handled, 6);
VELOTRAND_WV2_SLOT(ICoreWebView2ProcessFailedEventArgsVtbl, get_ProcessFailedKind, 3);

// Invoke at slot 3 is the entry the runtime calls on these handlers, directly after IUnknown's
// three.
VELOTRAND_WV2_SLOT(ICoreWebView2NavigationStartingEventHandlerVtbl, Invoke, 3);
VELOTRAND_WV2_SLOT(ICoreWebView2NewWindowRequestedEventHandlerVtbl, Invoke, 3);
VELOTRAND_WV2_SLOT(ICoreWebView2WindowCloseRequestedEventHandlerVtbl, Invoke, 3);
VELOTRAND_WV2_SLOT(ICoreWebView2ProcessFailedEventHandlerVtbl, Invoke, 3);

VELOTRAND_WV2_SLOT(ICoreWebView2ControllerVtbl, AddRef, 1);
VELOTRAND_WV2_SLOT(ICoreWebView2ControllerVtbl, Release, 2);
VELOTRAND_WV2_SLOT(ICoreWebView2ControllerVtbl, put_IsVisible, 4);
VELOTRAND_WV2_SLOT(ICoreWebView2ControllerVtbl, put_Bounds, 6);
VELOTRAND_WV2_SLOT(ICoreWebView2ControllerVtbl, MoveFocus, 12);
VELOTRAND_WV2_SLOT(ICoreWebView2ControllerVtbl, NotifyParentWindowPositionChanged, 23);
VELOTRAND_WV2_SLOT(ICoreWebView2ControllerVtbl, Close, 24);
VELOTRAND_WV2_SLOT(ICoreWebView2ControllerVtbl, get_CoreWebView2, 25);

VELOTRAND_WV2_SLOT(ICoreWebView2EnvironmentVtbl, AddRef, 1);
VELOTRAND_WV2_SLOT(ICoreWebView2EnvironmentVtbl, Release, 2);
VELOTRAND_WV2_SLOT(ICoreWebView2EnvironmentVtbl, CreateCoreWebView2Controller, 3);

VELOTRAND_WV2_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl, QueryInterface, 0);
VELOTRAND_WV2_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl, AddRef, 1);
VELOTRAND_WV2_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl, Release, 2);
VELOTRAND_WV2_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl, Invoke, 3);
VELOTRAND_WV2_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl, QueryInterface, 0);
VELOTRAND_WV2_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl, AddRef, 1);
VELOTRAND_WV2_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl, Release, 2);
VELOTRAND_WV2_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl, Invoke, 3);

#undef VELOTRAND_WV2_SLOT

// The sizes of what crosses the boundary by value.
static_assert(sizeof(BOOL) == 4);
// Four 32-bit integers, as put_Bounds expects them by value.
static_assert(sizeof(RECT) == 16);
static_assert(sizeof(MoveFocusReason) == 4);
static_assert(sizeof(ProcessFailedKind) == 4);
// The token has to stay exactly one 64-bit value: the add_ functions write 8 bytes through the
// pointer, and the remove_ functions read 8 bytes from the arguments.
static_assert(sizeof(EventToken) == 8);

}  // namespace velotrand::page_window
