#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <shellapi.h>

#include "base/system_error.h"
#include "gui/app.h"
#include "tray/balloon.h"
#include "tray/notify_icon_win.h"
#include "support/eventually.h"
#include "typer/typer.h"
#include "win/test_frame_win.h"
#include "support/recorder.h"
#include "support/running_shell.h"

namespace velotrand::gui {
namespace {

using namespace tray;

using namespace std::chrono_literals;
using testing::Eventually;
using testing::Recorder;

// One call of Shell_NotifyIconW, as the shell received it.
struct NotifyCall {
  DWORD message = 0;
  NOTIFYICONDATAW data{};
  std::wstring tip() const { return data.szTip; }
};

struct MenuItem {
  std::wstring title;  // empty for a separator
  bool separator = false;
  bool enabled = false;
  UINT id = 0;
  bool operator==(const MenuItem&) const = default;
};

std::vector<MenuItem> itemsOf(HMENU menu) {
  std::vector<MenuItem> items;
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    MenuItem item;
    wchar_t title[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.dwTypeData = title;
    info.cch = 255;
    ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    item.separator = (info.fType & MFT_SEPARATOR) != 0;
    item.enabled = !item.separator && (info.fState & MFS_DISABLED) == 0;
    item.title = item.separator ? L"" : title;
    item.id = info.wID;
    items.push_back(item);
  }
  return items;
}

std::vector<std::pair<std::wstring, bool>> titlesAndEnabled(const std::vector<MenuItem>& items) {
  std::vector<std::pair<std::wstring, bool>> shown;
  for (const MenuItem& item : items) shown.emplace_back(item.separator ? L"---" : item.title, item.enabled);
  return shown;
}

// Right-clicks the icon, takes the menu that opens and closes it again.
HMENU openMenu(HWND tray) {
  ::PostMessageW(tray, WM_APP + 1, 100, WM_RBUTTONUP);
  HWND popup = nullptr;
  Eventually([&] {
    for (HWND w = nullptr; (w = ::FindWindowExW(nullptr, w, L"#32768", nullptr)) != nullptr;) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(w, &owner);
      if (owner == ::GetCurrentProcessId() && ::IsWindowVisible(w)) {
        popup = w;
        return true;
      }
    }
    return false;
  });
  if (popup == nullptr) return nullptr;
  const auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
  ::PostMessageW(tray, WM_CANCELMODE, 0, 0);
  Eventually([&] { return !::IsWindowVisible(popup); });
  return menu;
}

// The tray's whole life in one test: a process has one tray, and its quit ends it.
TEST(TrayWin, FromStartToQuit) {
  auto before = balloon("Velotrand", "sin ícono todavía");
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().Message(), base::SystemMessage(ERROR_INVALID_WINDOW_HANDLE));

  std::mutex mu;
  std::vector<NotifyCall> calls;
  bool shellLosesIcon = false;  // the next change fails as if the shell had lost the icon
  SetNotifyIconForTesting([&](DWORD message, NOTIFYICONDATAW* data) {
    {
      std::lock_guard lock(mu);
      calls.push_back({message, *data});
      if (message == NIM_MODIFY && std::exchange(shellLosesIcon, false)) return FALSE;
    }
    return ::Shell_NotifyIconW(message, data);
  });
  auto callsSoFar = [&] {
    std::lock_guard lock(mu);
    return calls;
  };

  State state{};
  state.Text = "Sin conectar";
  Recorder<std::string> events;  // OnQuit, the icon's removal and the exit, in order
  Recorder<std::string> browser;
  int reads = 0;  // of the state, one per refresh of the tray
  int toggles = 0;
  int answer = IDNO;
  std::vector<std::string> questions;

