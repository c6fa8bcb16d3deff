/*
 * Runs callers with the same key against one SharedCall and checks who makes the call and who
 * takes another's result. The tests hold a call open with a promise, wait until Waiting or a
 * counter shows that the other threads have arrived, and only then let it end. That order makes
 * the outcome independent of thread timing. The cases cover a shared result, a call that ends
 * without one, and a waiting caller whose context is cancelled.
 */
#include "ui/shared_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "support/eventually.h"

namespace velotrand::ui {
namespace {

using Clock = std::chrono::steady_clock;

// A call that counts how often it runs and holds its first run until released.
class HeldCall {
 public:
  // The atomic increment gives each run its own number, which is also its result. Run 1 blocks
  // until Release; a later run returns at once, so an unwanted second call shows as a 2 instead of
  // a hang.
  std::optional<int> operator()() {
    const int run = ++calls;
    if (run == 1) released_.wait();
    return run;
  }
  // Call it once per object: a second set_value on the same promise throws.
  void Release() { release_.set_value(); }

  std::atomic<int> calls{0};

 private:
  std::promise<void> release_;
  // Initialised from release_, so it must stay declared after it.
  std::shared_future<void> released_ = release_.get_future().share();
};

TEST(SharedCall, CallersThatComeWhileACallRunsTakeItsResult) {
  SharedCall<int> shared;
  HeldCall call;
  std::vector<std::future<std::optional<int>>> results;
  for (int i = 0; i < 40; ++i) {
    results.push_back(std::async(
        std::launch::async, [&] { return shared.Run("pc", Clock::now(), base::Context(), [&] { return call(); }); }));
  }
  // One of the 40 callers makes the call and 39 wait. Releasing before all of them are counted
  // would let a late one start after the end and make a second call.
  EXPECT_TRUE(testing::Eventually([&] { return shared.Waiting("pc") == 39; }));
  call.Release();
  for (auto& result : results) EXPECT_EQ(result.get(), 1);
  EXPECT_EQ(call.calls, 1);
}

TEST(SharedCall, AResultServesOnlyCallersThatCameBeforeItEnded) {
  SharedCall<int> shared;
  int calls = 0;
  const auto call = [&] { return std::optional<int>(++calls); };
  // Taken before the first call, so it is earlier than that call's end. A caller with this time
  // gets the finished result 1, although nothing is running any more.
  const auto before = Clock::now();
  EXPECT_EQ(shared.Run("pc", Clock::now(), base::Context(), call), 1);
  EXPECT_EQ(shared.Run("pc", before, base::Context(), call), 1) << "came while the first call ran";
  EXPECT_EQ(shared.Run("pc", Clock::now(), base::Context(), call), 2) << "came after it ended";
  EXPECT_EQ(shared.Run("other pc", before, base::Context(), call), 3) << "another key has calls of its own";
}

TEST(SharedCall, WhenTheCallersPageWentAwayAWaitingCallerCallsItself) {
  SharedCall<int> shared;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  auto abandoned = std::async(std::launch::async, [&] {
    return shared.Run("pc", Clock::now(), base::Context(), [&]() -> std::optional<int> {
      ++calls;
      released.wait();
      return std::nullopt;
    });
  });
  // The first caller must be inside its call before the second starts, or the second could become
  // the one that calls.
  EXPECT_TRUE(testing::Eventually([&] { return calls == 1; }));
  auto waiting = std::async(std::launch::async, [&] {
    return shared.Run("pc", Clock::now(), base::Context(), [&] { return std::optional<int>(++calls); });
  });
  EXPECT_TRUE(testing::Eventually([&] { return shared.Waiting("pc") == 1; }));
  release.set_value();
  EXPECT_EQ(abandoned.get(), std::nullopt);
  // An empty result is not passed on. The waiting caller makes its own call, which is run 2.
  EXPECT_EQ(waiting.get(), 2);
}

TEST(SharedCall, AWaitingCallerWhoseRequestEndsStopsWaiting) {
  SharedCall<int> shared;
  HeldCall call;
  auto leading = std::async(std::launch::async,
                            [&] { return shared.Run("pc", Clock::now(), base::Context(), [&] { return call(); }); });
  EXPECT_TRUE(testing::Eventually([&] { return call.calls == 1; }));
  auto [ctx, cancel] = base::WithCancel(base::Context());
  // The init capture gives the thread its own copy of the context.
  auto waiting = std::async(std::launch::async,
                            [&, ctx = ctx] { return shared.Run("pc", Clock::now(), ctx, [&] { return call(); }); });
  EXPECT_TRUE(testing::Eventually([&] { return shared.Waiting("pc") == 1; }));
  cancel();
  // The leading call is still held here, so only the cancellation can have ended this wait.
  // Releasing first would hide a wait that ignores its context.
  EXPECT_EQ(waiting.get(), std::nullopt);
  call.Release();
  EXPECT_EQ(leading.get(), 1);
  EXPECT_EQ(call.calls, 1);
}

}  // namespace
}  // namespace velotrand::ui
