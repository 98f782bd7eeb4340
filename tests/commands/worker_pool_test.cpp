// The page's worker pool: a task never waits behind busy workers, since a new worker starts for
// it; workers beyond the kept ones end once idle; every queued task runs before the pool goes.
#include "commands/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/parallel.h"

namespace dovrel::commands {
namespace {

// Waits, without timing anything, until the pool has exactly `n` workers; a pool that never gets
// there leaves the test to its time limit.
void wait_for_workers(const WorkerPool& pool, std::size_t n) {
  while (pool.workers() != n) std::this_thread::yield();
}

TEST(WorkerPool, StartsAWorkerWheneverAllAreBusy) {
  constexpr std::size_t kTasks = WorkerPool::kKeptWorkers + 3;
  WorkerPool pool;
  // Every task holds its worker until all of them run at once, which only a pool that grows
  // past its busy workers can reach.
  std::latch all_running(kTasks);
  std::latch done(kTasks);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  for (std::size_t i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(pool.start([&] {
      all_running.arrive_and_wait();
      {
        std::lock_guard<std::mutex> held(mutex);
        threads.insert(std::this_thread::get_id());
      }
      done.count_down();
    }));
  }
  done.wait();
  EXPECT_EQ(threads.size(), kTasks);
  EXPECT_EQ(pool.workers(), kTasks);
}

TEST(WorkerPool, WorkersBeyondTheKeptOnesEndWhenIdle) {
  constexpr std::size_t kTasks = WorkerPool::kKeptWorkers + 3;
  WorkerPool pool(std::chrono::milliseconds(1));
  std::latch all_running(kTasks);
  std::latch done(kTasks);
  for (std::size_t i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(pool.start([&] {
      all_running.arrive_and_wait();
      done.count_down();
    }));
  }
  done.wait();
  wait_for_workers(pool, WorkerPool::kKeptWorkers);
  // The kept ones stay, and still run what comes.
  std::latch again(1);
  ASSERT_TRUE(pool.start([&] { again.count_down(); }));
  again.wait();
  EXPECT_EQ(pool.workers(), WorkerPool::kKeptWorkers);
}

TEST(WorkerPool, ATaskThatThrowsTakesNothingDown) {
  WorkerPool pool;
  ASSERT_TRUE(pool.start([] { throw std::runtime_error("a body that didn't answer"); }));
  std::latch done(1);
  ASSERT_TRUE(pool.start([&] { done.count_down(); }));
  done.wait();
}

TEST(WorkerPool, WithoutAnyThreadTheTaskIsRefusedAndBehindBusyWorkersItWaits) {
  std::atomic<bool> refuse{true};
  ScopedStartThread seam([&](std::function<void()> body) {
    if (refuse) throw std::system_error(EAGAIN, std::system_category(), "no thread");
    return std::thread(std::move(body));
  });
  std::atomic<int> ran{0};
  {
    WorkerPool pool;
    Status refused = pool.start([&] { ++ran; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no thread: Resource temporarily unavailable");
    EXPECT_EQ(pool.workers(), 0u);

    // One worker, busy; a second task can't get a worker of its own and waits for that one.
    refuse = false;
    std::latch release(1);
    ASSERT_TRUE(pool.start([&] {
      release.wait();
      ++ran;
    }));
    refuse = true;
    ASSERT_TRUE(pool.start([&] { ++ran; }));
    EXPECT_EQ(pool.workers(), 1u);
    release.count_down();
  }  // the pool runs what is queued before it goes
  EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace dovrel::commands
