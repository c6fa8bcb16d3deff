#include <gtest/gtest.h>

#include "base/env.h"
#include "base/file_io.h"
#include "support/temp_dir.h"

// Keeps the tests' per-user files (the sealing key, desktop entries on Linux) out of the real home folder.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  velotrand::testing::TempDir userData;
  velotrand::base::SetEnv("XDG_DATA_HOME", velotrand::base::PathToUtf8(userData.path() / "data"));
  velotrand::base::SetEnv("XDG_CONFIG_HOME", velotrand::base::PathToUtf8(userData.path() / "config"));
  return RUN_ALL_TESTS();
}
