// One value that several threads read and replace, such as the progress of the one move or copy
// that runs. Each read or change happens whole under the slot's own lock, which is never held over
// file or network work, so a reader answers at once.
#pragma once

#include <mutex>
#include <utility>

namespace dovrel {

template <class T>
class LockedSlot {
 public:
  T get() const {
    std::lock_guard<std::mutex> held(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard<std::mutex> held(mutex_);
    value_ = std::move(value);
  }
  // The value, leaving the slot empty (a fresh T).
  T take() {
    std::lock_guard<std::mutex> held(mutex_);
    return std::exchange(value_, T{});
  }
  // Changes the value in place; `change` must not block.
  template <class F>
  void update(F&& change) {
    std::lock_guard<std::mutex> held(mutex_);
    std::forward<F>(change)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace dovrel
