// The WebView2 page window: finding the runtime in the registry, and the host driven
// through a fake runtime library (tests/win/fake_webview2) registered in the test
// prefix's HKEY_CURRENT_USER, as the updater registers a per-user install.

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/log.h"
#include "base/wide_win.h"
#include "gui/app.h"
#include "tray/state.h"
#include "page_window/webview2_host_win.h"
#include "page_window/webview2_runtime_win.h"
#include "support/eventually.h"
#include "support/recorder.h"
#include "support/running_shell.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "win/fake_webview2/fake_webview2_record.h"

namespace velotrand::gui {
namespace {

using namespace page_window;
using namespace tray;

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeWebView2Record;
using testing::LogCapture;
using testing::Recorder;
using testing::TempDir;

const std::wstring kRuntimeId = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// A runtime can be registered in two places under a root. ClientState holds the whole version
// folder in its EBWebView value, while Clients splits it into pv, the version, and location, the
// folder above it.
const std::wstring kClientState = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\" + kRuntimeId;
const std::wstring kClients = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\" + kRuntimeId;
const wchar_t kLibraryPath[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// Creates the key when it is missing and leaves its other values alone. A failed ASSERT returns
// from this helper only, so the calling test goes on, with the failure recorded.
void setString(HKEY root, const std::wstring& subkey, const wchar_t* name, const std::wstring& data) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
}

// Leaves HKEY_CURRENT_USER without any WebView2 Runtime entry.
void unregisterRuntimes() {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kClientState.c_str());
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kClients.c_str());
}

// Puts a copy of `library` (a file next to the test program, or none for an empty
// folder) where the runtime `versionFolder` keeps it.
void placeLibrary(const std::filesystem::path& versionFolder, const char* library) {
  const std::filesystem::path target = versionFolder / kLibraryPath;
  // copy_file does not create folders, and the library lies two folders below the version folder.
  // These filesystem calls throw on failure, so a library that cannot be copied fails the test
  // here and not later as a puzzling probe result.
  std::filesystem::create_directories(target.parent_path());
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::filesystem::copy_file(std::filesystem::path(self).parent_path() / library, target,
                             std::filesystem::copy_options::overwrite_existing);
}

// The search resumes one character after each match, so overlapping matches count as well: "aa" is
// found twice in "aaa".
int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Handles this thread's messages until `done` holds, for at most `limit`.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is asked before the clock, so one that already holds returns true whatever the
  // limit. The wait in the loop ends on input or after 20 ms, which lets a change made without any
  // message be noticed too.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return true;
}

// A field of the fake's record, read while another thread may be writing it.
LONG now(LONG& field) { return ::InterlockedCompareExchange(&field, 0, 0); }

