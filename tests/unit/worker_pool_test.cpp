#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velotrand::base
