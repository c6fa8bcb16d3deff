/*
 * Checks the RFC 3339 formatter and parser against fixed texts and against each other, so a time
 * survives the trip through text whatever offset it is written with.
 */
#include <gtest/gtest.h>

#include "base/time_text.h"

namespace velotrand::base {
namespace {

using namespace std::chrono;

TEST(TimeText, FormatsWithOffsetAndTrimmedFraction) {
  const TimePoint t = sys_days{2026y / December / 15} + 12h + 30min + 5s;
  struct Case {
    nanoseconds fraction;
    // Seconds east of UTC: 5 * 3600 + 1800 turns 12:30:05 into 18:00:05+05:30, and -13 * 3600 goes
    // back past midnight to the day before.
    long offset;
    std::string text;
  } cases[] = {
      {0ns, 0, "2026-12-15T12:30:05Z"},
      {250ms, 0, "2026-12-15T12:30:05.25Z"},
      {123456700ns, 0, "2026-12-15T12:30:05.1234567Z"},
      {1us, -3 * 3600, "2026-12-15T09:30:05.000001-03:00"},
      {0ns, 5 * 3600 + 1800, "2026-12-15T18:00:05+05:30"},
      {0ns, -13 * 3600, "2026-12-14T23:30:05-13:00"},
  };
  for (const auto& c : cases) {
    // The cast goes to the clock's own tick, which can be coarser than a nanosecond; the fractions
    // are multiples of 100 ns, so a 100 ns tick loses nothing.
    EXPECT_EQ(FormatRFC3339(t + duration_cast<system_clock::duration>(c.fraction), c.offset), c.text);
  }
}

TEST(TimeText, ParsesWhatItFormats) {
  const TimePoint t = sys_days{2026y / March / 1} + 1h + 2min + 3s + 400ms;
  for (long offset : {0L, -10800L, 19800L}) {
    auto back = ParseRFC3339(FormatRFC3339(t, offset));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
  }
  auto local = ParseRFC3339(FormatRFC3339(t));
  ASSERT_TRUE(local);
  EXPECT_EQ(*local, t);
}

TEST(TimeText, ParsesCloudTimesAndRejectsOthers) {
  EXPECT_TRUE(ParseRFC3339("2026-12-15T12:30:05.123456789Z"));
  auto nine = ParseRFC3339("2026-12-15T12:30:05.123456700+01:00");
  ASSERT_TRUE(nine);
  EXPECT_EQ(FormatRFC3339(*nine, 0), "2026-12-15T11:30:05.1234567Z");
  // The offsets push these two past the years they name, to 1677-12-31T10:00 and 2262-01-01T13:59
  // in UTC, both still within a signed 64-bit count of nanoseconds from 1970.
  EXPECT_TRUE(ParseRFC3339("1678-01-01T00:00:00+14:00"));
  EXPECT_TRUE(ParseRFC3339("2261-12-31T23:59:59.999999999-14:00"));
  for (std::string bad : {"", "2026-12-15", "2026-12-15 12:30:05Z", "2026-13-01T00:00:00Z", "2026-12-15T12:30:05",
                          "2026-12-15T12:30:05.Z", "2026-12-15T25:00:00Z", "2026-12-15T12:30:05+0300",
                          "1026-12-15T12:30:05Z", "9999-12-31T23:59:59Z"}) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace velotrand::base