// The top-level windows of this thread titled "Velotrand".
int pageWindowsOfThisThread() {
  // EnumThreadWindows lists hidden windows as well, so a frame that was made but never shown is
  // counted. That is what the failure tests rely on to find one left behind.
  int count = 0;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM found) {
        wchar_t title[64] = {};
        ::GetWindowTextW(window, title, 64);
        // The lambda has to be captureless to convert to the callback type, so the counter travels
        // as a pointer in the LPARAM.
        if (std::wstring(title) == L"Velotrand") ++*reinterpret_cast<int*>(found);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

// RECT is a plain Windows struct without a comparison of its own. Because this operator is in the
// test's namespace and RECT in the global one, gtest's own templates would not find it; that is
// why rectangles are compared inside EXPECT_TRUE and not with EXPECT_EQ.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// --- Finding the runtime -------------------------------------------------------------------

struct Entry {
  bool clientState;  // else Clients
  const wchar_t* name;
  std::wstring data;  // "@" stands for the test's folder
};

// One registry state and the answer it must give. An empty version selects the failing branch,
// where error is searched for in the message; otherwise version and libraryFolder are compared and
// error is not looked at.
struct ProbeCase {
  const char* name;
  std::vector<Entry> entries;
  std::vector<std::wstring> libraries;  // version folders, under the test's folder, that hold the library
  std::string version;                  // expected, or empty when the probe must fail
  std::wstring libraryFolder;           // where the found library is
  std::string error;                    // part of the expected error
};

// Replaces the first "@" only. Data without one, such as a bare version number, comes back
// unchanged, so every entry can go through here.
std::wstring expand(const std::wstring& data, const std::filesystem::path& folder) {
  std::wstring out = data;
  if (const auto at = out.find(L'@'); at != std::wstring::npos) out.replace(at, 1, folder.wstring());
  return out;
}

TEST(WebView2Runtime, FindsTheRegisteredRuntimeThatCanBeLoaded) {
  const std::wstring v120 = L"@\\Application\\120.0.2210.91";
  const std::vector<ProbeCase> cases = {
      {"nothing registered", {}, {}, "", L"", "no hay ningún WebView2 Runtime registrado"},
      {"the updater's version folder",
       {{true, L"EBWebView", v120}},
       {L"Application\\120.0.2210.91"},
       "120.0.2210.91",
       L"Application\\120.0.2210.91",
       ""},
      {"the version folder with a final backslash",
       {{true, L"EBWebView", v120 + L"\\"}},
       {L"Application\\120.0.2210.91"},
       "120.0.2210.91",
       L"Application\\120.0.2210.91",
       ""},
      {"pv in location",
       {{false, L"pv", L"121.0.2277.83"}, {false, L"location", L"@\\Application"}},
       {L"Application\\121.0.2277.83"},
       "121.0.2277.83",
       L"Application\\121.0.2277.83",
       ""},
      {"pv 0.0.0.0 means uninstalled",
       {{false, L"pv", L"0.0.0.0"}, {false, L"location", L"@\\Application"}},
       {L"Application\\0.0.0.0"},
       "",
       L"",
       "HKCU Clients: versión 0.0.0.0"},
      {"just below the minimum",
       {{false, L"pv", L"86.0.615.99"}, {false, L"location", L"@\\Application"}},
       {L"Application\\86.0.615.99"},
       "",
       L"",
       "versión 86.0.615.99 anterior a la mínima 86.0.616.0"},
      {"the minimum itself",
       {{false, L"pv", L"86.0.616.0"}, {false, L"location", L"@\\Application"}},
       {L"Application\\86.0.616.0"},
       "86.0.616.0",
       L"Application\\86.0.616.0",
       ""},
      {"100 is newer than 99, as numbers",
       {{true, L"EBWebView", L"@\\Application\\100.0.0.0"}},
       {L"Application\\100.0.0.0"},
       "100.0.0.0",
       L"Application\\100.0.0.0",
       ""},
      {"the library is missing", {{true, L"EBWebView", v120}}, {}, "", L"", "HKCU ClientState: falta "},
      {"a stale folder gives way to pv",
       {{true, L"EBWebView", L"@\\Application\\99.9.9.9"},
        {false, L"pv", L"120.0.2210.91"},
        {false, L"location", L"@\\Application"}},
       {L"Application\\120.0.2210.91"},
       "120.0.2210.91",
       L"Application\\120.0.2210.91",
       ""},
      {"not four numbers",
       {{false, L"pv", L"120.0.2210"}, {false, L"location", L"@\\Application"}},
       {},
       "",
       L"",
       "versión «120.0.2210» no válida"},
      {"pv without location", {{false, L"pv", L"120.0.2210.91"}}, {}, "", L"", "HKCU Clients: sin «location»"},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder and starts without entries, so a library or value from the
    // case before cannot make this one pass. The entries name full paths inside this folder, which
    // is why they are expanded here and not in the table.
    TempDir dir;
    unregisterRuntimes();
    for (const Entry& e : c.entries) {
      setString(HKEY_CURRENT_USER, e.clientState ? kClientState : kClients, e.name, expand(e.data, dir.path()));
    }
    for (const std::wstring& folder : c.libraries) placeLibrary(dir.path() / folder, VELOTRAND_FAKE_WEBVIEW2);

    const auto found = FindWebView2Runtime();
    if (c.version.empty()) {
      // What follows << is evaluated only when the assertion fails, that is, when found does hold
      // a value; reading Version is therefore valid there. The same goes for error() in the other
      // branch.
      ASSERT_FALSE(found) << found->Version;
      EXPECT_NE(found.error().Message().find(c.error), std::string::npos) << found.error().Message();
    } else {
      ASSERT_TRUE(found) << found.error().Message();
      EXPECT_EQ(found->Version, c.version);
      std::error_code ec;
      // equivalent asks whether both paths lead to the same file, so the final backslash in one
      // case or another spelling does not matter. If either file is missing it returns false
      // through ec, and the check fails without an exception.
      EXPECT_TRUE(std::filesystem::equivalent(found->Library, dir.path() / c.libraryFolder / kLibraryPath, ec))
          << base::Narrow(found->Library.wstring());
    }
    unregisterRuntimes();
  }
}

TEST(WebView2Runtime, MachineBeforeUserAndEachRefusalExplained) {
  // Two subkeys of the user's hive play the machine and user roots, so the search order can be
  // tested without writing to HKEY_LOCAL_MACHINE.
  const std::wstring sandbox = L"Software\\VelotrandTests\\WebView2Roots";
  HKEY machine = nullptr;
  HKEY user = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (sandbox + L"\\machine").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &machine, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (sandbox + L"\\user").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &user, nullptr),
            ERROR_SUCCESS);
  TempDir dir;
  placeLibrary(dir.path() / "machine" / "120.0.2210.91", VELOTRAND_FAKE_WEBVIEW2);
  placeLibrary(dir.path() / "user" / "121.0.2277.83", VELOTRAND_FAKE_WEBVIEW2);
  setString(machine, kClientState, L"EBWebView", (dir.path() / "machine" / "120.0.2210.91").wstring());
  setString(user, kClientState, L"EBWebView", (dir.path() / "user" / "121.0.2277.83").wstring());
  // The order of this array is the search order, and the labels are what the error message uses to
  // name each root.
  const RuntimeRegistryRoot roots[] = {{machine, "HKLM"}, {user, "HKCU"}};

  auto found = FindWebView2RuntimeUnder(roots);
  ASSERT_TRUE(found) << found.error().Message();
  // The user's 121.0.2277.83 is newer and just as usable, so this result shows that the order of
  // the roots decides and not the highest version.
  EXPECT_EQ(found->Version, "120.0.2210.91") << "the per-machine install comes first";

  // The second call replaces the value written above. Only the machine's entry changes, so the
  // user's install is now the first that can be used.
  setString(machine, kClientState, L"EBWebView", (dir.path() / "machine" / "0.0.0.0").wstring());
  found = FindWebView2RuntimeUnder(roots);
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(found->Version, "121.0.2277.83") << "an unusable per-machine entry gives way to the user's";

  // From here each entry fails for a reason of its own: the machine's by its version, the user's
  // ClientState by its removed library, and the user's Clients by a version below the minimum. The
  // message must list them in search order, root by root and ClientState before Clients. The
  // machine's Clients key was never written, and it is not mentioned.
  setString(user, kClients, L"pv", L"85.0.564.70");
  setString(user, kClients, L"location", dir.path().wstring());
  std::filesystem::remove_all(dir.path() / "user");
  found = FindWebView2RuntimeUnder(roots);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().Message(),
            "ningún WebView2 Runtime registrado sirve: HKLM ClientState: versión 0.0.0.0; HKCU ClientState: falta " +
                base::Narrow((dir.path() / "user" / "121.0.2277.83" / kLibraryPath).wstring()) +
                "; HKCU Clients: versión 85.0.564.70 anterior a la mínima 86.0.616.0");

  ::RegCloseKey(machine);
  ::RegCloseKey(user);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VelotrandTests");
}

