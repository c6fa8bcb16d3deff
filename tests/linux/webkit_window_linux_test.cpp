#include <dlfcn.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "base/log.h"
#include "gui/app.h"
#include "page_window/gtk_thread_linux.h"
#include "gui/message_box.h"
#include "tray/menu.h"
#include "page_window/webkit_host_linux.h"
#include "page_window/webkit_window_linux.h"
#include "net/http_server.h"
#include "support/log_capture.h"
#include "support/running_shell.h"
#include "support/temp_dir.h"

namespace velotrand::gui {
namespace {

using namespace page_window;
using namespace tray;

using namespace std::chrono_literals;

// Polls `condition` every 20 ms for up to `limit`.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Ends the web process that renders the window's page, as a crash would: through
// WebKit's own call, since killing a renderer from outside may hit a spare one that
// WebKit is still starting.
bool endWebProcess(Window& window) {
  using terminateFunction = void (*)(WebKitWebView*);
  void* library = ::dlopen(kWebKitLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  auto terminate = reinterpret_cast<terminateFunction>(::dlsym(library, "webkit_web_view_terminate_web_process"));
  if (terminate == nullptr) return false;
  auto ended = std::make_shared<std::promise<void>>();
  auto done = ended->get_future();
  window.Dispatch([ended, terminate](void* native) {
    terminate(WebViewOf(native));
    ended->set_value();
  });
  return done.wait_for(5s) == std::future_status::ready;
}

// The test pages: "/" titled «Página de prueba», whose query makes it go to another
// address (go=), open one in a new window (popup=) or close its window (close);
// "/segunda" titled «Segunda».
constexpr char kTestPage[] = R"(<!doctype html><meta charset="utf-8"><title>Página de prueba</title>
<body><a id="popup" target="_blank" style="position:fixed;inset:0">abrir</a><script>
const query = new URLSearchParams(location.search);
if (query.has('popup')) document.getElementById('popup').href = query.get('popup');
setTimeout(() => {
  if (query.has('go')) location.href = query.get('go');
  if (query.has('close')) window.close();
}, 50);
</script>)";

std::unique_ptr<net::HttpServer> serveTestPages() {
  auto listener = net::Listener::Open("127.0.0.1", 0);
  EXPECT_TRUE(listener) << listener.error().Message();
  return net::HttpServer::Start(std::move(*listener), [](const net::ServerRequest& request, const base::Context&) {
    net::ServerReply reply;
    reply.SetHeader("Content-Type", "text/html; charset=utf-8");
    reply.body = request.target.starts_with("/segunda")
                     ? "<!doctype html><meta charset=\"utf-8\"><title>Segunda</title>"
                     : kTestPage;
    return reply;
  });
}

// The addresses the window handed to the browser.
class FakeBrowser {
 public:
  std::function<void(const std::string&)> Opener() {
    return [this](const std::string& url) {
      std::lock_guard lock(mu_);
      opened_.push_back(url);
    };
  }
  std::vector<std::string> Opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> opened_;
};

// The real host, one for the test program as the agent has one: its web context,
// with its profile in a folder of its own, lives as long as the process.
std::shared_ptr<WindowHost> sharedHost() {
  static const auto host = NewWebKitHost();
  return host;
}

// A WebKitGTK window of the real host on the test's virtual display, showing the test pages.
class WebKitWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto thread = GtkThread::Get();
    if (!thread) GTEST_SKIP() << "GTK cannot run here (" << thread.error().Message() << "): run under xvfb-run";
    auto webkit = LoadWebKit(kWebKitLibrary);
    if (!webkit)
      GTEST_SKIP() << "WebKitGTK is not installed (" << webkit.error().Message() << "): run scripts/bootstrap";
    webkit_ = *webkit;
    server_ = serveTestPages();
    base_ = "http://127.0.0.1:" + std::to_string(server_->Port());
  }

  std::unique_ptr<Window> open(const std::string& path, FakeBrowser& browser) {
    WindowOptions options;
    options.Title = "Velotrand";
    options.Width = 640;
    options.Height = 480;
    options.Centered = true;
    options.UserDataFolder = base::PathToUtf8(data_ / "WebKitGTK");
    options.OpenInBrowser = browser.Opener();
    auto window = sharedHost()->Create(options);
    if (window) window->Navigate(base_ + path);
    return window;
  }

  // The page's title as the web view has it; empty once the window has closed.
  std::string titleOf(Window& window) {
    auto title = std::make_shared<std::promise<std::string>>();
    auto shown = title->get_future();
    const WebKitLibrary* webkit = webkit_;
    window.Dispatch([title, webkit](void* native) {
      const char* text = webkit->webkit_web_view_get_title(WebViewOf(native));
      title->set_value(text != nullptr ? text : "");
    });
    return shown.wait_for(5s) == std::future_status::ready ? shown.get() : "";
  }

  bool showsTitle(Window& window, const std::string& title) {
    return waitFor([&] { return titleOf(window) == title; });
  }

