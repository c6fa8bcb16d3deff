#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "base/time_limit.h"

namespace velotrand::base {
namespace {

using namespace std::chrono_literals;

// However its scope is left, a time limit ends there: a copy of its context kept
// longer sees it canceled, and its deadline no longer waits on the timer.
TEST(TimeLimit, EndsWithItsScopeOnEveryPath) {
  struct Case {
    const char* name;
    bool throws;
    std::function<std::unique_ptr<TimeLimit>()> make;
  };
  const Case cases[] = {
      {"a duration, left normally", false, [] { return std::make_unique<TimeLimit>(Context(), 1h); }},
      {"a duration, left by an exception", true, [] { return std::make_unique<TimeLimit>(Context(), 1h); }},
      {"a point in time, left by an exception", true,
       [] { return std::make_unique<TimeLimit>(Context(), std::chrono::steady_clock::now() + 1h); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = detail::PendingDeadlines();
    Context kept;
    try {
      const auto limit = c.make();
      kept = limit->Context();
      EXPECT_FALSE(kept.Done());
      EXPECT_EQ(detail::PendingDeadlines(), before + 1);
      if (c.throws) throw std::runtime_error("la llamada falló");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(kept.Done());
    EXPECT_TRUE(kept.Err()->Is(ErrCanceled()));
    EXPECT_EQ(detail::PendingDeadlines(), before);
  }
}

}  // namespace
}  // namespace velotrand::base
