#include <memory>
#include <thread>

#include "base/spawn.h"
#include "gui/app.h"
#include "tray/balloon.h"
#include "gui/message_box.h"
#include "gui/quit_signals_linux.h"
#include "tray/status_notifier_tray_linux.h"
#include "tray/menu.h"
#include "page_window/webkit_host_linux.h"
#include "page_window/webkit_window_linux.h"

namespace velotrand::gui {

Desktop SystemDesktop() {
  Desktop desktop;
  desktop.Host = page_window::NewWebKitHost();  // without WebKitGTK the page opens in the browser
  desktop.OpenInBrowser = [](const std::string& url) { (void)base::StartProgram("xdg-open", {url}); };
  desktop.Balloon = tray::balloon;
  desktop.Ask = messageBox;
  return desktop;
}

void raiseWindow(void* native) { page_window::RaisePageWindow(native); }

// The icon in the panel, and beside it the quit signals: an interrupt or a termination
// request is the tray's quit (without a question). The tray and the task that acts on
// clicks end with the tray.
void App::tray() {
  tray::clickBox clicks;
  tray::StatusNotifierTray::Callbacks callbacks;
  callbacks.State = [this] { return tray::trayStateOf(o_.State); };
  callbacks.Activate = [this] { Show(); };
  callbacks.Clicked = [&clicks](tray::TrayItem item) { clicks.Offer(item); };
  tray::StatusNotifierTray statusNotifier(callbacks, desktop_.RefreshEvery);
  // Shared with whoever ends the tray, who may still be inside Stop when Wait returns.
  const auto signals = std::make_shared<quitSignals>();
  statusNotifier.Start();
  std::thread clickTask([this, &clicks] { actOnClicks(clicks); });
  if (!trayRuns([signals] { signals->Stop(); })) signals->Stop();
  while (signals->Wait()) Quit();
  trayRuns({});
  statusNotifier.Quit();
  clicks.Close();
  clickTask.join();
}

}  // namespace velotrand::gui
