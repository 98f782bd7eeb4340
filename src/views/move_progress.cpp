// The one move that may run at a time, shared between the mover and the state view.
#include "base/locked_slot.h"
#include "views/state_view.h"

namespace dovrel::views {
namespace {

LockedSlot<std::optional<records::MoveProgress>>& slot() {
  static LockedSlot<std::optional<records::MoveProgress>> s;
  return s;
}

}  // namespace

void set_move_progress(std::optional<records::MoveProgress> progress) {
  slot().set(std::move(progress));
}

std::optional<records::MoveProgress> move_progress() {
  return slot().get();
}

}  // namespace dovrel::views