  Options options;
  options.URL = "http://127.0.0.1:47831/?k=abc";
  options.StartHidden = true;
  options.State = [&] {
    std::lock_guard lock(mu);
    ++reads;
    return state;
  };
  // Waits for `count` more refreshes; the one before the last has then been shown.
  auto refreshes = [&](int count) {
    const int from = [&] {
      std::lock_guard lock(mu);
      return reads;
    }();
    return Eventually([&] {
      std::lock_guard lock(mu);
      return reads >= from + count;
    });
  };
  options.TogglePause = [&] {
    std::lock_guard lock(mu);
    ++toggles;
  };
  options.OnQuit = [&] { events.Add("OnQuit"); };
  Desktop desktop;
  desktop.OpenInBrowser = [&](const std::string& url) { browser.Add(url); };
  desktop.Balloon = balloon;
  desktop.Ask = [&](const std::string& title, const std::string& text, unsigned flags) {
    std::lock_guard lock(mu);
    questions.push_back(title + "|" + text + "|" + std::to_string(flags));
    return answer;
  };
  desktop.RefreshEvery = 50ms;
  desktop.BrowserLoading = 0ms;  // no page loads here: every click opens it
  App app(options, desktop);
  const testing::RunningShell running(app, [&](int code) { events.Add("exit " + std::to_string(code)); });

