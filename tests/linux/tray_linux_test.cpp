#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "gui/app.h"
#include "gui/message_box.h"
#include "tray/menu.h"
#include "tray/pixels_linux.h"
#include "support/log_capture.h"
#include "support/recorder.h"
#include "support/running_shell.h"
#include "support/session_bus_linux.h"

namespace velotrand::gui {
namespace {

using namespace tray;

using namespace std::chrono_literals;
using testing::BusPixmap;
using testing::WaitUntil;

constexpr char kURL[] = "http://127.0.0.1:47831/?k=abc";
constexpr char kNoTrayLine[] = "no hay bandeja del sistema en esta sesión";
// Ids count the menu's lines from 1, separators included, while MenuLines counts from 0: the pause
// item has id 4 and stands at index 3.
constexpr int kOpenItem = 1;
constexpr int kPauseItem = 4;
constexpr int kQuitItem = 6;

// The pixmaps the item should send for an icon: A, R, G, B bytes per pixel.
std::vector<BusPixmap> expectedPixmaps(bool active) {
  std::vector<BusPixmap> pixmaps;
  for (const TrayPixmap& image : trayPixmaps(active)) {
    BusPixmap pixmap{image.Size, image.Size, ""};
    for (int i = 0; i < image.Size * image.Size; ++i) {
      // Taking the highest byte first fixes the order whatever the machine's own: 0xff8040c0
      // becomes ff, 80, 40, c0.
      for (int shift = 24; shift >= 0; shift -= 8) pixmap.Bytes += static_cast<char>(image.Argb[i] >> shift);
    }
    pixmaps.push_back(pixmap);
  }
  return pixmaps;
}

std::size_t linesWith(const std::string& log, const std::string& text) {
  std::size_t count = 0;
  for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

// The agent and the desktop as the shell sees them, shared with the shell.
struct Surroundings {
  // Guards state, answer and questions, which the shell's callbacks and the test both touch. The
  // two recorders are used without it.
  std::mutex mu;
  State state{true, true, false, true, "Conectado · todos los teléfonos"};
  int answer = kAnswerNo;
  std::vector<std::string> questions;
  testing::Recorder<std::string> opened;  // pages opened in the browser
  testing::Recorder<std::string> events;  // OnQuit and the exit, in order

  State Now() {
    std::lock_guard lock(mu);
    return state;
  }
  void TogglePause() {
    // The flag and the text change under one lock, so Now() can't return a paused state with the
    // connected text.
    std::lock_guard lock(mu);
    state.Paused = !state.Paused;
    state.Text = state.Paused ? "En pausa" : "Conectado · todos los teléfonos";
  }
  std::size_t Questions() {
    std::lock_guard lock(mu);
    return questions.size();
  }
};

class TrayLinux : public ::testing::Test {
 protected:
  // Starts the shell with its tray; the page is only opened on request.
  void startApp() {
    // The callbacks capture this copy and not the fixture, so the object lives for as long as any
    // of them does.
    auto around = around_;
    Options options;
    options.URL = kURL;
    options.StartHidden = true;
    options.State = [around] { return around->Now(); };
    options.TogglePause = [around] { around->TogglePause(); };
    options.OnQuit = [around] { around->events.Add("OnQuit"); };
    Desktop desktop;
    desktop.OpenInBrowser = [around](const std::string& url) { around->opened.Add(url); };
    desktop.Balloon = [](const std::string&, const std::string&) -> std::expected<void, base::Error> { return {}; };
    desktop.Ask = [around](const std::string& title, const std::string& text, unsigned flags) {
      std::lock_guard lock(around->mu);
      around->questions.push_back(title + "|" + text + "|" + std::to_string(flags));
      return around->answer;
    };
    desktop.RefreshEvery = 20ms;
    app_ = std::make_unique<App>(options, desktop);
    running_ = std::make_unique<testing::RunningShell<App>>(
        *app_, [around](int code) { around->events.Add("exit " + std::to_string(code)); });
  }

  // The tray is ended before the test's bus goes away.
  void TearDown() override {
    // No events means that the test didn't end the shell itself. Quit then has to produce two,
    // OnQuit and the exit. The runner is dropped afterwards, while the app it refers to still
    // exists.
    if (app_ && around_->events.Items().empty()) {
      app_->Quit();
      EXPECT_TRUE(around_->events.WaitForCount(2));
    }
    running_.reset();
  }

  // Clicks a menu item until `done` holds: a click made while the shell is still
  // starting its click handler is dropped, as on Windows.
  static bool clickUntil(testing::PanelClient& panel, const std::string& item, int id,
                         const std::function<bool()>& done) {
    // At most ten tries, with up to 500 ms for the effect after an accepted click. A click the
    // panel reports as failed is repeated without that wait.
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (panel.Click(item, id) && WaitUntil(done, 500ms)) return true;
    }
    return false;
  }

  // The item that registered with `watcher`, once it has.
  std::string itemOf(testing::StandInWatcher& watcher, std::size_t registrations = 1) {
    // Expects instead of asserting, because a function that returns a value can't use ASSERT. If
    // nothing registers, the result is an empty name.
    EXPECT_TRUE(WaitUntil([&] { return watcher.Items().size() >= registrations; }))
        << "the item registers with the watcher";
    const auto items = watcher.Items();
    return items.empty() ? "" : items.back();
  }

  // Declared first and so destroyed last: members go in reverse order, and the runner and the app
  // must be gone before the bus.
  testing::PrivateSessionBus bus_;
  std::shared_ptr<Surroundings> around_ = std::make_shared<Surroundings>();
  std::unique_ptr<App> app_;
  std::unique_ptr<testing::RunningShell<App>> running_;
};

TEST_F(TrayLinux, TheItemShowsTheWindowsTrayTextsAndMenu) {
  testing::StandInWatcher watcher;
  testing::PanelClient panel;
  startApp();
  const std::string item = itemOf(watcher);
  EXPECT_TRUE(item.starts_with("org.kde.StatusNotifierItem-"));
  EXPECT_EQ(panel.String(item, "Id"), "velotrand");
  EXPECT_EQ(panel.String(item, "Category"), "ApplicationStatus");
  EXPECT_EQ(panel.String(item, "Title"), "Velotrand");
  EXPECT_EQ(panel.String(item, "Status"), "Active");
  EXPECT_FALSE(panel.Bool(item, "ItemIsMenu"));
  EXPECT_EQ(panel.ObjectPath(item, "Menu"), "/MenuBar");
  EXPECT_EQ(panel.ToolTipTitle(item), "Velotrand · Conectado · todos los teléfonos");
  const std::vector<std::string> menu = {
      "Abrir Velotrand", "---", "[Conectado · todos los teléfonos]", "Pausar escritura", "---", "Salir de Velotrand",
  };
  EXPECT_EQ(panel.MenuLines(item), menu);
}

TEST_F(TrayLinux, PausingGreysTheIconAndOffersToResume) {
  testing::StandInWatcher watcher;
  testing::PanelClient panel;
  startApp();
  const std::string item = itemOf(watcher);
  EXPECT_EQ(panel.IconPixmap(item), expectedPixmaps(true)) << "violet while scans are typed";
  // If both icons were equal, the comparisons before and after pausing would prove nothing.
  EXPECT_NE(expectedPixmaps(true), expectedPixmaps(false));
  // With four bytes per pixel, a 16 by 16 image has its middle pixel's alpha at (8 * 16 + 8) * 4 =
  // 544.
  for (const BusPixmap& pixmap : panel.IconPixmap(item)) {
    // Each pixel starts with its alpha: the rounded corner is nearly see-through, the middle opaque.
    const auto middle = static_cast<std::size_t>(pixmap.Height / 2 * pixmap.Width + pixmap.Width / 2) * 4;
    EXPECT_LT(static_cast<unsigned char>(pixmap.Bytes.at(0)), 0x20) << pixmap.Width;
    EXPECT_EQ(static_cast<unsigned char>(pixmap.Bytes.at(middle)), 0xff) << pixmap.Width;
  }

  ASSERT_TRUE(clickUntil(panel, item, kPauseItem, [&] { return around_->Now().Paused; }));
  // The agent's flag changes before the tray shows it, so the menu is awaited before the icon,
  // status line and tooltip are read.
  ASSERT_TRUE(WaitUntil([&] { return panel.MenuLines(item).at(3) == kResumeTitle; }));
  EXPECT_EQ(panel.IconPixmap(item), expectedPixmaps(false)) << "grey while paused";
  EXPECT_EQ(panel.MenuLines(item).at(2), "[En pausa]");
  EXPECT_EQ(panel.ToolTipTitle(item), "Velotrand · En pausa");
  // Exactly one icon signal for one change: the icon must not be announced again while the state
  // stays the same.
  EXPECT_TRUE(WaitUntil([&] { return watcher.Signals("NewIcon") == 1 && watcher.Signals("NewToolTip") >= 1; }));
  EXPECT_GE(watcher.Signals("ItemsPropertiesUpdated"), 1);

  // One plain click is enough now, as the earlier one has shown that the click handler is running.
  ASSERT_TRUE(panel.Click(item, kPauseItem));
  ASSERT_TRUE(WaitUntil([&] { return panel.MenuLines(item).at(3) == kPauseTitle; }));
  EXPECT_EQ(panel.IconPixmap(item), expectedPixmaps(true));
  EXPECT_TRUE(WaitUntil([&] { return watcher.Signals("NewIcon") == 2; }));
}

TEST_F(TrayLinux, AClickOnTheIconOrOnOpenOpensThePage) {
  testing::StandInWatcher watcher;
  testing::PanelClient panel;
  startApp();
  const std::string item = itemOf(watcher);
  ASSERT_TRUE(panel.Activate(item));
  ASSERT_TRUE(around_->opened.WaitForCount(1));
  // The count includes the page that Activate opened, so the menu click has to add the second one.
  ASSERT_TRUE(clickUntil(panel, item, kOpenItem, [&] { return around_->opened.Items().size() >= 2; }));
  EXPECT_EQ(around_->opened.Items(), (std::vector<std::string>{kURL, kURL}));
  EXPECT_TRUE(panel.Click(item, 2)) << "a click on a separator does nothing";
  EXPECT_FALSE(panel.Click(item, 99)) << "an unknown item is an error for the panel";
}

TEST_F(TrayLinux, QuitAsksAndEndsOnlyOnYes) {
  testing::StandInWatcher watcher;
  testing::PanelClient panel;
  startApp();
  const std::string item = itemOf(watcher);

  // No: the tray stays and goes on handling clicks.
  ASSERT_TRUE(clickUntil(panel, item, kQuitItem, [&] { return around_->Questions() == 1; }));
  {
    // The shell reads the answer under this same lock. It is changed once the first question has
    // been recorded, so the next one gets a yes.
    std::lock_guard lock(around_->mu);
    EXPECT_EQ(around_->questions[0],
              std::string(kQuitQuestionTitle) + "|" + kQuitQuestion + "|" + std::to_string(kQuitQuestionFlags));
    around_->answer = kAnswerYes;
  }
  // A page opened after the No shows that the shell still handles clicks; the empty event list
  // shows that no exit was begun.
  ASSERT_TRUE(clickUntil(panel, item, kOpenItem, [&] { return !around_->opened.Items().empty(); }));
  EXPECT_TRUE(around_->events.Items().empty());
  EXPECT_TRUE(panel.HasOwner(item));

  // Yes: OnQuit, the icon leaves the bus, the exit with 0.
  ASSERT_TRUE(clickUntil(panel, item, kQuitItem, [&] { return around_->Questions() == 2; }));
  // Waits for the exit as well, so the check for the item's owner comes after the shell has
  // reported its end.
  ASSERT_TRUE(around_->events.WaitForCount(2));
  EXPECT_EQ(around_->events.Items(), (std::vector<std::string>{"OnQuit", "exit 0"}));
  EXPECT_FALSE(panel.HasOwner(item)) << "the item is gone before the exit";
}

TEST_F(TrayLinux, AWatcherThatStartsLaterGetsTheItem) {
  testing::LogCapture log;
  startApp();
  // Waits for the line that reports no tray, so the watcher below surely starts after the shell
  // has looked for one in vain.
  ASSERT_TRUE(WaitUntil([&] { return linesWith(log.Text(), kNoTrayLine) == 1; }));
  {
    testing::StandInWatcher watcher;
    testing::PanelClient panel;
    const std::string item = itemOf(watcher);
    EXPECT_EQ(panel.String(item, "Id"), "velotrand");
  }
  // The first watcher ended with the block above. The item must register anew with this one, and
  // itemOf fails the test if it doesn't.
  testing::StandInWatcher restarted;  // a panel that starts again
  itemOf(restarted);
  EXPECT_EQ(linesWith(log.Text(), kNoTrayLine), 1u);
}

TEST_F(TrayLinux, WithoutASessionBusTheAgentRunsOnAndQuits) {
  // Replaces the address after the fixture's bus is up and before the shell starts, so the shell
  // finds nothing to connect to.
  base::SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velotrand-test-bus");
  testing::LogCapture log;
  startApp();
  ASSERT_TRUE(WaitUntil([&] { return linesWith(log.Text(), kNoTrayLine) == 1; }));
  // There is no menu to click here, so the app is asked directly. It must still give OnQuit and
  // then exit 0.
  app_->Quit();
  ASSERT_TRUE(around_->events.WaitForCount(2));
  EXPECT_EQ(around_->events.Items(), (std::vector<std::string>{"OnQuit", "exit 0"}));
  EXPECT_EQ(linesWith(log.Text(), kNoTrayLine), 1u);
}

}  // namespace
}  // namespace velotrand::gui
