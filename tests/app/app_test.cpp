/*
 * Checks that the settings held by App change only through its lock, that copies are independent,
 * and that the lock knows its holding thread, so locking twice there throws rather than waits; the
 * inner blocks end each hold.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace dovrel::app {
namespace {

TEST(AppLock, LockGivesTheLiveSettingsAndCopiesAreApart) {
  records::Settings settings;
  settings.user = "Ana";
  App app(settings);
  EXPECT_FALSE(App::held_by_this_thread());
  {
    auto live = app.lock();
    EXPECT_TRUE(App::held_by_this_thread());
    bool other_thread_holds = true;
    // This thread only asks and never locks, so joining it while the lock is held can't deadlock.
    std::thread([&] { other_thread_holds = App::held_by_this_thread(); }).join();
    EXPECT_FALSE(other_thread_holds);
    live->user = "Ben";
  }
  EXPECT_FALSE(App::held_by_this_thread());
  records::Settings copy = app.copy_settings();
  copy.user = "changed in the copy";
  EXPECT_EQ(app.lock()->user, "Ben");
}

TEST(AppLock, LockingAgainOnTheHoldingThreadThrowsInsteadOfDeadlocking) {
  App app;
  {
    auto live = app.lock();
    EXPECT_THROW(app.lock(), std::logic_error);
    EXPECT_THROW(app.copy_settings(), std::logic_error);
    EXPECT_TRUE(App::held_by_this_thread());  // the first hold is still in force
  }
  EXPECT_NO_THROW(app.copy_settings());
}

}  // namespace
}  // namespace dovrel::app
