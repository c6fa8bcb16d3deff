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

namespace velotrand::gui {

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;

// COREWEBVIEW2_MOVE_FOCUS_REASON, a 32-bit enumeration.
enum class MoveFocusReason : std::int32_t { Programmatic = 0, Next = 1, Previous = 2 };

// --- ICoreWebView2Settings: base IUnknown ----------------------------------------

struct ICoreWebView2SettingsVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2Settings*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2Settings*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2Settings*);
  void* get_IsScriptEnabled;
  void* put_IsScriptEnabled;
  void* get_IsWebMessageEnabled;
  void* put_IsWebMessageEnabled;
  void* get_AreDefaultScriptDialogsEnabled;
  void* put_AreDefaultScriptDialogsEnabled;
  void* get_IsStatusBarEnabled;
  void* put_IsStatusBarEnabled;
  void* get_AreDevToolsEnabled;
  HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(ICoreWebView2Settings*, BOOL enabled);
  void* get_AreDefaultContextMenusEnabled;
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(ICoreWebView2Settings*, BOOL enabled);
};
struct ICoreWebView2Settings {
  const ICoreWebView2SettingsVtbl* lpVtbl;
};

// --- ICoreWebView2: base IUnknown -------------------------------------------------

struct ICoreWebView2Vtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2*);
  HRESULT(STDMETHODCALLTYPE* get_Settings)(ICoreWebView2*, ICoreWebView2Settings** settings);
  void* get_Source;
  HRESULT(STDMETHODCALLTYPE* Navigate)(ICoreWebView2*, LPCWSTR uri);
};
struct ICoreWebView2 {
  const ICoreWebView2Vtbl* lpVtbl;
};

// --- ICoreWebView2Controller: base IUnknown ---------------------------------------

struct ICoreWebView2ControllerVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ICoreWebView2Controller*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ICoreWebView2Controller*);
  ULONG(STDMETHODCALLTYPE* Release)(ICoreWebView2Controller*);
  void* get_IsVisible;
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(ICoreWebView2Controller*, BOOL visible);
  void* get_Bounds;
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(ICoreWebView2Controller*, RECT bounds);
  void* get_ZoomFactor;
  void* put_ZoomFactor;
  void* add_ZoomFactorChanged;
  void* remove_ZoomFactorChanged;
  void* SetBoundsAndZoomFactor;
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(ICoreWebView2Controller*, MoveFocusReason reason);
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
  HRESULT(STDMETHODCALLTYPE* Close)(ICoreWebView2Controller*);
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
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)
  (ICoreWebView2Environment*, HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
};
struct ICoreWebView2Environment {
  const ICoreWebView2EnvironmentVtbl* lpVtbl;
};

// --- Completion handlers this program implements: base IUnknown, one Invoke -------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl {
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
  const ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl* lpVtbl;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl {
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

// --- Exports of EmbeddedBrowserWebView.dll ----------------------------------------

inline constexpr char kCreateEnvironmentExport[] = "CreateWebViewEnvironmentWithOptionsInternal";
inline constexpr char kCanUnloadExport[] = "DllCanUnloadNow";

// CreateWebViewEnvironmentWithOptionsInternal. The first parameter is a real C++ bool;
// runtimeType 0 is the installed (Evergreen) runtime; the options may be null.
using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// --- Interface identifiers ---------------------------------------------------------

inline constexpr GUID kIidEnvironment = {0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
inline constexpr GUID kIidController = {0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
inline constexpr GUID kIidWebView = {0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
inline constexpr GUID kIidSettings = {0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
inline constexpr GUID kIidEnvironmentCompletedHandler = {
    0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
inline constexpr GUID kIidControllerCompletedHandler = {
    0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};

// --- Slot positions ----------------------------------------------------------------

#define VELOTRAND_WV2_SLOT(table, method, slot) \
  static_assert(offsetof(table, method) == (slot) * sizeof(void*), #table "::" #method " must be slot " #slot)

VELOTRAND_WV2_SLOT(ICoreWebView2SettingsVtbl, QueryInterface, 0);
VELOTRAND_WV2_SLOT(ICoreWebView2SettingsVtbl, Release, 2);
VELOTRAND_WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreDevToolsEnabled, 12);
VELOTRAND_WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreDefaultContextMenusEnabled, 14);

VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, Release, 2);
VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, get_Settings, 3);
VELOTRAND_WV2_SLOT(ICoreWebView2Vtbl, Navigate, 5);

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
static_assert(sizeof(RECT) == 16);
static_assert(sizeof(MoveFocusReason) == 4);

}  // namespace velotrand::gui
