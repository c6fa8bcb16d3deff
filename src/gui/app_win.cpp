#include <windows.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "base/log.h"
#include "base/spawn.h"
#include "base/system_error.h"
#include "gui/app.h"
#include "gui/balloon.h"
#include "gui/message_box.h"
#include "gui/resources/resource_ids.h"
#include "gui/systray_win.h"
#include "gui/tray_menu.h"
#include "gui/webview2_host_win.h"

namespace velotrand::gui {

namespace {

HICON loadTrayIcon(int resource) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), IMAGE_ICON,
                                         ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
}

// The violet icon while scans are being typed, the grey one otherwise; loaded once.
HICON trayIcon(bool active) {
  static const HICON activeIcon = loadTrayIcon(kActiveTrayIcon);
  static const HICON idleIcon = loadTrayIcon(kIdleTrayIcon);
  return active ? activeIcon : idleIcon;
}

class systrayView : public TrayView {
 public:
  systrayView(Systray& tray, int status, int pause) : tray_(tray), status_(status), pause_(pause) {}
  void SetIcon(bool active) override { tray_.SetIcon(trayIcon(active)); }
  void SetTooltip(const std::string& text) override { tray_.SetTooltip(text); }
  void SetStatusLine(const std::string& text) override { tray_.SetTitle(status_, text); }
  void SetPauseTitle(const std::string& text) override { tray_.SetTitle(pause_, text); }

 private:
  Systray& tray_;
  int status_;
  int pause_;
};

}  // namespace

Desktop SystemDesktop() {
  Desktop desktop;
  desktop.Host = NewWebView2Host();
  // The browser is started without waiting, and without checking that it started.
  desktop.OpenInBrowser = [](const std::string& url) {
    (void)base::StartProgram("rundll32", {"url.dll,FileProtocolHandler", url});
  };
  desktop.Balloon = balloon;
  desktop.Ask = messageBox;
  desktop.Exit = [](int code) { std::_Exit(code); };
  return desktop;
}

void raiseWindow(void* native) {
  const HWND window = static_cast<HWND>(native);
  ::ShowWindow(window, ::IsIconic(window) ? SW_RESTORE : SW_SHOW);
  ::SetForegroundWindow(window);
}

void App::tray() {
  // The tray's window and its messages live on this thread. The tray, its click box
  // and the tasks that use them stay for the rest of the process.
  auto systray = std::make_shared<Systray>();
  auto clicks = std::make_shared<clickBox>();
  {
    std::lock_guard lock(mu_);
    endTray_ = [systray] { systray->Quit(); };
  }
  const bool ran = systray->Run([this, systray, clicks] {
    Systray& tray = *systray;
    tray.SetIcon(trayIcon(false));
    tray.SetTooltip(kTooltipBeforeFirstRefresh);
    tray.OnLeftClick([this] { Show(); });
    const int open = tray.AddItem(kOpenTitle);
    tray.AddSeparator();
    const int status = tray.AddItem(kStatusBeforeFirstRefresh);
    tray.Disable(status);
    const int pause = tray.AddItem(kPauseTitle);
    tray.AddSeparator();
    const int quitItem = tray.AddItem(kQuitTitle, kQuitTooltip);
    tray.OnItemClick([clicks, open, pause, quitItem](int item) {
      if (item == open) clicks->Offer(TrayItem::Open);
      if (item == pause) clicks->Offer(TrayItem::Pause);
      if (item == quitItem) clicks->Offer(TrayItem::Quit);
    });

    actOnClicks(
        clicks, [systray] { return systray->Ended(); }, [systray] { systray->Quit(); });

    std::thread([this, systray, status, pause] {
      systrayView view(*systray, status, pause);
      trayRefresh refresh(view);
      while (!systray->Ended()) {
        refresh.Pass(trayStateOf(o_));
        std::this_thread::sleep_for(desktop_.RefreshEvery);
      }
    }).detach();
  });
  if (!ran) base::Logf("Ícono junto al reloj: %v", base::SystemError("CreateWindowEx", base::LastSystemErrorCode()));
}

}  // namespace velotrand::gui
