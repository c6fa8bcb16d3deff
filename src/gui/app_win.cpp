#include <windows.h>

#include <memory>
#include <optional>
#include <thread>

#include "base/log.h"
#include "base/spawn.h"
#include "base/system_error.h"
#include "gui/app.h"
#include "tray/balloon.h"
#include "gui/message_box.h"
#include "gui/resources/resource_ids.h"
#include "tray/systray_win.h"
#include "tray/menu.h"
#include "page_window/webview2_host_win.h"

namespace velotrand::gui {

using tray::clickBox;
using tray::Systray;
using tray::TrayItem;
using tray::trayRefresh;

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

class systrayView : public tray::TrayView {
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
  desktop.Host = page_window::NewWebView2Host();
  // The browser is started without waiting, and without checking that it started.
  desktop.OpenInBrowser = [](const std::string& url) {
    (void)base::StartProgram("rundll32", {"url.dll,FileProtocolHandler", url});
  };
  desktop.Balloon = tray::balloon;
  desktop.Ask = messageBox;
  return desktop;
}

void raiseWindow(void* native) {
  const HWND window = static_cast<HWND>(native);
  ::ShowWindow(window, ::IsIconic(window) ? SW_RESTORE : SW_SHOW);
  ::SetForegroundWindow(window);
}

void App::tray() {
  // The tray's window, its messages and its refresh live on this thread; the task that
  // acts on clicks beside it ends with the tray. The tray is shared with whoever ends
  // it, who may still be inside Quit when Run returns here.
  const auto shared = std::make_shared<Systray>();
  Systray& systray = *shared;
  clickBox clicks;
  std::thread clickTask;
  std::optional<systrayView> view;
  std::optional<trayRefresh> refresh;
  const bool ran = systray.Run([&] {
    systray.SetIcon(trayIcon(false));
    systray.SetTooltip(tray::kTooltipBeforeFirstRefresh);
    systray.OnLeftClick([this] { Show(); });
    const int open = systray.AddItem(tray::kOpenTitle);
    systray.AddSeparator();
    const int status = systray.AddItem(tray::kStatusBeforeFirstRefresh);
    systray.Disable(status);
    const int pause = systray.AddItem(tray::kPauseTitle);
    systray.AddSeparator();
    const int quitItem = systray.AddItem(tray::kQuitTitle, tray::kQuitTooltip);
    systray.OnItemClick([&clicks, open, pause, quitItem](int item) {
      if (item == open) clicks.Offer(TrayItem::Open);
      if (item == pause) clicks.Offer(TrayItem::Pause);
      if (item == quitItem) clicks.Offer(TrayItem::Quit);
    });
    clickTask = std::thread([this, &clicks] { actOnClicks(clicks); });

    view.emplace(systray, status, pause);
    refresh.emplace(*view);
    refresh->Pass(tray::trayStateOf(o_.State));
    systray.Every(desktop_.RefreshEvery, [&] { refresh->Pass(tray::trayStateOf(o_.State)); });
    if (!trayRuns([shared] { shared->Quit(); })) systray.Quit();
  });
  if (!ran) base::Logf("Ícono junto al reloj: %v", base::SystemError("CreateWindowEx", base::LastSystemErrorCode()));
  trayRuns({});
  clicks.Close();
  if (clickTask.joinable()) clickTask.join();
}

}  // namespace velotrand::gui