  HWND tray = nullptr;
  ASSERT_TRUE(Eventually([&] { return (tray = findTrayWindow()) != nullptr; }));
  ASSERT_TRUE(Eventually([&] {
    for (const NotifyCall& call : callsSoFar()) {
      if (call.tip() == L"Velotrand · Sin conectar") return true;
    }
    return false;
  })) << "the first refresh shows the state in the tooltip";
  {
    const auto first = callsSoFar();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].message, NIM_ADD);
    EXPECT_EQ(first[0].data.hWnd, tray);
    EXPECT_EQ(first[0].data.uID, 100u);
    EXPECT_NE(first[0].data.hIcon, nullptr);
  }

  // The note next to the clock, on the tray's icon, cut to what the shell takes.
  const std::string longTitle(70, 'T');
  const std::string longText = std::string(254, 'x') + "ñ€yz";
  ASSERT_TRUE(balloon(longTitle, longText));
  {
    const NotifyCall note = callsSoFar().back();
    EXPECT_EQ(note.message, NIM_MODIFY);
    EXPECT_EQ(note.data.cbSize, 976u);
    EXPECT_EQ(note.data.hWnd, tray);
    EXPECT_EQ(note.data.uID, 100u);
    EXPECT_EQ(note.data.uFlags, 0x10u);
    EXPECT_EQ(note.data.dwInfoFlags, 0x81u);
    EXPECT_EQ(std::wstring(note.data.szInfoTitle), std::wstring(63, L'T'));
    EXPECT_EQ(std::wstring(note.data.szInfo), std::wstring(254, L'x') + L"ñ");
  }

  // The menu as a right click opens it, over the window the user works in; that window
  // is in front again when the menu has closed, and a scan is typed there.
  auto& working = testing::TestFrame::Main();
  working.Show("Caja 1 · Ventas");
  HMENU menu = openMenu(tray);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(Eventually([&] {
    working.Text();  // handles the frame's messages, as a program does
    return ::GetForegroundWindow() == working.frame();
  }));
  ASSERT_TRUE(typer::NewSystemTyper()->Send(typer::Plan("7501031311309", "none"), 0ms, nullptr));
  EXPECT_EQ(working.TextWhenItIs(L"7501031311309"), L"7501031311309");
  const std::vector<MenuItem> items = itemsOf(menu);
  const std::vector<std::pair<std::wstring, bool>> expected = {
      {L"Abrir Velotrand", true},  {L"---", false}, {L"Sin conectar", false},
      {L"Pausar escritura", true}, {L"---", false}, {L"Salir de Velotrand", true}};
  EXPECT_EQ(titlesAndEnabled(items), expected);
  ASSERT_EQ(items.size(), 6u);

  // An unchanged state changes nothing; a changed one changes the icon and the
  // tooltip once, and the menu's labels.
  const std::size_t settled = callsSoFar().size();
  ASSERT_TRUE(refreshes(3));
  EXPECT_EQ(callsSoFar().size(), settled);
  {
    std::lock_guard lock(mu);
    state = State{true, true, true, true, "En pausa"};
  }
  ASSERT_TRUE(Eventually([&] { return callsSoFar().size() >= settled + 2; }));
  ASSERT_TRUE(refreshes(3));
  {
    const auto all = callsSoFar();
    ASSERT_EQ(all.size(), settled + 2);
    EXPECT_EQ(all[settled].message, NIM_MODIFY);
    EXPECT_EQ(all[settled].data.uFlags, NIF_ICON);
    EXPECT_EQ(all[settled + 1].data.uFlags, NIF_TIP);
    EXPECT_EQ(all[settled + 1].tip(), L"Velotrand · En pausa");
  }
  EXPECT_EQ(itemsOf(menu)[2].title, L"En pausa");
  EXPECT_EQ(itemsOf(menu)[3].title, L"Reanudar escritura");
  const HICON idle = callsSoFar()[settled].data.hIcon;
  {
    std::lock_guard lock(mu);
    state = State{true, true, false, true, "Conectado · todos los teléfonos"};
  }
  ASSERT_TRUE(Eventually([&] { return callsSoFar().size() >= settled + 4; }));
  EXPECT_NE(callsSoFar()[settled + 2].data.hIcon, idle) << "the active icon differs from the idle one";
  // The menu's labels change after the icon and the tooltip.
  EXPECT_TRUE(Eventually([&] { return itemsOf(menu)[3].title == L"Pausar escritura"; }))
      << "the menu offers to pause again";

  // When Explorer starts again, the icon comes back as it was.
  const std::size_t beforeRestart = callsSoFar().size();
  ::PostMessageW(tray, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  ASSERT_TRUE(Eventually([&] { return callsSoFar().size() > beforeRestart; }));
  {
    const NotifyCall again = callsSoFar()[beforeRestart];
    EXPECT_EQ(again.message, NIM_ADD);
    EXPECT_EQ(again.data.uID, 100u);
    EXPECT_EQ(again.tip(), L"Velotrand · Conectado · todos los teléfonos");
    EXPECT_EQ(again.data.hIcon, callsSoFar()[settled + 2].data.hIcon);
  }

  // When the shell lost the icon without a restart, the next change adds it again as it is.
  const std::size_t beforeLoss = callsSoFar().size();
  {
    std::lock_guard lock(mu);
    shellLosesIcon = true;
    state = State{true, true, true, true, "En pausa"};
  }
  ASSERT_TRUE(Eventually([&] { return callsSoFar().size() > beforeLoss + 1; }));
  {
    const auto all = callsSoFar();
    EXPECT_EQ(all[beforeLoss].message, NIM_MODIFY);
    const NotifyCall added = all[beforeLoss + 1];
    EXPECT_EQ(added.message, NIM_ADD);
    EXPECT_EQ(added.data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(added.data.hIcon, idle) << "the paused icon";
  }
  ASSERT_TRUE(Eventually([&] { return callsSoFar().back().tip() == L"Velotrand · En pausa"; }));

  // A left click and the open item open the page; the pause item toggles.
  ::PostMessageW(tray, WM_APP + 1, 100, WM_LBUTTONUP);
  ASSERT_TRUE(browser.WaitForCount(1));
  EXPECT_EQ(browser.Items()[0], "http://127.0.0.1:47831/?k=abc");
  ::PostMessageW(tray, WM_COMMAND, items[0].id, 0);
  ASSERT_TRUE(browser.WaitForCount(2));
  ::PostMessageW(tray, WM_COMMAND, items[3].id, 0);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return toggles == 1;
  }));

  // Quit, answered No: everything stays.
  ::PostMessageW(tray, WM_COMMAND, items[5].id, 0);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return questions.size() == 1;
  }));
  EXPECT_EQ(questions[0],
            "Velotrand|¿Salir de Velotrand?\n\nLos escaneos de los teléfonos dejarán de escribirse en esta PC hasta "
            "que vuelva a abrir Velotrand.|" +
                std::to_string(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND | MB_TOPMOST));
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(events.Items().empty());
  EXPECT_EQ(findTrayWindow(), tray);

  // Quit, answered Yes: OnQuit, then the icon goes, then the exit with 0.
  {
    std::lock_guard lock(mu);
    answer = IDYES;
  }
  SetNotifyIconForTesting([&](DWORD message, NOTIFYICONDATAW* data) {
    if (message == NIM_DELETE) events.Add("icon removed");
    return ::Shell_NotifyIconW(message, data);
  });
  ::PostMessageW(tray, WM_COMMAND, items[5].id, 0);
  ASSERT_TRUE(events.WaitForCount(3));
  EXPECT_EQ(events.Items(), (std::vector<std::string>{"OnQuit", "icon removed", "exit 0"}));
  SetNotifyIconForTesting(nullptr);
}

}  // namespace
}  // namespace velotrand::gui
