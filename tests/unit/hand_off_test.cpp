/*
 * Checks how a running agent announces itself and stays the only one. The key, process number and
 * port go through ui.json, which is written, read back and refused when damaged, while separate
 * locks on a port and on a data folder turn a second holder away for as long as the first is
 * alive. Quitting and showing are tried only where no agent answers. Most tests work in temporary
 * folders, but the port numbers are fixed, so a process already holding one would disturb them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/hand_off.h"
#include "app/maintenance.h"
#include "app/single_instance.h"
#include "app/ui_info_keeper.h"
#include "base/json.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "window/foreground.h"

namespace velotrand::app {
namespace {

TEST(UIInfo, KeepsALongEnoughKeyAndReplacesOthers) {
  testing::TempDir dir;
  // Forty characters differ from the 48 of a new key, so a kept key cannot be mistaken for a fresh
  // one. With 31 refused, the shortest accepted length lies between 32 and 40.
  const std::string forty(40, 'k');
  struct Case {
    std::string file;
    bool kept;
  } cases[] = {
      {R"({"key":")" + forty + R"(","pid":1,"port":47831})", true},
      {R"({"key":")" + std::string(31, 'k') + R"("})", false},
      {"no es json", false},
      {"", false},
  };
  for (const auto& c : cases) {
    testing::WriteText(dir / "ui.json", c.file);
    auto key = loadOrNewKey(dir.path());
    ASSERT_TRUE(key);
    if (c.kept) {
      EXPECT_EQ(*key, forty);
    } else {
      EXPECT_EQ(key->size(), 48u) << c.file;
      EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);
    }
  }
  std::filesystem::remove(dir / "ui.json");
  EXPECT_EQ(loadOrNewKey(dir.path())->size(), 48u) << "no file yet";
}

TEST(UIInfo, WritesCompactJsonInKeyOrder) {
  testing::TempDir dir;
  writeUIInfo(dir / "nueva", 47837, "clave");
  // The folder "nueva" does not exist beforehand, so writing must create it too.
  EXPECT_EQ(testing::ReadText(dir / "nueva" / "ui.json"),
            R"({"key":"clave","pid":)" + std::to_string(window::CurrentProcessID()) + R"(,"port":47837})");
}

TEST(UIInfo, ReadsWhatItWroteAndNothingDamaged) {
  testing::TempDir dir;
  EXPECT_FALSE(readUIInfo(dir.path())) << "no file yet";
  writeUIInfo(dir.path(), 47837, "clave");
  const auto info = readUIInfo(dir.path());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->key, "clave");
  EXPECT_EQ(info->pid, window::CurrentProcessID());
  EXPECT_EQ(info->port, 47837);
  // Well-formed JSON is not enough: the process number must be positive, the port must fit in 16
  // bits (70000 does not), and no field may be absent.
  for (const char* damaged : {R"({"key":"k","pid":0,"port":47837})", R"({"key":"k","pid":5,"port":70000})",
                              R"({"key":"k","pid":-3,"port":1})", R"({"key":"k","port":1})", "no es json"}) {
    testing::WriteText(dir / "ui.json", damaged);
    EXPECT_FALSE(readUIInfo(dir.path())) << damaged;
  }
}

TEST(QuitRunningAgent, NothingToQuitIsNoFailure) {
  testing::TempDir dir;
  EXPECT_EQ(quitRunningAgent(dir.path()), 0) << "no ui.json";
  // A process of that number that serves no agent: process numbers are reused.
  writeUIInfo(dir.path(), 1, "clave");
  EXPECT_EQ(quitRunningAgent(dir.path()), 0);
}

TEST(SingleInstance, TheSecondHolderOfAPortIsRefusedUntilTheFirstLetsGo) {
  {
    // The lock lasts as long as this object, so it needs a name; the unnamed ones below are let go
    // at the end of their own statement.
    const auto first = singleInstance(47991);
    EXPECT_TRUE(first);
    EXPECT_FALSE(singleInstance(47991));
    EXPECT_TRUE(singleInstance(47992)) << "another port is another agent";
  }
  EXPECT_TRUE(singleInstance(47991)) << "the first agent ended";
}

TEST(DataFolderLock, OneAgentPerFolderWhateverItsPortAndNothingLeftBehind) {
  testing::TempDir one;
  testing::TempDir other;
  {
    const auto first = dataFolderLock(one.path());
    ASSERT_TRUE(first);
    EXPECT_FALSE(dataFolderLock(one.path())) << "a second agent on the same folder is refused";
    EXPECT_TRUE(dataFolderLock(other.path())) << "another folder is another agent's";
  }
  EXPECT_TRUE(dataFolderLock(one.path())) << "the first agent ended";
  EXPECT_TRUE(std::filesystem::is_empty(one.path())) << "the lock leaves nothing in the folder";
}

TEST(UIInfo, WrittenAgainWhenTheFolderIsDeletedUnderTheRunningAgent) {
  testing::TempDir parent;
  const auto dir = parent.path() / "Velotrand";
  const std::string key(48, 'a');
  const uiInfoKeeper keeper(dir, 47994, key, std::chrono::milliseconds(10));
  ASSERT_TRUE(readUIInfo(dir));
  std::filesystem::remove_all(dir);
  // The keeper restores the file in its own time, so the test polls instead of reading once.
  ASSERT_TRUE(testing::Eventually([&] { return readUIInfo(dir).has_value(); }));
  const auto info = readUIInfo(dir);
  EXPECT_EQ(info->port, 47994);
  EXPECT_EQ(info->key, key);
}

TEST(HandOff, OnlyAVelotrandAnswerCounts) {
  EXPECT_FALSE(askToShow("http://127.0.0.1:1/", "clave", "")) << "nobody listening";
}

}  // namespace
}  // namespace velotrand::app
