#include <signal.h>

#include <cstdlib>
#include <memory>

#include "base/spawn.h"
#include "gui/app.h"
#include "gui/balloon.h"
#include "gui/message_box.h"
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

// No tray icon here: an interrupt or a termination request is the tray's quit
// (without a question). Start-up blocks both signals in every thread, so they wait
// for this thread.
void App::tray() {
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGINT);
  sigaddset(&quitSignals, SIGTERM);
  int signal = 0;
  while (sigwait(&quitSignals, &signal) != 0) {
  }
  quit({});
}

}  // namespace velotrand::gui
