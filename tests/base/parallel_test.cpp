// The parallel helper: each index once, stopping at a false answer or an exception, rethrowing
// only after every thread has ended, and making do with the threads the system gives.
#include "base/parallel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <latch>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace dovrel {
namespace {

using ::testing::ElementsAre;

TEST(RunInParallel, RunsEveryIndexExactlyOnce) {
  struct Case {
    std::size_t count, threads;
  };
  for (auto c : {Case{0, 4}, Case{1, 4}, Case{3, 8}, Case{1000, 1}, Case{1000, 4}}) {
    std::vector<std::atomic<int>> runs(c.count);
    run_in_parallel(c.count, c.threads, [&](std::size_t i) {
      ++runs[i];
      return true;
    });
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(runs[i].load(), 1) << "index " << i << " of " << c.count << " on " << c.threads;
    }
  }
}

TEST(RunInParallel, UsesTheThreadsItIsGiven) {
  // Three calls that can only finish together: they meet only if three threads run them.
  std::latch together(3);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  run_in_parallel(3, 3, [&](std::size_t) {
    together.arrive_and_wait();
    std::lock_guard<std::mutex> held(mutex);
    threads.insert(std::this_thread::get_id());
    return true;
  });
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_TRUE(threads.count(std::this_thread::get_id()));  // the caller is one of them
}

TEST(RunInParallel, OnOneThreadNothingStartsAfterAFalseAnswerOrAThrow) {
  std::vector<std::size_t> seen;
  run_in_parallel(10, 1, [&](std::size_t i) {
    seen.push_back(i);
    return i != 3;
  });
  EXPECT_THAT(seen, ElementsAre(0, 1, 2, 3));

  seen.clear();
  EXPECT_THROW(run_in_parallel(10, 1,
                               [&](std::size_t i) {
                                 seen.push_back(i);
                                 if (i == 2) throw std::runtime_error("disk gone");
                                 return true;
                               }),
               std::runtime_error);
  EXPECT_THAT(seen, ElementsAre(0, 1, 2));
}

TEST(RunInParallel, ACallAlreadyRunningFinishesWhenAnotherAnswersFalse) {
  std::latch both_running(2);
  std::latch answered(1);
  std::atomic<int> finished{0};
  run_in_parallel(2, 2, [&](std::size_t i) {
    both_running.arrive_and_wait();
    if (i == 0) {
      answered.count_down();
      ++finished;
      return false;
    }
    answered.wait();  // still running after the false answer
    ++finished;
    return true;
  });
  EXPECT_EQ(finished.load(), 2);
}

TEST(RunInParallel, RethrowsOnTheCallerOnlyOnceEveryThreadHasEnded) {
  const std::thread::id caller = std::this_thread::get_id();
  std::latch both_running(2);
  std::latch thrown(1);
  std::atomic<bool> other_finished{false};
  try {
    run_in_parallel(2, 2, [&](std::size_t) {
      both_running.arrive_and_wait();
      if (std::this_thread::get_id() == caller) {
        thrown.count_down();
        throw std::runtime_error("first");
      }
      thrown.wait();
      other_finished = true;
      return true;
    });
    ADD_FAILURE() << "nothing was thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
    EXPECT_TRUE(other_finished.load());
  }

  // An exception on a helper thread comes out on the caller too, as it was thrown.
  std::latch meet(2);
  EXPECT_THROW(run_in_parallel(2, 2,
                               [&](std::size_t) -> bool {
                                 meet.arrive_and_wait();
                                 if (std::this_thread::get_id() != caller) {
                                   throw std::logic_error("x");
                                 }
                                 return true;
                               }),
               std::logic_error);
}

TEST(RunInParallel, MakesDoWithFewerThreadsWhenNoMoreCanBeHad) {
  // The system gives one helper thread, then none.
  std::atomic<int> started{0};
  ScopedStartThread seam([&](std::function<void()> body) {
    if (started++ >= 1) throw std::system_error(EAGAIN, std::system_category());
    return std::thread(std::move(body));
  });
  std::vector<std::atomic<int>> runs(200);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  run_in_parallel(runs.size(), 8, [&](std::size_t i) {
    ++runs[i];
    std::lock_guard<std::mutex> held(mutex);
    threads.insert(std::this_thread::get_id());
    return true;
  });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  EXPECT_LE(threads.size(), 2u);
  EXPECT_EQ(started.load(), 2);  // it stopped asking after the first refusal

  // With no helper at all the caller does everything.
  ScopedStartThread none([](std::function<void()>) -> std::thread {
    throw std::system_error(EAGAIN, std::system_category());
  });
  threads.clear();
  for (auto& r : runs) r = 0;
  run_in_parallel(runs.size(), 8, [&](std::size_t i) {
    ++runs[i];
    threads.insert(std::this_thread::get_id());
    return true;
  });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  EXPECT_THAT(threads, ElementsAre(std::this_thread::get_id()));
}