TEST(WebView2Runtime, WithoutARuntimeEveryRequestOpensTheBrowser) {
  unregisterRuntimes();
  const auto host = NewWebView2Host();
  const auto version = host->RuntimeVersion();
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().Message(), "no hay ningún WebView2 Runtime registrado");

  // The log and the recorder are declared before the app, and running after it. Destruction goes
  // the other way round, so the shell stops while everything its callbacks use still exists.
  LogCapture log;
  Recorder<std::string> browser;
  Options options;
  options.URL = "http://127.0.0.1:47831/?k=abc";
  Desktop desktop;
  desktop.Host = host;
  desktop.OpenInBrowser = [&browser](const std::string& url) { browser.Add(url); };
  desktop.WithTray = false;
  auto app = std::make_unique<App>(options, desktop);
  const testing::RunningShell running(*app);
  // The first opening comes from starting the shell, the second from Show below. Waiting for the
  // first keeps the two requests apart.
  ASSERT_TRUE(browser.WaitForCount(1));
  app->PageSeen();  // the tab has loaded the page
  app->Show();
  ASSERT_TRUE(browser.WaitForCount(2));
  EXPECT_EQ(browser.Items(), (std::vector<std::string>{options.URL, options.URL}));
  // Two openings must leave two log lines, so the reason is given for each request and not just
  // for the first.
  EXPECT_EQ(
      countOf(log.Text(),
              "WebView2 Runtime no instalado (no hay ningún WebView2 Runtime registrado): se abre en el navegador"),
      2);
}

// --- The host through the fake runtime -----------------------------------------------------

// The fake's record, shared with every copy of the fake library the host loads.
class FakeRecord {
 public:
  // INVALID_HANDLE_VALUE asks for memory backed by the paging file instead of a file on disk.
  // Since the mapping is named, a library loaded into this process that opens the same name sees
  // the same bytes. Nothing here unmaps the view or closes the handle, so references to the record
  // stay valid until the program ends.
  FakeRecord() {
    mapping_ = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(FakeWebView2Record),
                                    testing::FakeWebView2RecordName().c_str());
    view_ = static_cast<FakeWebView2Record*>(
        ::MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(FakeWebView2Record)));
  }
  // Everything but the count of views, which tells the newest one from views that a
  // failed test left open.
  FakeWebView2Record& Reset() {
    const LONG views = view_->views;
    std::memset(view_, 0, sizeof *view_);
    view_->views = views;
    // -1 is neither TRUE nor FALSE, so a check for either one fails unless the setting has really
    // been written since the reset.
    view_->devToolsEnabled = view_->contextMenusEnabled = view_->visible = -1;
    return *view_;
  }

 private:
  HANDLE mapping_;
  FakeWebView2Record* view_;
};

// Each call returns the same memory, cleared, so it also wipes what references from earlier calls
// show. Call it before the host creates anything, and set failure and the other inputs after it.
FakeWebView2Record& freshRecord() {
  static FakeRecord shared;  // kept for the whole program: library copies may stay loaded
  return shared.Reset();
}

// What App asks of a page window.
WindowOptions pageOptions(std::string userDataFolder) {
  WindowOptions options;
  options.Title = "Velotrand";
  // These are outer sizes, frame included: the frame test expects 1040 by 780 from GetWindowRect.
  options.Width = 1040;
  options.Height = 780;
  options.Centered = true;
  options.UserDataFolder = std::move(userDataFolder);
  options.IconResource = 1;
  options.FocusPageOnActivate = true;
  return options;
}

// Clears the per-user runtime entries before and after each test. gtest runs TearDown even when an
// ASSERT has left the body early, so a failed test does not leave its runtime registered for the
// next.
class WebView2Host : public ::testing::Test {
 protected:
  void SetUp() override { unregisterRuntimes(); }
  void TearDown() override { unregisterRuntimes(); }

  // Installs a copy of `library` as the per-user runtime `version`; the library's path.
  std::filesystem::path install(const char* library, const std::wstring& version = L"120.0.2210.91") {
    const std::filesystem::path folder = dir_.path() / "Application" / version;
    placeLibrary(folder, library);
    // There is a single EBWebView value, so a second install replaces the registration of the
    // first, while both libraries stay on disk.
    setString(HKEY_CURRENT_USER, kClientState, L"EBWebView", folder.wstring());
    return folder / kLibraryPath;
  }

  TempDir dir_;
};

