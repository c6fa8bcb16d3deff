#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/single_instance.h"
#include "base/env.h"
#include "base/file_io.h"
#include "support/temp_dir.h"

namespace velotrand::app {
namespace {

// The port's lock file lives in the session's runtime folder, here a folder of the test's own.
class PortLock : public ::testing::Test {
 protected:
  void SetUp() override { base::SetEnv("XDG_RUNTIME_DIR", base::PathToUtf8(runtime.path())); }
  std::filesystem::path file() const { return runtime.path() / "velotrand-47993.lock"; }
  testing::TempDir runtime;
};

TEST_F(PortLock, ACleanEndRemovesTheLockFile) {
  {
    const auto held = singleInstance(47993);
    ASSERT_TRUE(held);
    EXPECT_TRUE(std::filesystem::exists(file()));
  }
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(singleInstance(47993));
}

TEST_F(PortLock, AFileLeftByACrashNeverBlocks) {
  std::ofstream(file()) << "left behind";
  EXPECT_TRUE(singleInstance(47993));
}

TEST_F(PortLock, AProcessThatOpenedTheFileJustBeforeTheHolderRemovedItDoesNotShareTheLock) {
  auto first = std::make_optional(singleInstance(47993));
  ASSERT_TRUE(*first);
  // Opened before the holder's end, locked after it: the file is then gone.
  const int late = ::open(file().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(late, 0);
  first.reset();
  ASSERT_EQ(::flock(late, LOCK_EX | LOCK_NB), 0);
  const auto next = singleInstance(47993);
  EXPECT_TRUE(next) << "the late process holds a removed file, not the agent's lock";
  EXPECT_FALSE(singleInstance(47993)) << "and the new holder's file is a real lock";
  ::close(late);
}

}  // namespace
}  // namespace velotrand::app
