/*
 * Runs the application shell on a thread of its own against a fake browser engine, and checks when
 * windows, browser tabs and the note by the clock appear. A test fills in the fields of Shell,
 * calls Start, and then sends requests such as Show, Close and Quit from its own thread. FakeHost
 * keeps its counters under one mutex and signals each change, so a test waits for a state before
 * its next step. Fixed sleeps serve mainly to show that nothing more happens. The closing tests
 * call firstClose directly, without a shell.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/log.h"
#include "gui/app.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/recorder.h"
#include "support/running_shell.h"
#include "support/temp_dir.h"

namespace velotrand::gui {
namespace {

using namespace page_window;
using namespace tray;

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::Recorder;

// A browser engine whose windows stay open until they are asked to close. It can
// hold a window's creation until the test lets it go on.
class FakeHost : public WindowHost {
 public:
  // Neither this nor makesWindows is guarded by the lock, so a test sets them before Start.
  std::expected<std::string, base::Error> version = std::string("120.0.2210.91");
  bool makesWindows = true;

  std::expected<std::string, base::Error> RuntimeVersion() override { return version; }

  std::unique_ptr<Window> Create(const WindowOptions& options) override {
    std::unique_lock lock(mu_);
    // Tells a waiting test that creation has begun. The wait that follows gives up the mutex,
    // which lets ReleaseCreation take it and clear the hold.
    creating_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holdCreation_; });
    creating_ = false;
    // Counted before the check for makesWindows, so an attempt that yields no window counts as
    // well.
    ++created_;
    lastOptions_ = options;
    changed_.notify_all();
    if (!makesWindows) return nullptr;
    return std::make_unique<fakeWindow>(*this);
  }

  void HoldCreation() {
    set([this] { holdCreation_ = true; });
  }
  void ReleaseCreation() {
    set([this] { holdCreation_ = false; });
  }

  // Gives up after five seconds and returns false. The condition runs with the mutex held, so it
  // may use the plain getters but not navigated() or lastOptions(): they lock the same mutex,
  // which is not recursive, and would deadlock.
  bool WaitUntil(const std::function<bool()>& done) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 5s, done);
  }
  // Reads under the lock; the getters below are for WaitUntil's conditions and Read.
  template <class F>
  auto Read(F read) {
    std::lock_guard lock(mu_);
    return read();
  }
  bool creating() const { return creating_; }
  int created() const { return created_; }
  int open() const { return open_; }
  int closed() const { return closed_; }
  int raised() const { return raised_; }
  // Takes the lock itself and returns a copy, so call it directly and not inside Read or
  // WaitUntil.
  std::vector<std::string> navigated() const {
    std::lock_guard lock(mu_);
    return navigated_;
  }
  WindowOptions lastOptions() const {
    std::lock_guard lock(mu_);
    return lastOptions_;
  }

 private:
  // Keeps only a reference to its host, whose mutex and counters it uses, so the host must outlive
  // it.
  class fakeWindow : public Window {
   public:
    explicit fakeWindow(FakeHost& host) : host_(host) {}
    void Navigate(const std::string& url) override {
      host_.set([&] { host_.navigated_.push_back(url); });
    }
    // Blocks like a real window's message loop until Destroy is called. The condition is tested
    // before the first wait, so a Destroy that came before Run is not lost and the window closes
    // at once. The window counts as open only between these two changes.
    void Run() override {
      std::unique_lock lock(host_.mu_);
      ++host_.open_;
      host_.changed_.notify_all();
      host_.changed_.wait(lock, [this] { return destroyed_; });
      --host_.open_;
      ++host_.closed_;
      host_.changed_.notify_all();
    }
    // Drops the function and counts the call. The shell uses Dispatch to bring an open window to
    // the front, so the count stands for that.
    void Dispatch(std::function<void(void*)>) override {
      host_.set([&] { ++host_.raised_; });
    }
    void Destroy() override {
      host_.set([&] { destroyed_ = true; });
    }

   private:
    FakeHost& host_;
    bool destroyed_ = false;  // under the host's lock
  };

  // The change runs with the lock held and must not call anything that takes it again. Notifying
  // after the lock is released spares the woken thread from blocking on it at once.
  void set(const std::function<void()>& change) {
    {
      std::lock_guard lock(mu_);
      change();
    }
    changed_.notify_all();
  }

  // Mutable so that the const getters can lock it.
  mutable std::mutex mu_;
  std::condition_variable changed_;
  bool holdCreation_ = false;
  bool creating_ = false;
  int created_ = 0;
  int open_ = 0;
  int closed_ = 0;
  int raised_ = 0;
  std::vector<std::string> navigated_;
  WindowOptions lastOptions_;
};

struct Balloon {
  std::string title;
  std::string text;
};

// A shell with the fake engine and recorders in place of the browser and the balloon.
// Start runs it on a thread of its own, as the program's main thread runs it; it is
// quit and waited for when the test ends.
struct Shell {
  // Shared with the Desktop that Start builds. A test that resets it beforehand runs the shell
  // with no engine at all.
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  Recorder<std::string> browser;
  Recorder<Balloon> balloons;
  // Starts out as success; a test stores an error here to have the note refused.
  std::expected<void, base::Error> balloonResult;
  std::chrono::milliseconds browserLoading{2000};
  Options options;
  std::unique_ptr<App> app;
  // Works on the App above by reference, so it is declared after it and must go before it.
  std::unique_ptr<testing::RunningShell<App>> running;

  Shell() {
    options.URL = "http://127.0.0.1:47831/?k=abc";
    // Hidden by default, so a window appears only when a test asks for it.
    options.StartHidden = true;
  }
  // Stops the shell's thread while the recorders, the host and the app that its callbacks use
  // still exist.
  ~Shell() { running.reset(); }

  // Options, host and loading time are read here, so set them first. The function passed as ended
  // receives the exit code once the app's run is over.
  App& Start(std::function<void(int)> ended = {}) {
    Desktop desktop;
    desktop.Host = host;
    desktop.OpenInBrowser = [this](const std::string& url) { browser.Add(url); };
    desktop.Balloon = [this](const std::string& title, const std::string& text) {
      balloons.Add({title, text});
      return balloonResult;
    };
    desktop.WithTray = false;
    desktop.BrowserLoading = browserLoading;
    app = std::make_unique<App>(options, desktop);
    running = std::make_unique<testing::RunningShell<App>>(*app, std::move(ended));
    return *app;
  }
};

TEST(AppWindow, OpensAtStartUnlessStartedHidden) {
  Shell visible;
  visible.options.StartHidden = false;
  visible.Start();
  ASSERT_TRUE(visible.host->WaitUntil([&] { return visible.host->open() == 1; }));
  EXPECT_EQ(visible.host->navigated(), std::vector<std::string>{"http://127.0.0.1:47831/?k=abc"});

  Shell hidden;
  App& app = hidden.Start();
  // There is no event to wait for when nothing should happen, so the test allows some time and
  // then checks that no window was made.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(hidden.host->Read([&] { return hidden.host->created(); }), 0);
  app.Show();
  ASSERT_TRUE(hidden.host->WaitUntil([&] { return hidden.host->open() == 1; }));
}

TEST(AppWindow, MadeWithTheFixedLook) {
  Shell shell;
  shell.options.DataDir = base::PathToUtf8(std::filesystem::path("datos") / "Velotrand");
  shell.Start().Show();
  ASSERT_TRUE(shell.host->WaitUntil([&] { return shell.host->open() == 1; }));
  const WindowOptions made = shell.host->lastOptions();
  EXPECT_EQ(made.Title, "Velotrand");
  EXPECT_EQ(made.Width, 1040);
  EXPECT_EQ(made.Height, 780);
  EXPECT_TRUE(made.Centered);
  // Compared as paths, not as text, so the kind of separator does not matter. The engine gets a
  // subfolder of the data folder.
  EXPECT_EQ(base::PathFromUtf8(made.UserDataFolder), std::filesystem::path("datos") / "Velotrand" / "WebView2");
  EXPECT_EQ(made.IconResource, 1);
  EXPECT_FALSE(made.DevTools);
  EXPECT_FALSE(made.ContextMenu);
  EXPECT_TRUE(made.FocusPageOnActivate);
  // Calling an empty std::function throws, so the test stops here if the shell left it unset.
  ASSERT_TRUE(made.OpenInBrowser);
  made.OpenInBrowser("https://velotrand.com/terminos");
  EXPECT_EQ(shell.browser.Items(), std::vector<std::string>{"https://velotrand.com/terminos"})
      << "what the window does not show goes to the desktop's browser";
}

TEST(AppWindow, RequestsWhileTheWindowIsMadeOpenItOnceMoreAfterItCloses) {
  Shell shell;
  FakeHost& host = *shell.host;
  // Holds the first window inside Create so that the next requests surely arrive while it is being
  // made.
  host.HoldCreation();
  App& app = shell.Start();
  app.Show();
  ASSERT_TRUE(host.WaitUntil([&] { return host.creating(); }));
  EXPECT_FALSE(app.Close()) << "a window still being made is not open yet";
  // Three requests arrive during creation, but they are kept as one. That is why the total at the
  // end is two windows: the first, and one more after it closes.
  app.Show();
  app.Show();
  app.Show();
  host.ReleaseCreation();
  ASSERT_TRUE(host.WaitUntil([&] { return host.open() == 1; }));

  app.Show();  // brings the open window to the front, asks for no other
  ASSERT_TRUE(host.WaitUntil([&] { return host.raised() == 1; }));
  EXPECT_TRUE(app.Close());
  // Waits for both counters together, since the second window opens some time after the first one
  // closes.
  ASSERT_TRUE(host.WaitUntil([&] { return host.closed() == 1 && host.open() == 1; }))
      << "the request kept while the first window was made opens a second one";
  EXPECT_TRUE(app.Close());
  ASSERT_TRUE(host.WaitUntil([&] { return host.closed() == 2; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(host.Read([&] { return host.created(); }), 2) << "the other requests were dropped";
  EXPECT_FALSE(app.Close());
}

TEST(AppWindow, ADoubleClickOpensOneBrowserTabWhileItLoads) {
  Shell shell;
  shell.host->makesWindows = false;
  // Short enough to wait out in the test. The second request comes within these 200 ms and opens
  // nothing, PageSeen ends the period early for the next one, and the 250 ms sleep outlasts it for
  // the last.
  shell.browserLoading = 200ms;
  App& app = shell.Start();
  app.Show();
  ASSERT_TRUE(shell.browser.WaitForCount(1));
  app.Show();  // the double-click's second request, while the tab loads
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(shell.browser.Items().size(), 1u);

  app.PageSeen();  // the tab has loaded the page
  app.Show();
  ASSERT_TRUE(shell.browser.WaitForCount(2));
  std::this_thread::sleep_for(250ms);  // a tab that never asks: after a while, a request opens another
  app.Show();
  ASSERT_TRUE(shell.browser.WaitForCount(3));
}

TEST(AppWindow, WithoutTheEngineEveryRequestOpensTheBrowser) {
  struct Case {
    const char* name;
    // Applied to the host before Start, so the shell meets the broken engine from its first
    // request.
    std::function<void(FakeHost&)> setUp;
    std::string logged;  // empty: nothing logged
  };
  const Case cases[] = {
      {"runtime missing", [](FakeHost& h) { h.version = std::unexpected(base::Error("clave no encontrada")); },
       "WebView2 Runtime no instalado (clave no encontrada): se abre en el navegador"},
      {"empty version", [](FakeHost& h) { h.version = std::string(); },
       "WebView2 Runtime no instalado (versión vacía): se abre en el navegador"},
      {"no window made", [](FakeHost& h) { h.makesWindows = false; },
       "WebView2 no disponible: se abre en el navegador"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Shell shell;
    c.setUp(*shell.host);
    App& app = shell.Start();
    app.Show();
    ASSERT_TRUE(shell.browser.WaitForCount(1));
    // Without this the next request would fall within the default two seconds of loading and open
    // no second tab.
    app.PageSeen();  // the tab has loaded the page
    app.Show();
    ASSERT_TRUE(shell.browser.WaitForCount(2));
    EXPECT_EQ(shell.browser.Items()[1], "http://127.0.0.1:47831/?k=abc");
    // No window of the shell's own exists when the page is in the browser, so there is nothing to
    // close.
    EXPECT_FALSE(app.Close());
    const std::string text = log.Text();
    EXPECT_NE(text.find(c.logged), std::string::npos) << text;
  }
}

TEST(AppWindow, WithoutAnEngineAtAllTheBrowserOpensQuietly) {
  LogCapture log;
  Shell shell;
  shell.host.reset();
  shell.options.StartHidden = false;
  shell.Start();
  ASSERT_TRUE(shell.browser.WaitForCount(1));
  EXPECT_EQ(shell.browser.Items()[0], "http://127.0.0.1:47831/?k=abc");
  // Having no engine is not reported, unlike an engine whose runtime is missing, which the test
  // above expects in the log.
  EXPECT_EQ(log.Text(), "");
}

// Opens the window and closes it as the user would, then gives the shell time to
// show the note.
void openAndClose(Shell& shell, App& app) {
  FakeHost& host = *shell.host;
  // The count of closed windows keeps growing over the shell's life, so the helper waits for one
  // more than before and can be called again on the same shell.
  const int before = host.Read([&] { return host.closed(); });
  app.Show();
  ASSERT_TRUE(host.WaitUntil([&] { return host.open() == 1; }));
  ASSERT_TRUE(app.Close());
  ASSERT_TRUE(host.WaitUntil([&] { return host.closed() == before + 1; }));
  std::this_thread::sleep_for(50ms);
}

TEST(AppWindow, TheFirstCloseOfAPairedPCsWindowShowsTheNoteOnce) {
  // Declared before the shell, so the folder is removed only after the shell's thread has stopped.
  testing::TempDir data;
  Shell shell;
  shell.options.DataDir = base::PathToUtf8(data.path());
  shell.options.State = [] {
    State paired;
    paired.Paired = true;
    return paired;
  };
  App& app = shell.Start();
  openAndClose(shell, app);
  ASSERT_TRUE(shell.balloons.WaitForCount(1));
  EXPECT_EQ(shell.balloons.Items()[0].title, "Velotrand sigue funcionando aquí");
  EXPECT_EQ(shell.balloons.Items()[0].text,
            "Lo que escaneen sus teléfonos se sigue escribiendo en esta PC. Ábralo o ciérrelo del todo desde este "
            "ícono.");
  EXPECT_TRUE(std::filesystem::exists(data / "aviso-cerrar-ventana"));

  // The marker left by the first close keeps the note away. The helper's pause at its end gives a
  // second note time to show up before the count is read.
  openAndClose(shell, app);
  EXPECT_EQ(shell.balloons.Items().size(), 1u);

  std::filesystem::remove(data / "aviso-cerrar-ventana");
  openAndClose(shell, app);
  EXPECT_TRUE(shell.balloons.WaitForCount(2)) << "deleting the marker brings the note back";
}

TEST(AppWindow, ClosingTheWindowOfAnUnpairedPCShowsNothing) {
  testing::TempDir data;
  Shell shell;
  shell.options.DataDir = base::PathToUtf8(data.path());
  shell.options.State = [] { return State{}; };
  App& app = shell.Start();
  openAndClose(shell, app);
  EXPECT_TRUE(shell.balloons.Items().empty());
  // With no marker written, the one note is still to come once the PC is paired.
  EXPECT_FALSE(std::filesystem::exists(data / "aviso-cerrar-ventana"));
}

TEST(AppWindow, ARefusedNoteIsLogged) {
  testing::TempDir data;
  LogCapture log;
  Shell shell;
  shell.options.DataDir = base::PathToUtf8(data.path());
  shell.options.State = [] {
    State paired;
    paired.Paired = true;
    return paired;
  };
  shell.balloonResult = std::unexpected(base::Error("sin ícono"));
  App& app = shell.Start();
  openAndClose(shell, app);
  ASSERT_TRUE(shell.balloons.WaitForCount(1));
  // The balloon is recorded before its error goes back to the shell, so the log line may come a
  // little later than the count.
  EXPECT_TRUE(testing::Eventually([&] {
    return log.Text().find("Globo junto al reloj: sin ícono") != std::string::npos;
  })) << log.Text();
}

TEST(AppQuit, EndsRunAfterClosingTheWindowAndCallingOnQuit) {
  testing::TempDir data;
  // Declared before the shell because the callbacks below write to it until the shell is gone.
  Recorder<std::string> events;
  Shell shell;
  FakeHost& host = *shell.host;
  shell.options.DataDir = base::PathToUtf8(data.path());
  shell.options.State = [] {
    State paired;
    paired.Paired = true;
    return paired;
  };
  // Shares one recorder with the end of the run, so the order of the two entries is checked as
  // well: OnQuit comes first.
  shell.options.OnQuit = [&] { events.Add("OnQuit"); };
  App& app = shell.Start([&](int code) { events.Add("Run " + std::to_string(code)); });
  app.Show();
  ASSERT_TRUE(host.WaitUntil([&] { return host.open() == 1; }));
  app.Quit(3);
  // Changes nothing: the code stays 3, and OnQuit is not called a second time.
  app.Quit(0);
  ASSERT_TRUE(events.WaitForCount(2));
  EXPECT_EQ(events.Items(), (std::vector<std::string>{"OnQuit", "Run 3"})) << "the first quit's code counts";
  EXPECT_EQ(host.Read([&] { return host.closed(); }), 1);
  EXPECT_TRUE(shell.balloons.Items().empty()) << "quitting is not closing the window: no note";
  app.Show();
  EXPECT_EQ(host.Read([&] { return host.created(); }), 1) << "nothing opens after the quit";
}

TEST(AppQuit, AWindowStillBeingMadeIsClosedAsSoonAsItExists) {
  Recorder<int> ended;
  Shell shell;
  FakeHost& host = *shell.host;
  host.HoldCreation();
  App& app = shell.Start([&](int code) { ended.Add(code); });
  app.Show();
  ASSERT_TRUE(host.WaitUntil([&] { return host.creating(); }));
  // Arrives while Create is still held, when there is no window to destroy yet, so the shell has
  // to remember the quit until the window exists.
  app.Quit();
  host.ReleaseCreation();
  ASSERT_TRUE(ended.WaitForCount(1));
  EXPECT_EQ(ended.Items(), std::vector<int>{0});
  // The counter goes up only when a window's Run returns, so the late window did run and was then
  // destroyed. Without that, the shell's run would not end.
  EXPECT_EQ(host.Read([&] { return host.closed(); }), 1);
}

TEST(FirstClose, ShowsOncePerDataFolder) {
  testing::TempDir root;
  // Neither of the two folders exists, so firstClose has to create both before it can write the
  // marker.
  const std::filesystem::path data = root / "Roaming" / "Velotrand";  // made when missing
  const std::string dir = base::PathToUtf8(data);

  // With no data folder there is nowhere to keep the marker, and the answer is not to show the
  // note.
  EXPECT_FALSE(firstClose(""));
  EXPECT_TRUE(firstClose(dir));
  EXPECT_EQ(testing::ReadText(data / "aviso-cerrar-ventana"),
            "El globo «Velotrand sigue funcionando aquí» ya se mostró.\n");
  EXPECT_FALSE(firstClose(dir));
  EXPECT_TRUE(firstClose(base::PathToUtf8(root / "otra"))) << "another data folder has its own marker";

  std::filesystem::remove(data / "aviso-cerrar-ventana");
  EXPECT_TRUE(firstClose(dir));
}

TEST(FirstClose, AMarkerThatCannotBeWrittenShowsNothingAndIsLogged) {
  testing::TempDir root;
  // A plain file stands where a folder would be needed, so the data folder below it cannot be
  // created.
  testing::WriteText(root / "archivo", "no es una carpeta");
  LogCapture log;
  EXPECT_FALSE(firstClose(base::PathToUtf8(root / "archivo" / "Velotrand")));
  EXPECT_NE(log.Text().find("Aviso al cerrar la ventana: "), std::string::npos);
}

}  // namespace
}  // namespace velotrand::gui
