#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "gui/options.h"
#include "page_window/window_host.h"

namespace velotrand::tray {
class clickBox;
}  // namespace velotrand::tray

namespace velotrand::gui {

// What the desktop shell uses of the desktop. SystemDesktop() gives the real one;
// tests replace parts of it.
struct Desktop {
  // Makes page windows; none: every request opens the page in the browser.
  std::shared_ptr<page_window::WindowHost> Host;
  // Starts the default browser on `url` without waiting for it.
  std::function<void(const std::string& url)> OpenInBrowser;
  // The note next to the clock (see tray::balloon).
  std::function<std::expected<void, base::Error>(const std::string& title, const std::string& text)> Balloon;
  // Asks the user in a message box (see messageBox); returns the button chosen.
  std::function<int(const std::string& title, const std::string& text, unsigned flags)> Ask;
  // Whether Run starts the tray, and how often the tray reads the agent's state.
  bool WithTray = true;
  std::chrono::milliseconds RefreshEvery{1000};
  // How long a page just opened in the browser may take to ask for the agent's state;
  // requests to show it until then open no other tab.
  std::chrono::milliseconds BrowserLoading{2000};
};

Desktop SystemDesktop();

// The desktop shell: the page window (one at a time, opened on request from the
// main thread), the tray beside it, and the notices.
class App {
 public:
  explicit App(Options options);
  App(Options options, Desktop desktop);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the shell on the calling (main) thread until Quit: starts the tray, opens the
  // window unless StartHidden, then opens a window for every request to show, one after
  // the other. Returns Quit's code once the window is closed, OnQuit has run and the
  // tray and every task of the shell have ended.
  int Run();

  // Brings the open window to the front or, when none is open, asks Run for one.
  // At most one request waits; further ones are dropped. Safe from any thread.
  void Show();

  // Asks the open window to close; false when no window is open. Safe from any thread.
  bool Close();

  // The page, in the window or a browser tab, asked for the agent's state: a tab opened
  // before has loaded. Safe from any thread.
  void PageSeen();

  // Ends Run with `code` (the first call's counts): closes the open window, then Run
  // calls OnQuit and ends the tray. Returns at once; safe from any thread, the shell's
  // own tasks included.
  void Quit(int code = 0);

 private:
  // What the main thread is asked to do: show a window (at most one request waits)
  // or quit.
  class requests {
   public:
    void Show();  // never waits: dropped while one waits
    void Quit(int code);
    // Waits for a request: true to show a window, false to quit.
    bool Take();
    bool quitting();
    int code();

   private:
    std::mutex mu_;
    std::condition_variable ready_;
    bool show_ = false;
    std::optional<int> quit_;
  };

  void window();   // one page window, from request to close (main thread)
  void tray();     // the tray until endTray (the tray's thread; platform file)
  void endTray();  // asks the tray to end, whether or not it runs yet
  // Registers how to end the running tray; false when it should end at once.
  bool trayRuns(std::function<void()> end);
  void openInBrowser();
  // Acts on the tray menu's clicks (open, pause, quit after the question) until
  // `clicks` is closed; on a thread of the tray's.
  void actOnClicks(tray::clickBox& clicks);

  const Options o_;
  const Desktop desktop_;
  requests requests_;
  std::mutex mu_;  // guards current_, endTray_, trayEnding_ and browserOpened_
  std::shared_ptr<page_window::Window> current_;
  std::function<void()> endTray_;  // set by the tray once it runs
  bool trayEnding_ = false;
  std::optional<std::chrono::steady_clock::time_point> browserOpened_;  // a tab not yet seen
};

// The texts of the note shown once after the first close of a paired PC's window.
inline constexpr char kKeepsWorkingTitle[] = "Velotrand sigue funcionando aquí";
inline constexpr char kKeepsWorkingText[] =
    "Lo que escaneen sus teléfonos se sigue escribiendo en esta PC. Ábralo o ciérrelo del todo desde este ícono.";

// The marker in the data folder that records that the note has been shown.
inline constexpr char kCloseNoticeMarker[] = "aviso-cerrar-ventana";

// Restores a minimised window, else shows it, and brings it to the front; `native`
// is the window's handle.
void raiseWindow(void* native);

// True when the note should be shown now: the data folder is given, its marker is
// missing, and the marker could be written (so the note appears once per folder).
bool firstClose(const std::string& dataDir);

}  // namespace velotrand::gui
