#include <gtest/gtest.h>

#include "app/port.h"

namespace velotrand::app {
namespace {

TEST(Port, FollowsTheSessionUnlessGiven) {
  struct Case {
    int option;
    std::uint32_t session;
    int port;
  } cases[] = {
      {0, 0, 47831},    {0, 1, 47831},          {0, 7, 47837},     {0, 999, 48829},
      {0, 1000, 47831}, {0, 4294967295, 47831}, {12345, 7, 12345}, {12345, 0, 12345},
  };
  for (const auto& c : cases) EXPECT_EQ(ChoosePort(c.option, c.session), c.port) << c.option << " " << c.session;
}

}  // namespace
}  // namespace velotrand::app
