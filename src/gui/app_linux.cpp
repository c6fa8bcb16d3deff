#include <signal.h>

#include <cstdlib>
#include <memory>

#include "base/spawn.h"
#include "gui/app.h"
#include "gui/balloon.h"
#include "gui/message_box.h"
#include "gui/status_notifier_tray_linux.h"
#include "gui/tray_menu.h"
#include "gui/webkit_host_linux.h"
#include "gui/webkit_window_linux.h"

namespace velotrand::gui {

Desktop SystemDesktop() {
  Desktop desktop;
  desktop.Host = NewWebKitHost();  // without WebKitGTK the page opens in the browser
  desktop.OpenInBrowser = [](const std::string& url) { (void)base::StartProgram("xdg-open", {url}); };
  desktop.Balloon = balloon;
  desktop.Ask = messageBox;
  desktop.Exit = [](int code) { std::_Exit(code); };
  return desktop;
}

void raiseWindow(void* native) { RaisePageWindow(native); }

// The icon in the panel, and beside it the quit signals: an interrupt or a
// termination request is the tray's quit (without a question). Start-up blocks
// both signals in every thread, so they wait for this thread. The tray, its click
// box and the task that acts on clicks stay for the rest of the process.
void App::tray() {
  auto clicks = std::make_shared<clickBox>();
  StatusNotifierTray::Callbacks callbacks;
  callbacks.State = [this] { return trayStateOf(o_); };
  callbacks.Activate = [this] { Show(); };
  callbacks.Clicked = [clicks](TrayItem item) { clicks->Offer(item); };
  auto statusNotifier = std::make_shared<StatusNotifierTray>(callbacks, desktop_.RefreshEvery);
  const std::function<void()> endTray = [statusNotifier] { statusNotifier->Quit(); };
  {
    std::lock_guard lock(mu_);
    endTray_ = endTray;
  }
  statusNotifier->Start();

  actOnClicks(
      clicks, [statusNotifier] { return statusNotifier->Ended(); }, endTray);

  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGINT);
  sigaddset(&quitSignals, SIGTERM);
  int signal = 0;
  while (sigwait(&quitSignals, &signal) != 0) {
  }
  quit(endTray);
}

}  // namespace velotrand::gui
