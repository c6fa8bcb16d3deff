/*
 * Checks that the default settings path is built from AppData with its accents intact and that an
 * empty AppData gives no path, then puts the variable back.
 */
#include <gtest/gtest.h>

#include "base/env.h"
#include "base/file_io.h"
#include "config/store.h"

namespace velotrand::config {
namespace {

TEST(DefaultPathWindows, ComesFromAppData) {
  const std::string saved = base::GetEnv("AppData");
  base::SetEnv("AppData", "C:\\Users\\José\\AppData\\Roaming");
  auto path = DefaultPath();
  ASSERT_TRUE(path);
  EXPECT_EQ(base::PathToUtf8(*path), "C:\\Users\\José\\AppData\\Roaming\\Velotrand\\agent.json");
  base::SetEnv("AppData", "");
  EXPECT_FALSE(DefaultPath());
  base::SetEnv("AppData", saved);
}

}  // namespace
}  // namespace velotrand::config
