#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/env.h"
#include "base/file_io.h"
#include "base/log.h"
#include "gui/app.h"
#include "tray/balloon.h"
#include "page_window/webkit_host_linux.h"
#include "support/log_capture.h"
#include "support/running_shell.h"
#include "support/temp_dir.h"

namespace velotrand::gui {
namespace {

using namespace page_window;
using namespace tray;

using namespace std::chrono_literals;

// A folder at the front of PATH with stand-ins for desktop programs that write
// their arguments, one a line, to "<name>.args" beside them.
class FakePrograms {
 public:
  FakePrograms() : path_(base::GetEnv("PATH")) { base::SetEnv("PATH", base::PathToUtf8(dir_.path()) + ":" + path_); }
  ~FakePrograms() { base::SetEnv("PATH", path_); }

  void Add(const std::string& name) {
    const auto program = dir_ / name;
    testing::WriteText(program,
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  // The arguments of the program's last start, once it has started.
  std::string ArgsOf(const std::string& name) {
    const auto args = dir_ / (name + ".args");
    for (int i = 0; i < 200 && !std::filesystem::exists(args); ++i) std::this_thread::sleep_for(10ms);
    return std::filesystem::exists(args) ? testing::ReadText(args) : "";
  }

 private:
  testing::TempDir dir_;
  std::string path_;
};

// Without WebKitGTK the page opens in the browser, and the log says why.
TEST(AppLinux, WithoutWebKitShowOpensThePageWithTheDesktopsBrowser) {
  FakePrograms programs;
  programs.Add("xdg-open");
  testing::LogCapture log;
  Options options;
  options.URL = "http://127.0.0.1:47831/?k=abc";
  Desktop desktop = SystemDesktop();
  ASSERT_TRUE(desktop.Host);
  desktop.Host = NewWebKitHost({.Library = "libwebkit2gtk-ausente.so.0"});
  desktop.WithTray = false;
  App app(options, desktop);
  const testing::RunningShell running(app);
  EXPECT_EQ(programs.ArgsOf("xdg-open"), "http://127.0.0.1:47831/?k=abc\n");
  EXPECT_FALSE(app.Close());
  EXPECT_NE(log.Text().find("WebKitGTK no instalado (no se pudo cargar libwebkit2gtk-ausente.so.0: "),
            std::string::npos)
      << log.Text();
  EXPECT_NE(log.Text().find("): se abre en el navegador"), std::string::npos);
}

TEST(AppLinux, TheNoteIsADesktopNotificationOrALogLine) {
  {
    FakePrograms programs;
    programs.Add("notify-send");
    ASSERT_TRUE(balloon("Velotrand sigue funcionando aquí", "Lo que escaneen"));
    EXPECT_EQ(programs.ArgsOf("notify-send"),
              "--app-name=Velotrand\nVelotrand sigue funcionando aquí\nLo que escaneen\n");
  }
  testing::TempDir dir;
  const std::string path = base::GetEnv("PATH");
  base::SetEnv("PATH", base::PathToUtf8(dir.path()));  // no notify-send anywhere
  testing::LogCapture log;
  const auto shown = balloon("Velotrand sigue funcionando aquí", "Lo que escaneen");
  base::SetEnv("PATH", path);
  EXPECT_TRUE(shown);
  EXPECT_NE(log.Text().find("Velotrand sigue funcionando aquí: Lo que escaneen"), std::string::npos);
}

// A termination request acts as the tray's quit: OnQuit, then the exit with 0.
TEST(AppLinuxDeathTest, TerminationRequestQuitsAfterOnQuit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // As start-up does before any thread starts: the quit signals wait for the shell.
        sigset_t quit;
        sigemptyset(&quit);
        sigaddset(&quit, SIGINT);
        sigaddset(&quit, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &quit, nullptr);
        Options options;
        options.StartHidden = true;
        options.OnQuit = [] { std::fputs("OnQuit llamado\n", stderr); };
        App app(options);
        ::kill(::getpid(), SIGTERM);
        std::exit(app.Run());
      },
      ::testing::ExitedWithCode(0), "OnQuit llamado");
}

}  // namespace
}  // namespace velotrand::gui
