// The link scheme and the sign-in entry on Linux: desktop entries under the
// user's XDG folders, pointed at a temporary folder for the test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/maintenance.h"
#include "autostart/autostart.h"
#include "base/env.h"
#include "base/file_io.h"
#include "protocol/registration.h"
#include "support/temp_dir.h"

namespace velotrand {
namespace {

using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// Points the XDG folders (and HOME) at a fresh folder; puts them back afterwards.
class UserFolders {
 public:
  // Saves the old values before overwriting them, since the destructor has nothing else to restore
  // from. The three folders are only named here, not created: a test that writes a file in one
  // before calling the program must create that folder first.
  UserFolders() {
    for (const char* name : kNames) saved_.push_back(base::GetEnv(name));
    base::SetEnv("XDG_DATA_HOME", base::PathToUtf8(data()));
    base::SetEnv("XDG_CONFIG_HOME", base::PathToUtf8(config()));
    base::SetEnv("HOME", base::PathToUtf8(dir_ / "home"));
  }
  // Restores by index, so saved_[i] must belong to kNames[i]. The body runs before dir_ is
  // destroyed, so the variables have stopped pointing at the folder by then.
  ~UserFolders() {
    for (std::size_t i = 0; i < saved_.size(); ++i) base::SetEnv(kNames[i], saved_[i]);
  }

  std::filesystem::path data() const { return dir_ / "data"; }
  std::filesystem::path config() const { return dir_ / "config"; }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path handlerEntry() const { return data() / "applications" / "velotrand.desktop"; }
  std::filesystem::path defaults() const { return config() / "mimeapps.list"; }
  std::filesystem::path startEntry() const { return config() / "autostart" / "velotrand.desktop"; }

 private:
  // The order is shared with saved_: the constructor fills it and the destructor reads it back in
  // this same sequence.
  static constexpr const char* kNames[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"};
  TempDir dir_;
  std::vector<std::string> saved_;
};

// Gives 0 when the path can't be read, so a missing file fails a comparison with 0600 instead of
// needing a check of its own.
unsigned permissions(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Keeps the nine access bits and drops the file type: a regular file's 0100600 becomes 0600.
  return st.st_mode & 0777;
}

// How a launcher reads an Exec value back into arguments: the escapes of a
// string value, then the quoting rule, then "%%" as one percent sign.
std::vector<std::string> launchArguments(const std::string& exec) {
  // First of three passes, and their order matters. In the third program, a\\$b shrinks to a\$b
  // here, the quoting pass makes it a$b, and the percent pass comes last. Unquoting first would
  // use up the backslashes meant for the string level.
  std::string value;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it stands.
    if (exec[i] == '\\' && i + 1 < exec.size()) {
      const char next = exec[++i];
      value += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
    } else {
      value += exec[i];
    }
  }
  std::vector<std::string> args;
  // Empty means that no argument has begun, which differs from an argument that is an empty
  // string: a pair of quotes yields one empty argument, while extra spaces yield none.
  std::optional<std::string> arg;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted) {
      // Inside quotes a backslash gives the next character literally, so an escaped quote doesn't
      // close the string. Outside quotes this pass treats a backslash as an ordinary character.
      if (c == '\\' && i + 1 < value.size()) {
        *arg += value[++i];
      } else if (c == '"') {
        // The closing quote does not end the argument; a space or the end of the value does. So
        // "a"b reads as the single argument ab.
        quoted = false;
      } else {
        *arg += c;
      }
    } else if (c == ' ') {
      if (arg) args.push_back(*arg);
      arg.reset();
    } else {
      if (!arg) arg.emplace();
      if (c == '"') {
        quoted = true;
      } else {
        *arg += c;
      }
    }
  }
  // The last argument has no space after it to push it, so it is added here.
  if (arg) args.push_back(*arg);
  for (std::string& a : args) {
    // Erases one sign of the pair and goes on after the one that stays, so that it can't pair up
    // again: %%%% becomes %% and not %. A single sign, as in %u, is left alone.
    for (std::size_t p = a.find("%%"); p != std::string::npos; p = a.find("%%", p + 1)) a.erase(p, 1);
  }
  return args;
}