  // Runs the window's loop on a thread of its own; the future is ready once Run returned.
  static std::future<void> runInBackground(Window& window) {
    return std::async(std::launch::async, [&window] { window.Run(); });
  }

  const WebKitLibrary* webkit_ = nullptr;
  testing::TempDir data_;
  std::unique_ptr<net::HttpServer> server_;
  std::string base_;
};

TEST_F(WebKitWindow, ShowsThePageAndEndsRunWhenDestroyed) {
  FakeBrowser browser;
  auto window = open("/", browser);
  ASSERT_TRUE(window);
  auto running = runInBackground(*window);
  EXPECT_TRUE(showsTitle(*window, "Página de prueba"));
  EXPECT_EQ(running.wait_for(0s), std::future_status::timeout);
  window->Destroy();
  EXPECT_EQ(running.wait_for(10s), std::future_status::ready);
  window->Destroy();  // closed already: nothing happens
  window->Dispatch([](void*) { ADD_FAILURE() << "work ran for a closed window"; });
}

TEST_F(WebKitWindow, TheCloseOfThePageClosesTheWindow) {
  FakeBrowser browser;
  auto window = open("/?close", browser);
  ASSERT_TRUE(window);
  auto running = runInBackground(*window);
  EXPECT_EQ(running.wait_for(15s), std::future_status::ready) << "window.close() left the window open";
}

// A renderer that dies is replaced once and the page shown again; when that one
// dies too, the page goes to the browser and the window closes.
TEST_F(WebKitWindow, ALostPageIsLoadedAgainOnceThenOpensInTheBrowser) {
  FakeBrowser browser;
  testing::LogCapture log;
  auto window = open("/", browser);
  ASSERT_TRUE(window);
  auto running = runInBackground(*window);
  ASSERT_TRUE(showsTitle(*window, "Página de prueba"));
  ASSERT_TRUE(endWebProcess(*window));
  EXPECT_TRUE(
      waitFor([&] { return log.Text().find("se vuelve a cargar la página en la ventana") != std::string::npos; }));
  EXPECT_TRUE(showsTitle(*window, "Página de prueba"));
  EXPECT_TRUE(browser.Opened().empty());

  ASSERT_TRUE(endWebProcess(*window));
  EXPECT_EQ(running.wait_for(15s), std::future_status::ready) << "the window stayed open";
  EXPECT_EQ(browser.Opened(), std::vector<std::string>{base_ + "/"});
  EXPECT_NE(log.Text().find("volvió a terminar"), std::string::npos) << log.Text();
}

