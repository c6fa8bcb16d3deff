/*
 * Covers the log from the shape of a single line to the life of its file. FormatLogLine and
 * Excerpt are checked as plain functions, the rest through Log and Logf, which write to an output
 * shared by the whole process. Each test that sets that output therefore sets it back to null
 * before it ends, so that later tests don't write into its file.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/log.h"
#include "support/temp_dir.h"

namespace velotrand::base {
namespace {

TEST(Log, LineIsLocalDateTimeAndMessage) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so month 0 must be printed as 01.
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 5;
  tm.tm_hour = 7;
  tm.tm_min = 3;
  tm.tm_sec = 9;
  EXPECT_EQ(FormatLogLine(tm, "Historial: roto"), "2026/01/05 07:03:09 Historial: roto\n");
  // A message that already ends in a newline doesn't get a second one.
  EXPECT_EQ(FormatLogLine(tm, "ya termina\n"), "2026/01/05 07:03:09 ya termina\n");
}

TEST(Log, LinesFromManyThreadsStayWhole) {
  testing::TempDir dir;
  auto file = OpenForAppend(dir / "agent.log");
  ASSERT_TRUE(file);
  SetLogOutput(*file);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Logf("hilo %d línea %d con texto de relleno para que sea larga", t, i);
    });
  }
  for (auto& w : writers) w.join();
  // Detached before the file is closed, and after the writers are joined, so no line can go to a
  // closed file.
  SetLogOutput(nullptr);
  std::fclose(*file);

  std::istringstream lines(testing::ReadText(dir / "agent.log"));
  const std::regex shape(
      R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} hilo \d línea \d+ con texto de relleno para que sea larga)");
  // Two lines run together would fail the pattern, and a lost one the count: 4 threads with 200
  // lines each make 800.
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(std::regex_match(line, shape)) << line;
  EXPECT_EQ(count, 800);
}

TEST(Log, LongMessagesAreCutAndMarked) {
  std::tm tm{};
  const std::string line = FormatLogLine(tm, "x: " + std::string(60000, 'a'));
  EXPECT_LT(line.size(), kLogLineLimit + 100);
  // The mark gives the size before cutting: 3 bytes of "x: " plus 60000 letters.
  EXPECT_TRUE(line.ends_with("… (60003 bytes)\n")) << line.substr(line.size() - 40);
  EXPECT_EQ(Excerpt("corto"), "«corto»");
  EXPECT_EQ(Excerpt(std::string(50, 'b'), 4), "«bbbb…» (50 bytes)");
  EXPECT_EQ(Excerpt("ñandú", 2), "«ñ…» (7 bytes)");  // never half a character
}

TEST(Log, TheFileStartsAnewPastItsLimitKeepingOneOlderFile) {
  testing::TempDir dir;
  const auto path = dir / "agent.log";
  // Fills 901 of the 1000 bytes allowed. The 80 lines add about 2400 more, enough to start the
  // file anew more than once, so the file with the dots must have been replaced as the older one.
  ASSERT_TRUE(AppendFile(path, std::string(900, '.') + "\n"));
  int opened = 0;
  ASSERT_TRUE(SetLogFile(path, 1000, [&](std::FILE*) { ++opened; }));
  for (int i = 10; i < 90; ++i) Logf("línea %d", i);  // 30 bytes each: several files' worth
  SetLogOutput(nullptr);

  const std::string newest = testing::ReadText(path);
  std::filesystem::path older = path;
  older += ".1";
  const std::string previous = testing::ReadText(older);
  EXPECT_GT(opened, 1);
  EXPECT_LE(newest.size(), 1000u);
  EXPECT_LE(previous.size(), 1000u);
  EXPECT_NE(newest.find("línea 89"), std::string::npos) << newest;
  EXPECT_EQ(previous.find(std::string(900, '.')), std::string::npos) << "only one older file is kept";
  EXPECT_FALSE(std::filesystem::exists(dir / "agent.log.2"));
}

TEST(Log, AFileDeletedWithItsFolderIsStartedAgain) {
  testing::TempDir dir;
  const auto path = dir / "Velotrand" / "agent.log";
  ASSERT_TRUE(CreateDirectories(path.parent_path()));
  ASSERT_TRUE(SetLogFile(path, 1'000'000, nullptr));
  Log("antes");
  std::error_code removed;
  // The error code overload reports a refusal in removed instead of throwing, which lets the test
  // skip itself.
  std::filesystem::remove_all(path.parent_path(), removed);
  if (removed) {
    // Needed before the skip, which leaves the test at once and would pass over the reset further
    // down.
    SetLogOutput(nullptr);
    GTEST_SKIP() << "this system keeps the folder of an open file";
  }
  Log("después");
  SetLogOutput(nullptr);
  const std::string text = testing::ReadText(path);
  EXPECT_NE(text.find("después"), std::string::npos) << text;
  EXPECT_EQ(text.find("antes"), std::string::npos);
}

}  // namespace
}  // namespace velotrand::base
