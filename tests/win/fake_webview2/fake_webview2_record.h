#pragma once

// What the fake WebView2 runtime (fake_webview2.cpp, a DLL) is asked to do and what
// it saw the host do. The test program keeps the record in a named shared memory
// section, so that it outlives the DLL, which the host loads and frees as it sees fit.

#include <windows.h>

#include <string>

namespace velotrand::testing {

// Where the fake fails, when a test asks it to.
enum FakeWebView2Failure : LONG {
  kFakeFailsNowhere = 0,
  kFakeExportFails = 1,          // the creation export returns E_FAIL
  kFakeEnvironmentFails = 2,     // the environment arrives with E_ACCESSDENIED
  kFakeControllerCallFails = 3,  // CreateCoreWebView2Controller returns E_INVALIDARG
  kFakeControllerFails = 4,      // the controller arrives with ERROR_INVALID_STATE
  kFakeControllerLate = 5,       // the controller arrives after lateMilliseconds
};

// An event a test has the fake raise on its newest view.
enum FakeWebView2Event : LONG {
  kFakeRaisesNothing = 0,
  kFakeNavigationStarting = 1,    // to raiseUri, as a link or a script of the page starts it
  kFakeNewWindowRequested = 2,    // for raiseUri, as target=_blank or window.open asks
  kFakeWindowCloseRequested = 3,  // the page called window.close()
  kFakeProcessFailed = 4,         // of kind raiseKind (COREWEBVIEW2_PROCESS_FAILED_KIND)
};

struct FakeWebView2Record {
  // Set by the test.
  LONG failure;
  LONG lateMilliseconds;

  // The creation export's arguments.
  LONG createCalls;
  LONG checkRunningInstance;
  LONG runtimeType;
  LONG optionsGiven;
  LONG handlerAnswersItsInterface;  // the environment handler's QueryInterface for its own IID
  wchar_t userDataFolder[MAX_PATH];

  // The controller's parent window, and whether it was visible when the controller was asked for.
  LONG64 parentWindow;
  LONG parentVisibleAtCreation;

  // Settings: -1 until the host sets them, then the value it passed.
  LONG devToolsEnabled;
  LONG contextMenusEnabled;

  wchar_t navigated[1024];
  LONG navigations;

  RECT bounds;
  LONG boundsCalls;
  LONG visible;  // -1 until set
  LONG focusMoves;
  LONG lastFocusReason;
  LONG positionNotices;

  LONG controllersMade;
  LONG controllersClosed;
  LONG lateDeliveries;
  LONG callsAfterClose;  // controller methods called after Close
  LONG wrongSlotCalls;   // methods the host should never call (a misplaced slot)
  LONG lastWrongSlot;    // interface * 100 + slot: 1 environment, 2 controller, 3 webview, 4 settings
  LONG liveObjects;      // the fake's objects (event arguments too) not yet freed
  LONG canUnloadAsked;

  // An event to raise: the test fills in its details, then sets raiseEvent. The newest
  // view (number `views`, counted over every copy of the library) takes it from its window thread's message loop (as
  // the runtime delivers events), raises it, and counts it in `raised`.
  LONG views;
  LONG raiseEvent;  // FakeWebView2Event; back to 0 once taken
  wchar_t raiseUri[1024];
  LONG raiseKind;
  LONG raised;
  LONG lastCancelled;  // the host's Cancel for the last NavigationStarting
  LONG lastHandled;    // the host's Handled for the last NewWindowRequested

  // What the views showed: the last navigation that went ahead (the host's Navigate
  // starts one too) and how many did, and the new windows the host left to the
  // runtime to open.
  wchar_t loaded[1024];
  LONG loads;
  LONG popups;
  LONG eventHandlers;  // the host's event handlers that views hold
};

inline std::wstring FakeWebView2RecordName() {
  return L"Local\\VelotrandFakeWebView2-" + std::to_wstring(::GetCurrentProcessId());
}

}  // namespace velotrand::testing
