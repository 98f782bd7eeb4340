// The progress of the one copy down that runs, for the page to poll. The lock is held only for
// a copy or an assignment, never over file or network work, so polling answers at once.
#include <mutex>

#include "store/version_parts.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

struct CopyProgressSlot {
  std::mutex mutex;
  std::optional<records::CopyProgress> progress;
};

CopyProgressSlot& slot() {
  static CopyProgressSlot s;
  return s;
}

}  // namespace

std::optional<records::CopyProgress> copy_progress() {
  std::lock_guard lock(slot().mutex);
  return slot().progress;
}

void advance_copy_progress(std::uint64_t n) {
  std::lock_guard lock(slot().mutex);
  if (auto& p = slot().progress) p->bytes_done = std::min(p->bytes, p->bytes_done + n);
}

void begin_copy_progress(std::string name) {
  std::lock_guard lock(slot().mutex);
  slot().progress = records::CopyProgress{std::move(name), 0, 0, 0, 0};
}

void end_copy_progress() {
  std::lock_guard lock(slot().mutex);
  slot().progress.reset();
}

void set_copy_totals(std::uint64_t files, std::uint64_t bytes) {
  std::lock_guard lock(slot().mutex);
  if (auto& p = slot().progress) {
    p->files = files;
    p->bytes = bytes;
    p->files_done = 0;
    p->bytes_done = 0;
  }
}

const ProgressSink& copy_down_progress() {
  static const ProgressSink sink([](const CopyCounts& counts) {
    std::lock_guard lock(slot().mutex);
    if (auto& p = slot().progress) {
      p->files = counts.files;
      p->files_done = counts.files_done;
      p->bytes = counts.bytes;
      p->bytes_done = counts.bytes_done;
    }
  });
  return sink;
}

}  // namespace dovrel::store
