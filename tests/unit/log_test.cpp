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
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 5;
  tm.tm_hour = 7;
  tm.tm_min = 3;
  tm.tm_sec = 9;
  EXPECT_EQ(FormatLogLine(tm, "Historial: roto"), "2026/01/05 07:03:09 Historial: roto\n");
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
  SetLogOutput(nullptr);
  std::fclose(*file);

  std::istringstream lines(testing::ReadText(dir / "agent.log"));
  const std::regex shape(
      R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} hilo \d línea \d+ con texto de relleno para que sea larga)");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(std::regex_match(line, shape)) << line;
  EXPECT_EQ(count, 800);
}

}  // namespace
}  // namespace velotrand::base
