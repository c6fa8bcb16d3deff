#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/worker_pool.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/thread_count.h"

namespace velotrand::base {
namespace {

// Stop runs every job posted before it, a job that throws costs only itself, and
// no thread of the pool is left once Stop returns.
TEST(WorkerPool, StopRunsWhatWasPostedAndLeavesNoThread) {
  testing::LogCapture log;
  const auto threadsBefore = testing::ThreadCount();
  std::mutex mu;
  std::vector<int> ran;
  {
    WorkerPool pool("tareas de prueba", 3);
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(pool.Post([&, i] {
        if (i == 7) throw std::runtime_error("sin red");
        std::lock_guard lock(mu);
        ran.push_back(i);
      }));
    }
    pool.Stop();
    EXPECT_EQ(ran.size(), 49u);
    EXPECT_FALSE(pool.Post([] {})) << "a stopped pool takes no more jobs";
  }
  EXPECT_NE(log.Text().find("tareas de prueba: una tarea falló: sin red"), std::string::npos) << log.Text();
  if (threadsBefore) EXPECT_TRUE(testing::Eventually([&] { return *testing::ThreadCount() <= *threadsBefore; }));
}

TEST(WorkerPool, OneThreadRunsJobsInTheOrderPosted) {
  std::vector<int> ran;
  {
    WorkerPool pool("en orden", 1);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(pool.Post([&ran, i] { ran.push_back(i); }));
  }
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(ran, expected);
}

// A pool holds threads only while it has work: they start as jobs find none idle, never
// more than its limit, and end after the idle time.
TEST(WorkerPool, ThreadsStartOnDemandUpToTheLimitAndEndWhenIdle) {
  WorkerPool pool("a demanda", 3, std::chrono::milliseconds(50));
  EXPECT_EQ(pool.Threads(), 0u);
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  int running = 0;
  int done = 0;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(pool.Post([&] {
      std::unique_lock lock(mu);
      ++running;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
      ++done;
    }));
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return running == 3; }));
  }
  EXPECT_EQ(pool.Threads(), 3u) << "five jobs at once, three threads";
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(testing::Eventually([&] { return pool.Threads() == 0; })) << "idle threads end";
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(done, 5);
  }

  std::promise<void> ran;
  ASSERT_TRUE(pool.Post([&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "a job after that starts a thread again";
  pool.Stop();
  EXPECT_EQ(pool.Threads(), 0u);
}

}  // namespace
}  // namespace velotrand::base