// Follows one window through its whole life: created, navigated, driven from another thread and
// closed. Create and Run are called on this thread, which therefore owns the window and its
// messages. The record is compared after each stage, and the final counts show whether everything
// was given back.
TEST_F(WebView2Host, ShowsThePageWithToolsOffFollowsTheWindowAndReleasesEverything) {
  const std::filesystem::path library = install(VELOTRAND_FAKE_WEBVIEW2);
  FakeWebView2Record& fake = freshRecord();
  const auto host = NewWebView2Host();
  EXPECT_EQ(host->RuntimeVersion().value_or("none"), "120.0.2210.91");

  // The folder is relative on purpose: the check on userDataFolder below expects the absolute
  // form, so the host has to resolve it before the runtime gets it.
  const std::filesystem::path relativeFolder = std::filesystem::path("datos") / "WebView2";
  std::unique_ptr<Window> window = host->Create(pageOptions(base::PathToUtf8(relativeFolder)));
  ASSERT_NE(window, nullptr);

  // The environment as the host asked for it.
  EXPECT_EQ(fake.createCalls, 1);
  EXPECT_EQ(fake.checkRunningInstance, 1);
  EXPECT_EQ(fake.runtimeType, 0);
  EXPECT_EQ(fake.optionsGiven, 0);
  EXPECT_EQ(fake.handlerAnswersItsInterface, 1);
  EXPECT_EQ(std::wstring(fake.userDataFolder), std::filesystem::absolute(relativeFolder).wstring());

  // The frame: hidden until the page was ready, then shown with the fixed look.
  const HWND frame = reinterpret_cast<HWND>(fake.parentWindow);
  ASSERT_TRUE(::IsWindow(frame));
  EXPECT_EQ(fake.parentVisibleAtCreation, 0);
  EXPECT_TRUE(::IsWindowVisible(frame));
  // GetParent can also return an owner, whereas GA_PARENT gives the real parent. For a top-level
  // window that is the desktop, which rules out a child or message-only window.
  EXPECT_EQ(::GetAncestor(frame, GA_PARENT), ::GetDesktopWindow());
  wchar_t title[64] = {};
  ::GetWindowTextW(frame, title, 64);
  EXPECT_EQ(std::wstring(title), L"Velotrand");
  RECT outer{};
  ::GetWindowRect(frame, &outer);
  EXPECT_EQ(outer.right - outer.left, 1040);
  EXPECT_EQ(outer.bottom - outer.top, 780);
  RECT area{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // Left plus right is twice the middle, which avoids halves. On a work area 1920 wide, 880 pixels
  // are spare, so the window spans 440 to 1480 and both sums are 1920. With an odd spare width the
  // sums differ by 1, which is allowed.
  EXPECT_NEAR(outer.left + outer.right, area.left + area.right, 1) << "centred across";
  EXPECT_NEAR(outer.top + outer.bottom, area.top + area.bottom, 1) << "centred down";
  EXPECT_NE(::SendMessageW(frame, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(::SendMessageW(frame, WM_GETICON, ICON_SMALL, 0), 0);

  // The page: no developer tools, no default context menu, filling the client area.
  EXPECT_EQ(fake.devToolsEnabled, FALSE);
  EXPECT_EQ(fake.contextMenusEnabled, FALSE);
  EXPECT_EQ(fake.visible, TRUE);
  RECT client{};
  ::GetClientRect(frame, &client);
  EXPECT_TRUE(fake.bounds == client);
  EXPECT_GE(fake.focusMoves, 1) << "the window was activated when shown";

  window->Navigate("http://127.0.0.1:47831/?k=abc");
  EXPECT_EQ(std::wstring(fake.navigated), L"http://127.0.0.1:47831/?k=abc");

  // Another thread minimises it, raises it as the shell's Show does, resizes and
  // moves it, and closes it. Each step notes what the page saw, on the window's thread.
  struct Seen {
    // The flags and visibilities start at values that the checks below refuse, and the counts
    // start equal where growth is expected, so a step that never ran shows up as a failure.
    bool minimised = false;
    LONG visibleWhileMinimised = -1;
    LONG focusMovesBefore = 0;
    bool restored = false;
    bool foreground = false;
    LONG visibleAfter = -1;
    LONG focusMovesAfter = 0;
    LONG positionNoticesBefore = 0;
    LONG positionNoticesAfter = 0;
    RECT clientAfterResize{};
    RECT boundsAfterResize{};
  } seen;
  std::thread other([&] {
    window->Dispatch([](void* native) { ::ShowWindow(static_cast<HWND>(native), SW_MINIMIZE); });
    // The state is read in a step of its own, after the one that minimises has finished. The same
    // split is used for raising the window below.
    window->Dispatch([&](void* native) {
      seen.minimised = ::IsIconic(static_cast<HWND>(native));
      seen.visibleWhileMinimised = fake.visible;
      seen.focusMovesBefore = fake.focusMoves;
    });
    window->Dispatch([](void* native) { raiseWindow(native); });
    window->Dispatch([&](void* native) {
      const HWND hwnd = static_cast<HWND>(native);
      seen.restored = !::IsIconic(hwnd);
      seen.foreground = ::GetForegroundWindow() == hwnd;
      seen.visibleAfter = fake.visible;
      seen.focusMovesAfter = fake.focusMoves;
      // Taken after the window was raised, so only the SetWindowPos call can make the count grow.
      // That call sends its messages to a window of the same thread before it returns, so the
      // count and the bounds can be read right after it.
      seen.positionNoticesBefore = fake.positionNotices;
      ::SetWindowPos(hwnd, nullptr, 40, 30, 900, 700, SWP_NOZORDER | SWP_NOACTIVATE);
      seen.positionNoticesAfter = fake.positionNotices;
      ::GetClientRect(hwnd, &seen.clientAfterResize);
      seen.boundsAfterResize = fake.bounds;
    });
    // This is what makes Run return on the main thread. It has to come last: steps dispatched
    // after the window is gone do not run, as the end of this test checks.
    window->Destroy();
  });
  window->Run();
  other.join();

  EXPECT_TRUE(seen.minimised);
  EXPECT_EQ(seen.visibleWhileMinimised, FALSE);
  EXPECT_TRUE(seen.restored);
  EXPECT_TRUE(seen.foreground);
  EXPECT_EQ(seen.visibleAfter, TRUE);
  EXPECT_GT(seen.focusMovesAfter, seen.focusMovesBefore) << "activation moves the focus into the page";
  EXPECT_EQ(fake.lastFocusReason, 0) << "COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC";
  EXPECT_GT(seen.positionNoticesAfter, seen.positionNoticesBefore);
  // GetClientRect sets left and top to zero, so right and bottom are the width and height that the
  // page has to fill.
  EXPECT_EQ(seen.clientAfterResize.right, seen.boundsAfterResize.right);
  EXPECT_EQ(seen.clientAfterResize.bottom, seen.boundsAfterResize.bottom);
  // The outer width went from 1040 to 900, so the client area must be narrower than before.
  // Without this check, two rectangles that were never filled in would compare equal and pass.
  EXPECT_LT(seen.clientAfterResize.right, client.right) << "the resize took effect";

  // Closed: the controller closed, every object released, nothing called after Close
  // or in a wrong slot, the window gone and the library given back.
  EXPECT_FALSE(::IsWindow(frame));
  EXPECT_EQ(fake.controllersClosed, 1);
  EXPECT_EQ(fake.liveObjects, 0);
  EXPECT_EQ(fake.eventHandlers, 0) << "the view let go of the window's handlers";
  EXPECT_EQ(fake.callsAfterClose, 0);
  EXPECT_EQ(fake.wrongSlotCalls, 0) << "last wrong slot " << fake.lastWrongSlot;
  EXPECT_GE(fake.canUnloadAsked, 1);
  // GetModuleHandleW does not load the library or add a reference, so asking does not disturb the
  // result. Null means that no copy from this path is loaded any more.
  EXPECT_EQ(::GetModuleHandleW(library.c_str()), nullptr);

  // Too late to do anything: nothing runs, nothing breaks.
  bool ran = false;
  window->Dispatch([&](void*) { ran = true; });
  window->Destroy();
  // The condition never holds, so this handles messages for the full 100 ms. A step that had been
  // queued in spite of the closed window would run in that time and set ran.
  pumpUntil([] { return false; }, 100ms);
  EXPECT_FALSE(ran);
}

TEST_F(WebView2Host, TheShellOpensAFreshWindowAfterEachClose) {
  install(VELOTRAND_FAKE_WEBVIEW2);
  FakeWebView2Record& fake = freshRecord();
  Recorder<std::string> browser;
  Options options;
  options.URL = "http://127.0.0.1:47831/?k=abc";
  options.DataDir = base::PathToUtf8(dir_.path() / "datos");
  Desktop desktop;
  desktop.Host = NewWebView2Host();
  desktop.OpenInBrowser = [&browser](const std::string& url) { browser.Add(url); };
  desktop.WithTray = false;
  auto app = std::make_unique<App>(options, desktop);
  const testing::RunningShell running(*app);

  // Starting the shell opens the window of round 1, and the Show at the end of that round opens
  // the one of round 2. The shell runs on another thread, so the counters are read through now and
  // waited for.
  for (LONG round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Eventually([&] { return now(fake.navigations) == round; }));
    EXPECT_EQ(now(fake.createCalls), round);
    app->Show();  // raises the open window; no second one
    ASSERT_TRUE(app->Close());
    ASSERT_TRUE(Eventually([&] { return now(fake.controllersClosed) == round && now(fake.liveObjects) == 0; }));
    // Close answers true while the shell has a window to close and false once it has none. The
    // wait matters in round 1, because a Show that came while the old window was still held could
    // act on that one instead of opening another.
    ASSERT_TRUE(Eventually([&] { return !app->Close(); })) << "the shell has let go of the closed window";
    if (round == 1) app->Show();
  }
  EXPECT_EQ(std::wstring(fake.navigated), L"http://127.0.0.1:47831/?k=abc");
  // DataDir was given without the last part, so the shell is expected to add the WebView2 folder
  // itself.
  EXPECT_EQ(std::wstring(fake.userDataFolder), (dir_.path() / "datos" / "WebView2").wstring());
  EXPECT_EQ(now(fake.createCalls), 2);
  EXPECT_EQ(now(fake.wrongSlotCalls), 0);
  EXPECT_TRUE(browser.Items().empty());
}

TEST_F(WebView2Host, AnyFailureGivesNoWindowLogsTheStepAndLeavesNothingBehind) {
  const std::filesystem::path withExport = install(VELOTRAND_FAKE_WEBVIEW2, L"120.0.2210.91");
  // Both installs stay on disk for the whole test, and each case registers the one it needs. The
  // call for the second one also registers it, but the loop overwrites that before anything is
  // created.
  const std::filesystem::path withoutExport = install(VELOTRAND_FAKE_WEBVIEW2_WITHOUT_EXPORT, L"120.0.2210.92");
  struct FailureCase {
    const char* name;
    LONG failure;
    // Refers to one of the two paths above, which outlive the table.
    const std::filesystem::path& library;
    std::string logged;
  };
  // The codes differ even where the text is the same: the two environment failures give 0x80004005
  // and 0x80070005. A case therefore passes only if the host logs the code of the step that was
  // made to fail.
  const std::vector<FailureCase> cases = {
      {"the creation export fails", testing::kFakeExportFails, withExport,
       "WebView2: no se pudo crear el entorno (0x80004005)"},
      {"the environment arrives failed", testing::kFakeEnvironmentFails, withExport,
       "WebView2: no se pudo crear el entorno (0x80070005)"},
      {"CreateCoreWebView2Controller fails", testing::kFakeControllerCallFails, withExport,
       "WebView2: no se pudo crear el controlador (0x80070057)"},
      {"the controller arrives failed", testing::kFakeControllerFails, withExport,
       "WebView2: no se pudo crear el controlador (0x8007139F)"},
      {"the library lacks the creation export", testing::kFakeFailsNowhere, withoutExport,
       " no exporta CreateWebViewEnvironmentWithOptionsInternal"},
  };
  const auto host = NewWebView2Host();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Three steps up lead from the library through x64 and EBWebView to the version folder, which
    // is what EBWebView must hold: from 120.0.2210.92\EBWebView\x64\EmbeddedBrowserWebView.dll to
    // 120.0.2210.92.
    setString(HKEY_CURRENT_USER, kClientState, L"EBWebView",
              c.library.parent_path().parent_path().parent_path().wstring());
    FakeWebView2Record& fake = freshRecord();
    // Set after the reset, which would zero it. The log is made anew for each case as well, so a
    // line from an earlier case cannot satisfy the search.
    fake.failure = c.failure;
    LogCapture log;
    EXPECT_EQ(host->Create(pageOptions(base::PathToUtf8(dir_.path() / "datos"))), nullptr);
    EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    EXPECT_EQ(fake.liveObjects, 0);
    EXPECT_EQ(fake.wrongSlotCalls, 0);
    EXPECT_EQ(pageWindowsOfThisThread(), 0) << "the hidden frame is gone";
    EXPECT_EQ(::GetModuleHandleW(c.library.c_str()), nullptr) << "nothing of it is in use: the library is given back";
  }

  // A thread already in the multi-threaded apartment cannot host the runtime.
  bool made = true;
  std::string logged;
  // COM fixes the apartment for each thread, so the multi-threaded one is entered on a thread of
  // its own and this thread keeps the one it has. The immediate join keeps the captured locals
  // alive and lets them be read without a lock.
  std::thread([&] {
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    LogCapture log;
    made = host->Create(pageOptions(base::PathToUtf8(dir_.path() / "datos"))) != nullptr;
    logged = log.Text();
    ::CoUninitialize();
  }).join();
  EXPECT_FALSE(made);
  // The code is RPC_E_CHANGED_MODE, which COM returns when a thread in one kind of apartment asks
  // for the other.
  EXPECT_NE(logged.find("(0x80010106)"), std::string::npos) << logged;
}

TEST_F(WebView2Host, AControllerThatArrivesTooLateIsClosedAndTheLibraryKept) {
  const std::filesystem::path library = install(VELOTRAND_FAKE_WEBVIEW2);
  FakeWebView2Record& fake = freshRecord();
  fake.failure = testing::kFakeControllerLate;
  // Against the limit of 200 ms set below, the controller comes about 400 ms after Create has
  // given up. Keep the two well apart, or the timing of a slow machine could decide the outcome.
  fake.lateMilliseconds = 600;
  LogCapture log;
  const auto host = NewWebView2Host({.CreationLimit = 200ms});
  EXPECT_EQ(host->Create(pageOptions(base::PathToUtf8(dir_.path() / "datos"))), nullptr);
  EXPECT_NE(log.Text().find("WebView2: el controlador no llegó a tiempo (0x800705B4)"), std::string::npos)
      << log.Text();
  EXPECT_EQ(pageWindowsOfThisThread(), 0);
  // The runtime still holds the host's callback: its library must stay loaded.
  EXPECT_NE(::GetModuleHandleW(library.c_str()), nullptr);

  // Create has returned and no Run is active, so the messages have to be handled here for the late
  // controller to be delivered to this thread.
  ASSERT_TRUE(pumpUntil([&] { return fake.lateDeliveries == 1; }));
  EXPECT_EQ(fake.controllersMade, 1);
  EXPECT_EQ(fake.controllersClosed, 1) << "a controller nobody shows is closed at once";
  EXPECT_EQ(fake.liveObjects, 0);
  EXPECT_EQ(fake.wrongSlotCalls, 0);
}

TEST_F(WebView2Host, FollowsAMoveToAMonitorOfAnotherScale) {
  install(VELOTRAND_FAKE_WEBVIEW2);
  FakeWebView2Record& fake = freshRecord();
  // The host is a temporary and goes at the end of this statement, so the window has to keep
  // working without the caller holding on to its host.
  std::unique_ptr<Window> window = NewWebView2Host()->Create(pageOptions(base::PathToUtf8(dir_.path() / "datos")));
  ASSERT_NE(window, nullptr);
  const HWND frame = reinterpret_cast<HWND>(fake.parentWindow);

  // The rectangle the system suggests on the new monitor (here one that fits the
  // test's small screen, as for a move to a monitor at a lower scale).
  RECT suggested{30, 20, 630, 440};
  ::SendMessageW(frame, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  RECT outer{};
  ::GetWindowRect(frame, &outer);
  // SendMessageW has returned, so the change has been handled. The window must take the suggested
  // rectangle as it is, 600 by 420 at 30,20, and not work out a size of its own from the scale.
  EXPECT_TRUE(outer == suggested) << outer.left << "," << outer.top << " " << outer.right << "," << outer.bottom;
  RECT client{};
  ::GetClientRect(frame, &client);
  EXPECT_TRUE(fake.bounds == client) << "the page fills the new client area: " << fake.bounds.right << "×"
                                     << fake.bounds.bottom << " for " << client.right << "×" << client.bottom;

  // Destroy comes before Run here, unlike in the first test. Run must still return, and the counts
  // below are read once it has.
  window->Destroy();
  window->Run();
  EXPECT_EQ(fake.liveObjects, 0);
  EXPECT_EQ(fake.wrongSlotCalls, 0) << "last wrong slot " << fake.lastWrongSlot;
}

// --- The page's events, raised by the fake on the window of a running shell --------

constexpr char kPage[] = "http://127.0.0.1:47831/?k=abc";
// The same address as kPage, for comparing with the wide strings in the fake's record. Change both
// together.
constexpr wchar_t kPageWide[] = L"http://127.0.0.1:47831/?k=abc";

// A desktop shell with the fake runtime whose window shows kPage, recording what it
// hands to the browser and to the balloon; running until it goes.
struct FakeShell {
  Recorder<std::string> browser;
  Recorder<std::string> balloons;
  std::unique_ptr<App> app;
  std::unique_ptr<testing::RunningShell<App>> running;
  // The shell stops first, while the app and the recorders that its callbacks write to still
  // exist. Destroying the members in reverse order would do the same, so running should also stay
  // last.
  ~FakeShell() { running.reset(); }
};

std::unique_ptr<FakeShell> startShell(const std::filesystem::path& dataDir, bool paired = false) {
  // The callbacks below keep a plain pointer to this object. It is on the heap, so its address
  // stays the same when the unique_ptr is returned, and the callbacks do not own it.
  auto shell = std::make_unique<FakeShell>();
  Options options;
  options.URL = kPage;
  options.DataDir = base::PathToUtf8(dataDir);
  if (paired) options.State = [] { return State{.Paired = true}; };
  Desktop desktop;
  desktop.Host = NewWebView2Host();
  desktop.OpenInBrowser = [shell = shell.get()](const std::string& url) { shell->browser.Add(url); };
  // Keeps the title and drops the text, then reports success, so the shell behaves as if the
  // balloon had been shown.
  desktop.Balloon = [shell = shell.get()](const std::string& title, const std::string&) {
    shell->balloons.Add(title);
    return std::expected<void, base::Error>{};
  };
  desktop.WithTray = false;
  shell->app = std::make_unique<App>(options, desktop);
  shell->running = std::make_unique<testing::RunningShell<App>>(*shell->app);
  return shell;
}

// Has the fake raise `event` on its newest view, and waits until the window's thread
// has raised it.
bool raiseOnPage(FakeWebView2Record& fake, testing::FakeWebView2Event event, const std::wstring& uri = L"",
                 LONG kind = 0) {
  // Read before the event is set. Otherwise the window's thread could raise it first, and the wait
  // would look for an increase that had already happened.
  const LONG before = now(fake.raised);
  // At most one character less than the array is copied, so the last one stays zero from the reset
  // and ends a long address. wcsncpy fills the rest with zeros, so a shorter address leaves
  // nothing of a longer one behind.
  std::wcsncpy(fake.raiseUri, uri.c_str(), std::size(fake.raiseUri) - 1);
  // The address and kind are written before the event. The interlocked exchange that follows
  // publishes them, so a thread that sees the event also sees its data.
  fake.raiseKind = kind;
  ::InterlockedExchange(&fake.raiseEvent, event);
  return Eventually([&] { return now(fake.raised) > before; });
}

// The shell's window is gone, with everything the fake made for it.
bool windowGone(FakeShell& shell, FakeWebView2Record& fake, LONG controllers) {
  // controllers is the total closed since the reset, so a test that has opened two windows passes
  // 2. Close comes last because it acts as well as answers: on a window that is still open it
  // would do the closing itself. The && holds it back until the fake reports everything closed and
  // released.
  return Eventually(
      [&] { return now(fake.controllersClosed) == controllers && now(fake.liveObjects) == 0 && !shell.app->Close(); });
}

TEST_F(WebView2Host, TheWindowKeepsToItsPageAndSendsEverythingElseToTheBrowser) {
  install(VELOTRAND_FAKE_WEBVIEW2);
  FakeWebView2Record& fake = freshRecord();
  const auto owned = startShell(dir_.path() / "datos");
  FakeShell& shell = *owned;
  ASSERT_TRUE(Eventually([&] { return now(fake.loads) == 1; }));
  EXPECT_EQ(std::wstring(fake.loaded), kPageWide);

  struct Case {
    const char* name;
    testing::FakeWebView2Event event;
    std::wstring url;
    bool staysInWindow;                // a navigation that goes ahead
    std::vector<std::string> browser;  // what the browser is given
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"a link within the page", testing::kFakeNavigationStarting, L"http://127.0.0.1:47831/historial", true, {}, ""},
      {"a link to the web site",
       testing::kFakeNavigationStarting,
       L"https://velotrand.com/terminos",
       false,
       {"https://velotrand.com/terminos"},
       ""},
      {"another port of this PC",
       testing::kFakeNavigationStarting,
       L"http://127.0.0.1:8080/",
       false,
       {"http://127.0.0.1:8080/"},
       ""},
      {"a file",
       testing::kFakeNavigationStarting,
       L"file:///C:/Windows/win.ini",
       false,
       {},
       "WebView2: no se abre «file:///C:/Windows/win.ini»: no es una dirección web"},
      {"target=_blank",
       testing::kFakeNewWindowRequested,
       L"https://velotrand.com/privacidad",
       false,
       {"https://velotrand.com/privacidad"},
       ""},
      {"window.open of the page itself", testing::kFakeNewWindowRequested, kPageWide, false, {kPage}, ""},
      {"window.open without an address",
       testing::kFakeNewWindowRequested,
       L"about:blank",
       false,
       {},
       "WebView2: no se abre «about:blank»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // Cleared for each case, so that Items holds only what this event sent to the browser.
    shell.browser.Clear();
    const LONG loads = now(fake.loads);
    ASSERT_TRUE(raiseOnPage(fake, c.event, c.url));
    if (c.event == testing::kFakeNavigationStarting) {
      EXPECT_EQ(now(fake.lastCancelled), c.staysInWindow ? FALSE : TRUE);
    } else {
      EXPECT_EQ(now(fake.lastHandled), TRUE) << "no window of the runtime's own";
    }
    EXPECT_EQ(now(fake.loads), loads + (c.staysInWindow ? 1 : 0));
    // A cancelled navigation must leave the loaded page as it was. That page is /historial, loaded
    // by the first case, so that case has to stay first and be the only one that stays in the
    // window.
    EXPECT_EQ(std::wstring(fake.loaded), c.staysInWindow ? c.url : L"http://127.0.0.1:47831/historial");
    // Read without waiting: this relies on raiseOnPage returning only after the window's handler
    // has run.
    EXPECT_EQ(shell.browser.Items(), c.browser);
    if (!c.logged.empty()) EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
  }
  EXPECT_EQ(now(fake.popups), 0);

  ASSERT_TRUE(shell.app->Close());
  ASSERT_TRUE(windowGone(shell, fake, 1));
  EXPECT_EQ(now(fake.wrongSlotCalls), 0) << "last wrong slot " << fake.lastWrongSlot;
}

TEST_F(WebView2Host, WindowCloseFromThePageClosesTheWindowAsItsCloseButtonDoes) {
  install(VELOTRAND_FAKE_WEBVIEW2);
  FakeWebView2Record& fake = freshRecord();
  // The state reports a paired installation, and the balloon expected below goes with it. The
  // other shell tests leave State unset and do not look at balloons.
  const auto owned = startShell(dir_.path() / "datos", /*paired=*/true);
  FakeShell& shell = *owned;
  ASSERT_TRUE(Eventually([&] { return now(fake.loads) == 1; }));
  const HWND frame = reinterpret_cast<HWND>(fake.parentWindow);

  ASSERT_TRUE(raiseOnPage(fake, testing::kFakeWindowCloseRequested));
  ASSERT_TRUE(windowGone(shell, fake, 1));
  EXPECT_FALSE(::IsWindow(frame));
  ASSERT_TRUE(shell.balloons.WaitForCount(1));
  EXPECT_EQ(shell.balloons.Items(), std::vector<std::string>{kKeepsWorkingTitle})
      << "the shell's first-close note, as after «Cerrar ventana»";

  // The shell is ready for the next request, as after any close.
  shell.app->Show();
  // Both counts reach 2, so the second window asks for an environment of its own and does not
  // reuse that of the first.
  ASSERT_TRUE(Eventually([&] { return now(fake.createCalls) == 2 && now(fake.loads) == 2; }));
  ASSERT_TRUE(shell.app->Close());
  ASSERT_TRUE(windowGone(shell, fake, 2));
  EXPECT_TRUE(shell.browser.Items().empty());
}

TEST_F(WebView2Host, AFailedViewIsMadeAgainInTheSameWindowOnceThenThePageGoesToTheBrowser) {
  install(VELOTRAND_FAKE_WEBVIEW2);
  FakeWebView2Record& fake = freshRecord();
  LogCapture log;
  const auto owned = startShell(dir_.path() / "datos");
  FakeShell& shell = *owned;
  ASSERT_TRUE(Eventually([&] { return now(fake.loads) == 1; }));
  // Kept from before the failure, to show later that the new view was put into this very window.
  const HWND frame = reinterpret_cast<HWND>(fake.parentWindow);

  // Failures the runtime recovers from by itself change nothing.
  for (const LONG kind : {3L /* a subframe's renderer */, 6L /* the GPU process */}) {
    ASSERT_TRUE(raiseOnPage(fake, testing::kFakeProcessFailed, L"", kind));
  }
  // raiseOnPage has already waited for both events, so a view replaced during either handler would
  // show here.
  EXPECT_EQ(now(fake.controllersMade), 1);
  EXPECT_EQ(now(fake.controllersClosed), 0);

  // The browser process ends: a new view, from a new environment, in the same window.
  ASSERT_TRUE(raiseOnPage(fake, testing::kFakeProcessFailed, L"", 0));
  // The page is loaded after its view is made, so waiting for the load as well keeps the checks
  // below from reading a view that is only half set up.
  ASSERT_TRUE(Eventually([&] { return now(fake.controllersMade) == 2 && now(fake.loads) == 2; }));
  EXPECT_EQ(now(fake.controllersClosed), 1) << "the failed view was closed";
  EXPECT_EQ(now(fake.createCalls), 2);
  EXPECT_EQ(reinterpret_cast<HWND>(fake.parentWindow), frame);
  EXPECT_TRUE(::IsWindowVisible(frame));
  EXPECT_EQ(std::wstring(fake.loaded), kPageWide);
  RECT client{};
  ::GetClientRect(frame, &client);
  EXPECT_TRUE(fake.bounds == client);
  EXPECT_EQ(fake.visible, TRUE);
  EXPECT_TRUE(shell.browser.Items().empty());
  EXPECT_NE(
      log.Text().find("WebView2: el proceso del navegador terminó (tipo 0): se vuelve a crear la página en la ventana"),
      std::string::npos)
      << log.Text();

  // The new view's page hangs as well: the browser takes over and the window closes.
  ASSERT_TRUE(raiseOnPage(fake, testing::kFakeProcessFailed, L"", 2));
  ASSERT_TRUE(shell.browser.WaitForCount(1));
  EXPECT_EQ(shell.browser.Items(), std::vector<std::string>{kPage});
  // Two closed in all: the view whose browser process ended and its replacement.
  ASSERT_TRUE(windowGone(shell, fake, 2));
  EXPECT_FALSE(::IsWindow(frame));
  EXPECT_EQ(now(fake.controllersMade), 2) << "made again only once";
  EXPECT_NE(log.Text().find("WebView2: el proceso de la página no responde (tipo 2) y la página ya se había "
                            "creado de nuevo: se abre en el navegador"),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(now(fake.wrongSlotCalls), 0) << "last wrong slot " << fake.lastWrongSlot;
}

TEST_F(WebView2Host, WhenTheFailedViewCannotBeMadeAgainThePageGoesToTheBrowser) {
  install(VELOTRAND_FAKE_WEBVIEW2);
  FakeWebView2Record& fake = freshRecord();
  LogCapture log;
  const auto owned = startShell(dir_.path() / "datos");
  FakeShell& shell = *owned;
  ASSERT_TRUE(Eventually([&] { return now(fake.loads) == 1; }));

  // Set once the first view has loaded, so that only the attempt to replace it fails. It is
  // written before raiseOnPage, whose interlocked write makes it visible to the window's thread.
  fake.failure = testing::kFakeEnvironmentFails;
  ASSERT_TRUE(raiseOnPage(fake, testing::kFakeProcessFailed, L"", 1));
  ASSERT_TRUE(shell.browser.WaitForCount(1));
  EXPECT_EQ(shell.browser.Items(), std::vector<std::string>{kPage});
  // Only the first view ever had a controller. The replacement failed at the environment, the step
  // before it, so the expected total is 1 and not 2.
  ASSERT_TRUE(windowGone(shell, fake, 1));
  const std::string logged = log.Text();
  EXPECT_NE(
      logged.find("WebView2: el proceso de la página terminó (tipo 1): se vuelve a crear la página en la ventana"),
      std::string::npos)
      << logged;
  // The message between the other two names the step that failed, so the log tells the whole
  // course: the page's process ended, the environment could not be made, and the browser took
  // over.
  EXPECT_NE(logged.find("WebView2: no se pudo crear el entorno (0x80070005)"), std::string::npos) << logged;
  EXPECT_NE(logged.find("WebView2: no se pudo volver a crear la página: se abre en el navegador"), std::string::npos)
      << logged;
}

}  // namespace
}  // namespace velotrand::gui
