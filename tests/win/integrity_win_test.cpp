/*
 * Checks process integrity levels as SystemIntegrity reads them from the running system, and how
 * AboveOwnLevel answers for a process id that is not in use.
 */
#include <gtest/gtest.h>

#include "win/test_frame_win.h"
#include "window/foreground.h"
#include "window/integrity.h"

namespace velotrand::window {
namespace {

TEST(IntegrityWindows, TheAgentsOwnWindowHasTheAgentsOwnLevel) {
  auto& frame = testing::TestFrame::Main();
  frame.Show("Caja 1 · Ventas");
  DWORD pid = 0;
  ::GetWindowThreadProcessId(frame.frame(), &pid);
  const auto own = SystemIntegrity()(CurrentProcessID());
  ASSERT_TRUE(own) << "the agent reads its own token";
  EXPECT_GE(*own, 0x1000u) << "at least low integrity";
  // This id comes from the window, so both ways of finding the process must lead to the same
  // level.
  EXPECT_EQ(SystemIntegrity()(pid), own);
  const Foreground fg = Current();
  EXPECT_FALSE(fg.Elevated);
  EXPECT_EQ(fg.Class, "VelotrandTestFrame");
}

TEST(IntegrityWindows, AProcessThatIsGoneIsNotAbove) {
  EXPECT_FALSE(AboveOwnLevel(SystemIntegrity(), 0x7FFFFFF0, CurrentProcessID()));
}

}  // namespace
}  // namespace velotrand::window
