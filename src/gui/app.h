#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "gui/options.h"
#include "gui/window_host.h"

namespace velotrand::gui {

class clickBox;

// What the desktop shell uses of the desktop. SystemDesktop() gives the real one;
// tests replace parts of it.
struct Desktop {
  // Makes page windows; none: every request opens the page in the browser.
  std::shared_ptr<WindowHost> Host;
  // Starts the default browser on `url` without waiting for it.
  std::function<void(const std::string& url)> OpenInBrowser;
  // The note next to the clock (see balloon).
  std::function<std::expected<void, base::Error>(const std::string& title, const std::string& text)> Balloon;
  // Asks the user in a message box (see messageBox); returns the button chosen.
  std::function<int(const std::string& title, const std::string& text, unsigned flags)> Ask;
  // Ends the process with `code`.
  std::function<void(int code)> Exit;
  // Whether Run starts the tray, and how often the tray reads the agent's state.
  bool WithTray = true;
  std::chrono::milliseconds RefreshEvery{1000};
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

  // Takes over the calling (main) thread for the rest of the process: starts the
  // tray, opens the window unless StartHidden, then opens a window for every
  // request to show, one after the other.
  [[noreturn]] void Run();

  // Brings the open window to the front or, when none is open, asks Run for one.
  // At most one request waits; further ones are dropped. Safe from any thread.
  void Show();

  // Asks the open window to close; false when no window is open. Safe from any thread.
  bool Close();

  // Quits as the tray's quit does once the user confirmed it: OnQuit, the tray's
  // end, exit 0. Returns at once; the quit goes on on a thread of its own.
  void Quit();

 private:
  // The requests to show a window: a queue that holds at most one.
  class showQueue {
   public:
    void Offer();  // never waits: a request made while one waits is dropped
    void Take();   // waits for a request
   private:
    std::mutex mu_;
    std::condition_variable ready_;
    bool waiting_ = false;
  };

  void window();         // one page window, from request to close (main thread)
  void tray();           // the tray's thread (platform file)
  void openInBrowser();  // the page in the default browser
  // After the user confirmed the tray's quit: OnQuit, the tray's own end, exit 0.
  void quit(const std::function<void()>& endTray);
  // Starts the task that acts on the tray menu's clicks (open, pause, quit after the
  // question) until `ended` says the tray has ended; it stays for the rest of the process.
  void actOnClicks(std::shared_ptr<clickBox> clicks, std::function<bool()> ended, std::function<void()> endTray);

  const Options o_;
  const Desktop desktop_;
  showQueue show_;
  std::mutex mu_;  // guards current_ and endTray_
  std::shared_ptr<Window> current_;
  std::function<void()> endTray_;  // set by the tray once it runs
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
