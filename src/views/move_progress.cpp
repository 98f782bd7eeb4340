// The one move that may run at a time, shared between the mover and the state view.
#include <mutex>

#include "views/state_view.h"

namespace dovrel::views {
namespace {

struct Slot {
  std::mutex mutex;
  std::optional<records::MoveProgress> progress;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

void set_move_progress(std::optional<records::MoveProgress> progress) {
  std::lock_guard<std::mutex> held(slot().mutex);
  slot().progress = std::move(progress);
}

std::optional<records::MoveProgress> move_progress() {
  std::lock_guard<std::mutex> held(slot().mutex);
  return slot().progress;
}

}  // namespace dovrel::views
