#include "base/locked_slot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dovrel {
namespace {

// Changes from many threads at once each land whole: none is lost between a read and a write.
TEST(LockedSlot, ChangesFromManyThreadsAllLand) {
  LockedSlot<std::vector<int>> slot;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&slot, t] {
      for (int i = 0; i < 1000; ++i) slot.update([&](std::vector<int>& v) { v.push_back(t); });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(slot.get().size(), 8000u);
}

TEST(LockedSlot, TakingLeavesItEmpty) {
  LockedSlot<std::optional<std::string>> slot;
  EXPECT_EQ(slot.take(), std::nullopt);
  slot.set("dovrel://join/x");
  EXPECT_EQ(slot.get(), "dovrel://join/x");
  EXPECT_EQ(slot.take(), "dovrel://join/x");
  EXPECT_EQ(slot.get(), std::nullopt);
}

}  // namespace
}  // namespace dovrel