// Where the page's links lead: its own origin in the window, other web addresses in
// the browser, anything else nowhere; the page stays where it was unless it went
// to its own origin.
TEST_F(WebKitWindow, LinksStayInTheWindowOnlyOnThePagesOrigin) {
  struct Case {
    std::string path;
    std::string title;                 // the window's page afterwards
    std::vector<std::string> browsed;  // what the browser was given
    std::string logged;                // part of a log line, when one is expected
  };
  const std::string other = "http://192.0.2.1:8/otra?x=1";
  const std::vector<Case> cases = {
      {"/?go=/segunda", "Segunda", {}, ""},
      {"/?go=" + other, "Página de prueba", {other}, ""},
      {"/?popup=" + other, "Página de prueba", {other}, ""},
      {"/?popup=/segunda", "Página de prueba", {base_ + "/segunda"}, ""},
      {"/?go=mailto:a@b.c", "Página de prueba", {}, "WebKitGTK: no se abre «mailto:a@b.c»"},
      {"/?go=data:text/html,hola", "Página de prueba", {}, "WebKitGTK: no se abre «data:text/html,hola»"},
      {"/?popup=ftp://192.0.2.1/x", "Página de prueba", {}, "WebKitGTK: no se abre «ftp://192.0.2.1/x»"},
      // WebKit itself keeps a web page from local files.
      {"/?go=file:///etc/passwd", "Página de prueba", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FakeBrowser browser;
    testing::LogCapture log;
    auto window = open(c.path, browser);
    ASSERT_TRUE(window);
    auto running = runInBackground(*window);
    if (c.path.starts_with("/?popup=")) {
      // A new window only opens on the user's click: the link covers the page.
      EXPECT_TRUE(showsTitle(*window, "Página de prueba"));
      EXPECT_EQ(std::system("xdotool search --onlyvisible --name '^Velotrand$' mousemove --window %1 50 50 click 1"),
                0);
    }
    if (!c.browsed.empty()) {
      EXPECT_TRUE(waitFor([&] { return browser.Opened() == c.browsed; }));
    } else if (!c.logged.empty()) {
      EXPECT_TRUE(waitFor([&] { return log.Text().find(c.logged) != std::string::npos; })) << log.Text();
    }
    EXPECT_TRUE(showsTitle(*window, c.title));
    EXPECT_EQ(browser.Opened(), c.browsed);
    window->Destroy();
    running.wait();
  }
}

// The real host behind a counter of the windows it made; the last one stays reachable.
class CountingHost : public WindowHost {
 public:
  std::string EngineName() override { return host_->EngineName(); }
  std::string RuntimeName() override { return host_->RuntimeName(); }
  std::expected<std::string, base::Error> RuntimeVersion() override { return host_->RuntimeVersion(); }
  std::unique_ptr<Window> Create(const WindowOptions& options) override {
    auto made = host_->Create(options);
    std::lock_guard lock(mu_);
    ++made_;
    last_ = made.get();
    return made;
  }
  int Made() {
    std::lock_guard lock(mu_);
    return made_;
  }
  // The last window made; it lives while the App shows it.
  Window* Last() {
    std::lock_guard lock(mu_);
    return last_;
  }

 private:
  std::shared_ptr<WindowHost> host_ = sharedHost();
  std::mutex mu_;
  int made_ = 0;
  Window* last_ = nullptr;
};

TEST_F(WebKitWindow, TheAppShowsOnePageWindowAndClosesItOnRequest) {
  auto host = std::make_shared<CountingHost>();
  FakeBrowser browser;
  Options options;
  options.URL = base_ + "/";
  options.DataDir = base::PathToUtf8(data_.path());
  Desktop desktop;
  desktop.Host = host;
  desktop.OpenInBrowser = browser.Opener();
  desktop.WithTray = false;
  App app(options, desktop);
  const testing::RunningShell running(app);
  ASSERT_TRUE(waitFor([&] { return host->Made() == 1; }));
  Window& window = *host->Last();
  EXPECT_TRUE(showsTitle(window, "Página de prueba"));

  app.Show();  // a second start: the open window comes to the front, no other one opens
  EXPECT_TRUE(showsTitle(window, "Página de prueba"));
  EXPECT_EQ(host->Made(), 1);

  EXPECT_TRUE(app.Close());
  EXPECT_TRUE(waitFor([&] { return !app.Close(); })) << "the window stayed open";
  EXPECT_TRUE(browser.Opened().empty());
}

TEST(WebKitHost, WithoutTheLibraryThereIsNoRuntimeAndNoWindow) {
  auto host = NewWebKitHost({.Library = "libwebkit2gtk-ausente.so.0"});
  const auto version = host->RuntimeVersion();
  ASSERT_FALSE(version);
  EXPECT_NE(version.error().Message().find("no se pudo cargar libwebkit2gtk-ausente.so.0"), std::string::npos);
  EXPECT_EQ(host->Create(WindowOptions{}), nullptr);
  EXPECT_EQ(host->EngineName(), "WebKitGTK");
}

// The tray's quit question in a GTK dialog, answered from the keyboard: «Sí» by its
// access key, No by Escape and by Enter (No is the default).
TEST(MessageBoxLinux, TheQuitQuestionIsAskedInADialog) {
  if (auto thread = GtkThread::Get(); !thread) {
    GTEST_SKIP() << "GTK cannot run here (" << thread.error().Message() << "): run under xvfb-run";
  }
  struct Case {
    std::string keys;
    int answer;
  };
  const std::vector<Case> cases = {{"alt+s", kAnswerYes}, {"Escape", kAnswerNo}, {"Return", kAnswerNo}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.keys);
    const std::string title = "Velotrand pregunta " + std::to_string(i);
    auto answer = std::async(std::launch::async, [&] { return messageBox(title, kQuitQuestion, kQuitQuestionFlags); });
    const std::string find = "xdotool search --sync --onlyvisible --name '^" + title + "$' windowfocus --sync";
    ASSERT_TRUE(waitFor([&] { return std::system(("timeout 2 " + find + " >/dev/null 2>&1").c_str()) == 0; }))
        << "no dialog titled «" << title << "» appeared";
    ASSERT_EQ(std::system(("xdotool key " + c.keys).c_str()), 0);
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "the dialog did not take " << c.keys;
    EXPECT_EQ(answer.get(), c.answer);
  }
}

// A fresh process without a display: GTK cannot start, so the question is printed and
// answered Yes (the user asked to quit, and nothing else could confirm it).
TEST(MessageBoxLinuxDeathTest, WithoutADisplayTheQuestionIsPrintedAndAnsweredYes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        base::SetEnv("DISPLAY", "");
        base::SetEnv("WAYLAND_DISPLAY", "");
        const int answer = messageBox(kQuitQuestionTitle, kQuitQuestion, kQuitQuestionFlags);
        std::fflush(nullptr);
        std::_Exit(answer == kAnswerYes ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "No se puede mostrar la pregunta «Velotrand» .*: se responde Sí");
}

TEST(MessageBoxLinux, PlainNoticesArePrintedWithoutWaiting) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(messageBox("Velotrand", "No se pudo abrir el puerto.", kBoxWarning), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Velotrand: No se pudo abrir el puerto.\n");
}

}  // namespace
}  // namespace velotrand::gui
