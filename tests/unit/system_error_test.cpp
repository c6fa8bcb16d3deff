/*
 * Pins the fallback wording of system errors: a code the system has no text for is given as a
 * number in decimal, here 0x3FFFFFF0 as 1073741808.
 */
#include <gtest/gtest.h>

#include "base/system_error.h"

namespace velotrand::base {
namespace {

TEST(SystemMessage, ACodeWithoutTextIsNamedInSpanish) {
  EXPECT_EQ(SystemMessage(0x3FFFFFF0), "error del sistema 1073741808");
  EXPECT_EQ(SystemError("abrir", 0x3FFFFFF0).Message(), "abrir: error del sistema 1073741808");
  EXPECT_EQ(SystemMessage(2).find("error del sistema"), std::string::npos)
      << "a known code keeps the system's own text";
}

}  // namespace
}  // namespace velotrand::base
