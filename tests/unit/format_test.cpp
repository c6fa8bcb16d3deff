/*
 * Checks that Fmt fills each verb with the next argument, prints %% as a percent sign and marks a
 * verb without an argument.
 */
#include <gtest/gtest.h>

#include "base/format.h"

namespace velotrand::base {
namespace {

TEST(Fmt, FillsVerbsInOrder) {
  EXPECT_EQ(Fmt("No se pudo leer %s: %v", "C:\\a.json", Error("denied")), "No se pudo leer C:\\a.json: denied");
  EXPECT_EQ(Fmt("esperó %d s, 100%%", 61), "esperó 61 s, 100%");
  EXPECT_EQ(Fmt("%v y %v", true), "true y %!v(MISSING)");
}

}  // namespace
}  // namespace velotrand::base
