/*
 * Checks the timer that ends the process when closing down takes too long: Arm starts the wait
 * with an exit code, and destroying the object in time calls it off. A recorder takes the place of
 * the real exit.
 */
#include "app/last_resort.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/recorder.h"

namespace velotrand::app {
namespace {

using namespace std::chrono_literals;

TEST(LastResort, EndsTheProcessOnlyWhenThePartsOutlastTheLimit) {
  testing::Recorder<int> exits;
  testing::LogCapture log;
  {
    lastResort hung(20ms, [&](int code) { exits.Add(code); });
    hung.Arm(1);
    ASSERT_TRUE(exits.WaitForCount(1));
  }
  EXPECT_EQ(exits.Items(), std::vector<int>{1}) << "the shell's code";
  EXPECT_NE(log.Text().find("Velotrand no terminó de cerrarse en 20 ms: se cierra sin esperar más"), std::string::npos)
      << log.Text();

  {
    // Destroyed at once, long before its ten seconds are up, so it must add no exit.
    lastResort stoppedInTime(10s, [&](int code) { exits.Add(code); });
    stoppedInTime.Arm(0);
  }
  {
    // With a limit of zero it would fire straight away if construction alone started the wait.
    lastResort neverArmed(0ms, [&](int code) { exits.Add(code); });
  }
  EXPECT_EQ(exits.Items().size(), 1u);
}

}  // namespace
}  // namespace velotrand::app
