/*
 * Keeps the main thread in a loop that waits for a request, shows one page window until it closes,
 * and waits again, while the tray runs on its own thread. Other threads reach the loop through a
 * one-slot request queue, or act directly on the open window held in current_. When no page window
 * can be made, the request ends in a browser tab instead. Quitting stores a lasting code in the
 * queue, which ends the loop.
 */
#include "gui/app.h"

#include <filesystem>
#include <thread>
#include <utility>

#include "base/file_io.h"
#include "base/log.h"
#include "gui/message_box.h"
#include "gui/resources/resource_ids.h"
#include "tray/menu.h"

namespace velotrand::gui {

using page_window::Window;
using page_window::WindowOptions;
using tray::TrayItem;

namespace {

constexpr char kMarkerContent[] = "El globo «Velotrand sigue funcionando aquí» ya se mostró.\n";

}  // namespace

void App::requests::Show() {
  {
    std::lock_guard lock(mu_);
    if (show_ || quit_) return;
    show_ = true;
  }
  ready_.notify_one();
}

void App::requests::Quit(int code) {
  {
    std::lock_guard lock(mu_);
    if (quit_) return;
    quit_ = code;
  }
  ready_.notify_one();
}

bool App::requests::Take() {
  std::unique_lock lock(mu_);
  ready_.wait(lock, [this] { return show_ || quit_; });
  // Quit is tested first, so a show request still waiting when the quit arrives is never served.
  if (quit_) return false;
  show_ = false;
  return true;
}

bool App::requests::quitting() {
  std::lock_guard lock(mu_);
  return quit_.has_value();
}

int App::requests::code() {
  std::lock_guard lock(mu_);
  return quit_.value_or(0);
}

App::App(Options options) : App(std::move(options), SystemDesktop()) {}

App::App(Options options, Desktop desktop) : o_(std::move(options)), desktop_(std::move(desktop)) {}

int App::Run() {
  // The calling thread is the main thread and stays with the shell: page windows
  // are made and run on it only, one after the other.
  std::thread trayThread;
  if (desktop_.WithTray) trayThread = std::thread([this] { tray(); });
  if (!o_.StartHidden) Show();
  while (requests_.Take()) window();
  if (o_.OnQuit) o_.OnQuit();
  // The tray's thread uses this object, so it is told to end and joined before Run returns.
  endTray();
  if (trayThread.joinable()) trayThread.join();
  return requests_.code();
}

void App::Show() {
  std::shared_ptr<Window> open;
  {
    std::lock_guard lock(mu_);
    open = current_;
  }
  if (!open) {
    requests_.Show();
    return;
  }
  open->Dispatch([](void* native) { raiseWindow(native); });
}

bool App::Close() {
  std::shared_ptr<Window> open;
  {
    std::lock_guard lock(mu_);
    open = current_;
  }
  if (!open) return false;
  open->Destroy();
  return true;
}

void App::Quit(int code) {
  // The code is stored before the window is looked up, while window() publishes current_ before it
  // checks for a quit. However the two threads interleave, either Close finds the window or
  // window() sees the quit and destroys it.
  requests_.Quit(code);
  Close();
}

void App::endTray() {
  std::function<void()> end;
  {
    std::lock_guard lock(mu_);
    // Flag and callback are handled under one lock: a tray that registered earlier is ended by its
    // callback, one that registers later gets false from trayRuns and ends itself.
    trayEnding_ = true;
    end = endTray_;
  }
  if (end) end();
}

bool App::trayRuns(std::function<void()> end) {
  std::lock_guard lock(mu_);
  endTray_ = std::move(end);
  return !trayEnding_;
}

// A double-click on the tray icon asks twice: one tab, not two.
void App::openInBrowser() {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mu_);
    // With the default 2000 ms, a tab opened at 0 makes a request at 300 ms return here, and one
    // at 2000 ms opens another. Dropped requests leave the stored time as it was, so repeated
    // clicks do not extend the wait.
    if (browserOpened_ && now - *browserOpened_ < desktop_.BrowserLoading) return;
    browserOpened_ = now;
  }
  desktop_.OpenInBrowser(o_.URL);
}

void App::PageSeen() {
  std::lock_guard lock(mu_);
  browserOpened_.reset();
}

void App::window() {
  if (!desktop_.Host) {
    openInBrowser();
    return;
  }
  auto version = desktop_.Host->RuntimeVersion();
  if (!version || version->empty()) {
    base::Logf("%v no instalado (%v): se abre en el navegador", desktop_.Host->RuntimeName(),
               version ? base::Error("versión vacía") : version.error());
    openInBrowser();
    return;
  }
  WindowOptions options;
  options.Title = "Velotrand";
  options.Width = 1040;
  options.Height = 780;
  options.Centered = true;
  options.UserDataFolder = base::PathToUtf8(base::PathFromUtf8(o_.DataDir) / desktop_.Host->EngineName());
  options.IconResource = kProgramIcon;
  options.FocusPageOnActivate = true;
  options.OpenInBrowser = desktop_.OpenInBrowser;
  std::shared_ptr<Window> made = desktop_.Host->Create(options);
  if (!made) {
    base::Logf("%v no disponible: se abre en el navegador", desktop_.Host->EngineName());
    openInBrowser();
    return;
  }
  {
    std::lock_guard lock(mu_);
    current_ = made;
  }
  // A quit asked while the window was being made found none to close.
  if (requests_.quitting()) made->Destroy();
  made->Navigate(o_.URL);
  made->Run();
  {
    std::lock_guard lock(mu_);
    current_.reset();
  }
  if (requests_.quitting()) return;
  // firstClose comes last because it writes the marker: closing while unpaired must not use up the
  // single note. The marker exists before the balloon is tried, so a balloon that fails is not
  // tried again at a later close.
  if (o_.State && o_.State().Paired && firstClose(o_.DataDir)) {
    if (auto shown = desktop_.Balloon(kKeepsWorkingTitle, kKeepsWorkingText); !shown) {
      base::Logf("Globo junto al reloj: %v", shown.error());
    }
  }
}

void App::actOnClicks(tray::clickBox& clicks) {
  while (const auto click = clicks.Wait()) {
    switch (*click) {
      case TrayItem::Open: Show(); break;
      case TrayItem::Pause:
        if (o_.TogglePause) o_.TogglePause();
        break;
      case TrayItem::Quit:
        if (desktop_.Ask(tray::kQuitQuestionTitle, tray::kQuitQuestion, tray::kQuitQuestionFlags) == kAnswerYes) Quit();
        break;
    }
  }
}

bool firstClose(const std::string& dataDir) {
  if (dataDir.empty()) return false;
  const std::filesystem::path folder = base::PathFromUtf8(dataDir);
  const std::filesystem::path marker = folder / kCloseNoticeMarker;
  std::error_code ec;
  // When the check itself fails, the marker counts as missing and the write below decides.
  if (std::filesystem::exists(marker, ec) && !ec) return false;
  if (auto made = base::CreateDirectories(folder); !made) {
    base::Logf("Aviso al cerrar la ventana: %v", made.error());
    return false;
  }
  if (auto written = base::WriteFileAtomic(marker, kMarkerContent); !written) {
    base::Logf("Aviso al cerrar la ventana: %v", written.error());
    return false;
  }
  return true;
}

}  // namespace velotrand::gui
