// Where the support report goes: the Downloads folder as each system names it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/env.h"
#include "base/file_io.h"
#include "build_settings.h"
#include "report/downloads_dir.h"
#include "report/user_dirs.h"
#include "support/temp_dir.h"

namespace velotrand::testing {
namespace {

TEST(UserDirs, ReadsTheDownloadFolderAsXdgUserDirsWritesIt) {
  constexpr char kKey[] = "XDG_DOWNLOAD_DIR";
  // nullopt stands for no usable folder. $HOME is replaced, escaped quotes are restored, a closing
  // slash is cut and the last assignment wins. The value must be in quotes and absolute once
  // replaced, so "Descargas" is refused. "$HOMEcito" is another variable, and neither a longer key
  // nor a commented line counts.
  struct Case {
    std::string text;
    std::optional<std::string> folder;
  } cases[] = {
      {"# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n",
       "/home/ana/Descargas"},
      {"  XDG_DOWNLOAD_DIR = \"/srv/descargas/\"  \r\n", "/srv/descargas"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Mis \\\"descargas\\\"\"", "/home/ana/Mis \"descargas\""},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Viejas\"\nXDG_DOWNLOAD_DIR=\"$HOME/Nuevas\"\n", "/home/ana/Nuevas"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},  // switched off: the home folder itself
      {"XDG_DOWNLOAD_DIR=\"$HOMEcito/x\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"Descargas\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/Descargas\n", std::nullopt},
      {"XDG_DOWNLOAD_DIRS=\"$HOME/x\"\n#XDG_DOWNLOAD_DIR=\"$HOME/y\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(report::UserDir(c.text, kKey, "/home/ana"), c.folder) << c.text;
}

// Linux reads the folder from user-dirs.dirs in the configuration folder and
// creates it; Windows asks for the known folder, which Wine has too.
TEST(DownloadsDir, IsAFolderThatExists) {
  // An ordinary if, so both branches have to compile on each system although only one of them
  // runs.
  if (build::kWindows) {
    const auto folder = report::DownloadsDir();
    ASSERT_TRUE(folder) << folder.error().Message();
    EXPECT_TRUE(std::filesystem::is_directory(*folder)) << base::PathToUtf8(*folder);
    return;
  }
  TempDir home;
  // The environment belongs to the whole process, so the old values are kept to be put back for
  // later tests.
  const std::string oldHome = base::GetEnv("HOME");
  const std::string oldConfig = base::GetEnv("XDG_CONFIG_HOME");
  base::SetEnv("HOME", base::PathToUtf8(home.path()));
  base::SetEnv("XDG_CONFIG_HOME", base::PathToUtf8(home / "config"));

  // The configuration folder does not exist yet, so there is no user-dirs.dirs to read and the
  // answer is Downloads under the temporary home.
  const auto fallback = report::DownloadsDir();
  std::filesystem::create_directories(home / "config");
  WriteText(home / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas de Ana\"\n");
  const auto named = report::DownloadsDir();

  // Put back before the first ASSERT, which would leave the test on failure with both variables
  // pointing into the temporary folder.
  base::SetEnv("HOME", oldHome);
  base::SetEnv("XDG_CONFIG_HOME", oldConfig);
  ASSERT_TRUE(fallback && named);
  EXPECT_EQ(*fallback, home / "Downloads");
  EXPECT_EQ(*named, home / "Descargas de Ana");
  EXPECT_TRUE(std::filesystem::is_directory(*fallback));
  EXPECT_TRUE(std::filesystem::is_directory(*named));
}

}  // namespace
}  // namespace velotrand::testing