TEST(RunInParallel, MakesDoWithTheThreadsItHasWhenMemoryRunsOutStartingOne) {
  // Helpers already running when the next one can't be started must not be abandoned: that
  // would end the whole program instead of finishing the work.
  std::atomic<int> started{0};
  ScopedStartThread seam([&](std::function<void()> body) {
    if (started++ >= 2) throw std::bad_alloc();
    return std::thread(std::move(body));
  });
  std::vector<std::atomic<int>> runs(200);
  run_in_parallel(runs.size(), 8, [&](std::size_t i) {
    ++runs[i];
    return true;
  });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  EXPECT_EQ(started.load(), 3);
}

thread_local bool prologue_ran = false;

// Every thread started to share out work runs the prologue before its work; the caller's own
// thread doesn't.
TEST(StartThread, EveryThreadRunsThePrologueFirst) {
  set_thread_prologue([] { prologue_ran = true; });
  const std::thread::id caller = std::this_thread::get_id();
  std::latch together(3);
  std::atomic<int> started_with_it{0}, caller_with_it{0};
  run_in_parallel(3, 3, [&](std::size_t) {
    together.arrive_and_wait();
    if (std::this_thread::get_id() == caller) {
      caller_with_it += prologue_ran;
    } else {
      started_with_it += prologue_ran;
    }
    return true;
  });
  bool aside_with_it = false;
  Aside([&] { aside_with_it = prologue_ran; }).wait();
  set_thread_prologue(nullptr);
  EXPECT_EQ(started_with_it.load(), 2);
  EXPECT_EQ(caller_with_it.load(), 0);
  EXPECT_TRUE(aside_with_it);
}

TEST(Aside, RunsItsWorkOnceAndHandsBackWhatItThrew) {
  // With threads and without: without one, the work runs at once on the caller's thread.
  for (bool threads : {true, false}) {
    std::optional<ScopedStartThread> none;
    if (!threads) {
      none.emplace([](std::function<void()>) -> std::thread {
        throw std::system_error(EAGAIN, std::system_category());
      });
    }
    std::atomic<int> runs{0};
    std::thread::id where;
    {
      Aside aside([&] {
        where = std::this_thread::get_id();
        ++runs;
      });
      aside.wait();
      EXPECT_EQ(runs.load(), 1);
      EXPECT_EQ(where == std::this_thread::get_id(), !threads);
      aside.wait();
    }
    EXPECT_EQ(runs.load(), 1);
    Aside failing([] { throw std::runtime_error("no"); });
    EXPECT_THROW(failing.wait(), std::runtime_error);
    EXPECT_NO_THROW(failing.wait());
  }
}

// Kept threads (the command line's way): later work runs on the threads the first work started,
// work that shares out work of its own never waits for a thread its caller holds, an Aside on a
// kept thread hands back what it threw and is waited for when it goes, and a test that replaces
// start_thread sees every thread.
TEST(KeptThreads, TakeLaterWorkAndNeverHoldNestedWorkBack) {
  struct Keeping {
    Keeping() { keep_helper_threads(16); }
    ~Keeping() { keep_helper_threads(0); }
  } keeping;
  const std::thread::id caller = std::this_thread::get_id();
  auto helpers_of = [&](std::size_t n) {
    std::latch together(n);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    run_in_parallel(n, n, [&](std::size_t) {
      together.arrive_and_wait();
      std::lock_guard<std::mutex> held(mutex);
      threads.insert(std::this_thread::get_id());
      return true;
    });
    threads.erase(caller);
    return threads;
  };
  const std::set<std::thread::id> first = helpers_of(4);
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(helpers_of(4), first);

  // Four pieces each share out three that can only end together.
  std::atomic<int> inner{0};
  run_in_parallel(4, 4, [&](std::size_t) {
    std::latch meet(3);
    run_in_parallel(3, 3, [&](std::size_t) {
      meet.arrive_and_wait();
      ++inner;
      return true;
    });
    return true;
  });
  EXPECT_EQ(inner.load(), 12);

  std::atomic<bool> ended{false};
  {
    Aside slow([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ended = true;
    });
  }
  EXPECT_TRUE(ended.load());
  Aside failing([] { throw std::runtime_error("no"); });
  EXPECT_THROW(failing.wait(), std::runtime_error);

  std::atomic<int> started{0};
  ScopedStartThread counted([&](std::function<void()> body) {
    ++started;
    return std::thread(std::move(body));
  });
  EXPECT_EQ(helpers_of(3).size(), 2u);
  EXPECT_EQ(started.load(), 2);
}

}  // namespace
}  // namespace dovrel
