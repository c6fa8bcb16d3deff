#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "base/env.h"
#include "base/file_io.h"
#include "support/temp_dir.h"

// Keeps the tests' per-user files (the sealing key, desktop entries on Linux) out
// of the real home folder. Ends like the agent does, without running the C and
// C++ exit handlers: background tasks of the last test (a live connection being
// dropped, a phone-name reload) may still be inside OpenSSL, whose exit handler
// would free its tables under them.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int result = 0;
  {
    velotrand::testing::TempDir userData;
    velotrand::base::SetEnv("XDG_DATA_HOME", velotrand::base::PathToUtf8(userData.path() / "data"));
    velotrand::base::SetEnv("XDG_CONFIG_HOME", velotrand::base::PathToUtf8(userData.path() / "config"));
    result = RUN_ALL_TESTS();
  }
  std::fflush(nullptr);
  std::_Exit(result);
}
