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
  LONG liveObjects;      // environment, controller, webview and settings objects not yet freed
  LONG canUnloadAsked;
};

inline std::wstring FakeWebView2RecordName() {
  return L"Local\\VelotrandFakeWebView2-" + std::to_wstring(::GetCurrentProcessId());
}

}  // namespace velotrand::testing
