// The progress of the one copy down that runs, for the page to poll. The lock is held only for
// a copy or an assignment, never over file or network work, so polling answers at once.
#include "base/locked_slot.h"
#include "store/new_saves.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

using Progress = std::optional<records::CopyProgress>;

LockedSlot<Progress>& slot() {
  static LockedSlot<Progress> s;
  return s;
}

}  // namespace

std::optional<records::CopyProgress> copy_progress() {
  return slot().get();
}

void advance_copy_progress(std::uint64_t n) {
  slot().update([n](Progress& p) {
    if (p) p->bytes_done = std::min(p->bytes, p->bytes_done + n);
  });
}

void begin_copy_progress(std::string name) {
  slot().set(records::CopyProgress{std::move(name), 0, 0, 0, 0});
}

void end_copy_progress() {
  slot().set(std::nullopt);
}

void set_copy_totals(std::uint64_t files, std::uint64_t bytes) {
  slot().update([files, bytes](Progress& p) {
    if (!p) return;
    p->files = files;
    p->bytes = bytes;
    p->files_done = 0;
    p->bytes_done = 0;
  });
}

const ProgressSink& copy_down_progress() {
  static const ProgressSink sink([](const CopyCounts& counts) {
    slot().update([&counts](Progress& p) {
      if (!p) return;
      p->files = counts.files;
      p->files_done = counts.files_done;
      p->bytes = counts.bytes;
      p->bytes_done = counts.bytes_done;
    });
  });
  return sink;
}

}  // namespace dovrel::store