struct ProgramCase {
  std::string exe;
  std::string quoted;  // the program as its Exec value writes it
};

// A plain path, one with a space, and one with the characters that need escaping. In the last, a
// dollar sign, quote or backtick gets two backslashes in front, one backslash becomes four, the
// percent sign is doubled, and the accented letter is written as it is.
const ProgramCase kPrograms[] = {
    {"/opt/velotrand/velotrand-agent", R"("/opt/velotrand/velotrand-agent")"},
    {"/home/ana/Mis programas/velotrand-agent", R"("/home/ana/Mis programas/velotrand-agent")"},
    {"/home/josé/a$b\"c\\d%e`f/velotrand-agent", R"("/home/josé/a\\$b\\"c\\\\d%%e\\`f/velotrand-agent")"},
};

// The whole expected file, compared byte for byte, so a changed key or key order fails the tests.
// The %u stands outside the quotes, as an argument of its own.
std::string handlerEntryText(const std::string& quoted) {
  return "[Desktop Entry]\nType=Application\nName=Velotrand\nExec=" + quoted +
         " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/velotrand;\n";
}

std::string startEntryText(const std::string& quoted) {
  return "[Desktop Entry]\nType=Application\nName=Velotrand\nExec=" + quoted +
         " --background\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

// The folders are made anew for each program, so the first Registered call sees no entry left by
// the case before.
TEST(RegistrationLinux, RegistersTheSchemeForExactlyThisProgram) {
  for (const ProgramCase& c : kPrograms) {
    SCOPED_TRACE(c.exe);
    UserFolders folders;
    EXPECT_FALSE(protocol::Registered(c.exe));
    ASSERT_TRUE(protocol::Register(c.exe));

    EXPECT_EQ(ReadText(folders.handlerEntry()), handlerEntryText(c.quoted));
    // Checks the expected text itself: read back as a launcher would, it must give the original
    // path as one argument, spaces and all.
    EXPECT_EQ(launchArguments(c.quoted + " %u"), (std::vector<std::string>{c.exe, "%u"}));
    EXPECT_EQ(ReadText(folders.defaults()), "[Default Applications]\nx-scheme-handler/velotrand=velotrand.desktop\n");
    EXPECT_EQ(permissions(folders.handlerEntry()), 0600u);
    EXPECT_EQ(permissions(folders.defaults()), 0600u);

    EXPECT_TRUE(protocol::Registered(c.exe));
    // The registered path is a prefix of this one, so a check that merely looked for the path's
    // beginning would wrongly accept it.
    EXPECT_FALSE(protocol::Registered(c.exe + "2"));
    EXPECT_FALSE(protocol::Registered("/usr/bin/velotrand-agent"));
  }
}

// Both copies write the same entry file, so the second Register replaces the first one's command
// and the first stops counting as registered.
TEST(RegistrationLinux, FollowsTheProgramWhenItMovesOrAnotherTakesTheScheme) {
  UserFolders folders;
  const std::string before = "/opt/velotrand/velotrand-agent";
  const std::string after = "/home/ana/Descargas/Velotrand/velotrand-agent";
  ASSERT_TRUE(protocol::Register(before));
  ASSERT_TRUE(protocol::Register(after));
  EXPECT_EQ(ReadText(folders.handlerEntry()), handlerEntryText("\"" + after + "\""));
  EXPECT_TRUE(protocol::Registered(after));
  EXPECT_FALSE(protocol::Registered(before));

  // The desktop entry still names this program here; only the default handler has changed.
  // Registered must therefore look at both files, and Register must repair the default.
  WriteText(folders.defaults(), "[Default Applications]\nx-scheme-handler/velotrand=other.desktop\n");
  EXPECT_FALSE(protocol::Registered(after));
  ASSERT_TRUE(protocol::Register(after));
  EXPECT_EQ(ReadText(folders.defaults()), "[Default Applications]\nx-scheme-handler/velotrand=velotrand.desktop\n");
  EXPECT_TRUE(protocol::Registered(after));
}

TEST(RegistrationLinux, KeepsTheOtherLinesOfMimeappsList) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // The third case starts from text with no final newline: the last line must be ended before the
  // blank line and the new group, or the group header would be glued to it. In the last case the
  // first of the two scheme lines is rewritten in place and the later one goes.
  const Case cases[] = {
      {"replaces another handler where it stands",
       "# my defaults\n[Default Applications]\ntext/html=firefox.desktop\n"
       "x-scheme-handler/velotrand=other.desktop;velotrand.desktop;\nx-scheme-handler/mailto=thunderbird.desktop\n"
       "\n[Added Associations]\nimage/png=gimp.desktop;\n",
       "# my defaults\n[Default Applications]\ntext/html=firefox.desktop\n"
       "x-scheme-handler/velotrand=velotrand.desktop\nx-scheme-handler/mailto=thunderbird.desktop\n"
       "\n[Added Associations]\nimage/png=gimp.desktop;\n"},
      {"adds the line at the end of the group",
       "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\nimage/png=gimp.desktop;\n",
       "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/velotrand=velotrand.desktop\n\n"
       "[Added Associations]\nimage/png=gimp.desktop;\n"},
      {"adds the group when it is missing", "[Added Associations]\nimage/png=gimp.desktop;",
       "[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\n"
       "x-scheme-handler/velotrand=velotrand.desktop\n"},
      {"drops a repeated line of the scheme",
       "[Default Applications]\nx-scheme-handler/velotrand=a.desktop\ntext/html=firefox.desktop\n"
       "x-scheme-handler/velotrand=b.desktop\n",
       "[Default Applications]\nx-scheme-handler/velotrand=velotrand.desktop\ntext/html=firefox.desktop\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserFolders folders;
    // The list is written before Register runs, so its folder has to be made here.
    std::filesystem::create_directories(folders.config());
    WriteText(folders.defaults(), c.before);
    ASSERT_TRUE(protocol::Register("/opt/velotrand/velotrand-agent"));
    // Comparing the whole text also covers comments, blank lines and the order of the lines that
    // must survive.
    EXPECT_EQ(ReadText(folders.defaults()), c.after);
    EXPECT_TRUE(protocol::Registered("/opt/velotrand/velotrand-agent"));
  }
}

TEST(RegistrationLinux, UsesTheHomeFoldersWhenTheVariablesAreUnsetOrRelative) {
  for (const char* value : {"", "relative/folder"}) {
    SCOPED_TRACE(value);
    UserFolders folders;
    // Set after UserFolders has saved the originals, so its destructor still restores them. HOME
    // keeps pointing at the temporary folder, which is where the fallback paths must land.
    base::SetEnv("XDG_DATA_HOME", value);
    base::SetEnv("XDG_CONFIG_HOME", value);
    const std::string exe = "/opt/velotrand/velotrand-agent";
    ASSERT_TRUE(protocol::Register(exe));
    ASSERT_TRUE(autostart::Set(exe, true));
    EXPECT_EQ(ReadText(folders.home() / ".local/share/applications/velotrand.desktop"),
              handlerEntryText("\"" + exe + "\""));
    EXPECT_EQ(ReadText(folders.home() / ".config/mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/velotrand=velotrand.desktop\n");
    EXPECT_EQ(ReadText(folders.home() / ".config/autostart/velotrand.desktop"), startEntryText("\"" + exe + "\""));
    EXPECT_TRUE(protocol::Registered(exe));
    EXPECT_TRUE(autostart::Enabled(exe));
  }
}

// What an uninstaller asks of the program: another copy's entries stay, this one's go.
TEST(RegistrationLinux, UnregisterRemovesOnlyWhatStartsThisProgram) {
  UserFolders folders;
  const std::string old = "/opt/old/velotrand-agent";
  const std::string exe = "/opt/velotrand/velotrand-agent";
  ASSERT_TRUE(protocol::Register(old));
  ASSERT_TRUE(autostart::Set(old, true));
  // Finding another copy's entries counts as success: the result is 0 and both entries go on
  // naming the old program.
  EXPECT_EQ(app::unregisterProgram(exe), 0);
  EXPECT_TRUE(protocol::Registered(old));
  EXPECT_TRUE(autostart::Enabled(old));

  // These calls overwrite the old copy's entries, which share the same file names, so the removal
  // below leaves neither file behind.
  ASSERT_TRUE(protocol::Register(exe));
  ASSERT_TRUE(autostart::Set(exe, true));
  EXPECT_EQ(app::unregisterProgram(exe), 0);
  EXPECT_FALSE(std::filesystem::exists(folders.handlerEntry()));
  EXPECT_FALSE(std::filesystem::exists(folders.startEntry()));
  EXPECT_EQ(app::unregisterProgram(exe), 0) << "nothing left to remove is no failure";
}

TEST(AutostartLinux, SwitchesOnOffAndOnForExactlyThisProgram) {
  for (const ProgramCase& c : kPrograms) {
    SCOPED_TRACE(c.exe);
    UserFolders folders;
    EXPECT_FALSE(autostart::Enabled(c.exe));
    EXPECT_TRUE(autostart::Set(c.exe, false)) << "off when there is no entry";

    ASSERT_TRUE(autostart::Set(c.exe, true));
    EXPECT_EQ(ReadText(folders.startEntry()), startEntryText(c.quoted));
    EXPECT_EQ(launchArguments(c.quoted + " --background"), (std::vector<std::string>{c.exe, "--background"}));
    EXPECT_EQ(permissions(folders.startEntry()), 0600u);
    EXPECT_TRUE(autostart::Enabled(c.exe));
    // A longer path with the same beginning, and then the same file name in another folder: both
    // must be told apart from the registered program.
    EXPECT_FALSE(autostart::Enabled(c.exe + "2"));
    EXPECT_FALSE(autostart::Enabled("/usr/bin/velotrand-agent"));

    ASSERT_TRUE(autostart::Set(c.exe, false));
    EXPECT_FALSE(std::filesystem::exists(folders.startEntry()));
    EXPECT_FALSE(autostart::Enabled(c.exe));

    ASSERT_TRUE(autostart::Set(c.exe, true));
    EXPECT_TRUE(autostart::Enabled(c.exe));
  }
}

TEST(AutostartLinux, AnEntryThatDoesNotStartThisProgramInTheBackgroundIsOff) {
  const std::string exe = "/opt/velotrand/velotrand-agent";
  const std::string exec = "Exec=\"" + exe + "\" --background\n";
  struct Case {
    const char* name;
    std::string text;
  };
  // Each text falls short in one respect, so the mere presence of the file can't make Enabled
  // true. The last has the right command, but under a group other than [Desktop Entry].
  const Case cases[] = {
      {"hidden", "[Desktop Entry]\nType=Application\n" + exec + "Hidden=true\n"},
      {"switched off in the session settings", "[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n"},
      {"without --background", "[Desktop Entry]\nExec=\"" + exe + "\"\n"},
      {"another copy", "[Desktop Entry]\nExec=\"/tmp/velotrand-agent\" --background\n"},
      {"a different letter case", "[Desktop Entry]\nExec=\"/opt/Velotrand/velotrand-agent\" --background\n"},
      {"the command in another group", "[Desktop Action Open]\n" + exec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserFolders folders;
    std::filesystem::create_directories(folders.startEntry().parent_path());
    WriteText(folders.startEntry(), c.text);
    EXPECT_FALSE(autostart::Enabled(exe));
    // Switching on must also overcome what was there, such as Hidden=true, and not just find the
    // file and leave it.
    ASSERT_TRUE(autostart::Set(exe, true));
    EXPECT_TRUE(autostart::Enabled(exe));
  }
}

}  // namespace
}  // namespace velotrand
