#include <gtest/gtest.h>

#include <optional>

#include <atomic>
#include <thread>
#include <vector>

#include "base/context.h"
#include "support/eventually.h"
#include "support/thread_count.h"

namespace velotrand::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundNeverEnds) {
  Context background;
  EXPECT_FALSE(background.Done());
  EXPECT_FALSE(background.Err());
  EXPECT_FALSE(background.Deadline());
}

TEST(Context, CancelEndsTheContextAndItsChildren) {
  auto [parent, cancelParent] = WithCancel(Context());
  auto [child, cancelChild] = WithCancel(parent);
  auto [sibling, cancelSibling] = WithCancel(parent);
  cancelChild();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());
  cancelParent();
  EXPECT_TRUE(parent.Err()->Is(ErrCanceled()));
  EXPECT_TRUE(sibling.Err()->Is(ErrCanceled()));
  cancelParent();  // twice is harmless
}

TEST(Context, DeadlineEndsAWaitEarlyWithItsOwnError) {
  auto [ctx, cancel] = WithTimeout(Context(), 50ms);
  auto [child, cancelChild] = WithTimeout(ctx, 1h);
  EXPECT_EQ(child.Deadline(), ctx.Deadline());  // a child never outlives its parent's deadline
  EXPECT_TRUE(child.WaitFor(5s));
  EXPECT_TRUE(ctx.Err()->Is(ErrDeadlineExceeded()));
  EXPECT_TRUE(child.Err()->Is(ErrDeadlineExceeded()));
  EXPECT_FALSE(child.Err()->Is(ErrCanceled()));
}

TEST(Context, PassedDeadlineIsAlreadyDone) {
  auto [ctx, cancel] = WithTimeout(Context(), -1s);
  EXPECT_TRUE(ctx.Done());
}

// A live stream reads with a one-minute limit per message: a read that ended early
// must not keep its context waiting for that minute, or a flood of scans piles up.
TEST(Context, AContextThatEndsBeforeItsDeadlineLeavesNothingWaiting) {
  const std::size_t before = detail::PendingDeadlines();
  for (int i = 0; i < 1000; ++i) {
    auto [ctx, cancel] = WithTimeout(Context(), 1h);
    cancel();
  }
  {
    auto [parent, endParent] = WithCancel(Context());
    std::vector<Context> children;
    for (int i = 0; i < 100; ++i) children.push_back(WithTimeout(parent, 1h).first);
    endParent();
    EXPECT_TRUE(children.back().Done());
  }
  for (int i = 0; i < 100; ++i) (void)WithTimeout(Context(), 1h);  // dropped unended
  EXPECT_EQ(detail::PendingDeadlines(), before);

  auto [kept, cancelKept] = WithTimeout(Context(), 1h);
  EXPECT_EQ(detail::PendingDeadlines(), before + 1) << "a running context keeps its deadline";
  cancelKept();
}

// The parent may end on another thread while a child's deadline is being set up; the
// deadline must then not wait on the timer until it passes.
TEST(Context, AParentEndingWhileAChildDeadlineIsMadeLeavesNothingWaiting) {
  const std::size_t before = detail::PendingDeadlines();
  for (int i = 0; i < 1000; ++i) {
    auto [parent, endParent] = WithCancel(Context());
    std::thread ender(endParent);
    while (!WithTimeout(parent, 1h).first.Done()) {
    }
    ender.join();
  }
  EXPECT_EQ(detail::PendingDeadlines(), before);
}

// Stopping the deadline timer leaves no thread of it behind; the next deadline
// starts it again.
TEST(Context, TheDeadlineTimerStopsWithoutLeavingAThread) {
  // A first round on its own: runtimes such as TSan start a thread of their own once
  // the process starts its first one.
  std::optional<std::size_t> before;
  for (int round = 0; round < 3; ++round) {
    auto [ctx, cancel] = WithTimeout(Context(), 10ms);
    ASSERT_TRUE(ctx.WaitFor(10s));
    EXPECT_TRUE(ctx.Err()->Is(ErrDeadlineExceeded())) << "the timer ended it";
    detail::StopDeadlineTimer();
    if (round == 0) before = testing::ThreadCount();
    if (before) EXPECT_TRUE(testing::Eventually([&] { return *testing::ThreadCount() <= *before; }));
  }
}

TEST(Context, CancelFromAnotherThreadWakesASleeper) {
  auto [ctx, cancel] = WithCancel(Context());
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  EXPECT_FALSE(SleepFor(ctx, 1h));
  canceller.join();
}

TEST(Context, OnDoneRunsOnceAndNotAfterUnsubscribing) {
  auto [ctx, cancel] = WithCancel(Context());
  std::atomic<int> kept = 0, dropped = 0;
  auto keep = ctx.OnDone([&] { ++kept; });
  {
    auto drop = ctx.OnDone([&] { ++dropped; });
  }
  cancel();
  cancel();
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);
  int late = 0;
  auto after = ctx.OnDone([&] { ++late; });  // an ended context runs the callback at once
  EXPECT_EQ(late, 1);
}

}  // namespace
}  // namespace velotrand::base
