#include "gui/app.h"

#include <filesystem>
#include <thread>
#include <utility>

#include "base/file_io.h"
#include "base/log.h"
#include "gui/resources/resource_ids.h"
#include "gui/tray_menu.h"

namespace velotrand::gui {

namespace {

constexpr char kMarkerContent[] = "El globo «Velotrand sigue funcionando aquí» ya se mostró.\n";

}  // namespace

void App::showQueue::Offer() {
  {
    std::lock_guard lock(mu_);
    if (waiting_) return;
    waiting_ = true;
  }
  ready_.notify_one();
}

void App::showQueue::Take() {
  std::unique_lock lock(mu_);
  ready_.wait(lock, [this] { return waiting_; });
  waiting_ = false;
}

App::App(Options options) : App(std::move(options), SystemDesktop()) {}

App::App(Options options, Desktop desktop) : o_(std::move(options)), desktop_(std::move(desktop)) {}

void App::Run() {
  // The calling thread is the main thread and stays with the shell: page windows
  // are made and run on it only, one after the other.
  if (desktop_.WithTray) std::thread([this] { tray(); }).detach();
  if (!o_.StartHidden) Show();
  for (;;) {
    show_.Take();
    window();
  }
}

void App::Show() {
  std::shared_ptr<Window> open;
  {
    std::lock_guard lock(mu_);
    open = current_;
  }
  if (!open) {
    show_.Offer();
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

void App::openInBrowser() { desktop_.OpenInBrowser(o_.URL); }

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
  made->Navigate(o_.URL);
  made->Run();
  {
    std::lock_guard lock(mu_);
    current_.reset();
  }
  if (o_.State && o_.State().Paired && firstClose(o_.DataDir)) {
    if (auto shown = desktop_.Balloon(kKeepsWorkingTitle, kKeepsWorkingText); !shown) {
      base::Logf("Globo junto al reloj: %v", shown.error());
    }
  }
}

void App::Quit() {
  std::function<void()> endTray;
  {
    std::lock_guard lock(mu_);
    endTray = endTray_;
  }
  std::thread([this, endTray] { quit(endTray); }).detach();
}

void App::quit(const std::function<void()>& endTray) {
  if (o_.OnQuit) o_.OnQuit();
  if (endTray) endTray();
  desktop_.Exit(0);
}

void App::actOnClicks(std::shared_ptr<clickBox> clicks, std::function<bool()> ended, std::function<void()> endTray) {
  std::thread([this, clicks = std::move(clicks), ended = std::move(ended), endTray = std::move(endTray)] {
    while (!ended()) {
      switch (clicks->Wait()) {
        case TrayItem::Open: Show(); break;
        case TrayItem::Pause:
          if (o_.TogglePause) o_.TogglePause();
          break;
        case TrayItem::Quit:
          if (desktop_.Ask(kQuitQuestionTitle, kQuitQuestion, kQuitQuestionFlags) == kAnswerYes) quit(endTray);
          break;
      }
    }
  }).detach();
}

bool firstClose(const std::string& dataDir) {
  if (dataDir.empty()) return false;
  const std::filesystem::path folder = base::PathFromUtf8(dataDir);
  const std::filesystem::path marker = folder / kCloseNoticeMarker;
  std::error_code ec;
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
