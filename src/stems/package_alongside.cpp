/*
 * Builds the package draft on a second thread while its stems are still being copied. The copying
 * side reports through written and copied, which wake the writer blocked in wait_for; mutex_
 * guards the progress they share. Once every copy is reported or copies_ended is called,
 * take_draft joins the writer and hands the draft over.
 */
#include "stems/package_alongside.h"

#include <system_error>
#include <tuple>
#include <utility>

#include "base/parallel.h"
#include "platform/platform.h"

namespace dovrel::stems {

PackageAlongside::PackageAlongside(PackagePlan plan, const std::vector<bool>& whole)
    : plan_(std::move(plan)) {
  // Filled before the thread starts, because wait_for indexes both vectors.
  for (bool w : whole) copies_.push_back(w ? Copy::Whole : Copy::Pending);
  written_.assign(whole.size(), 0);
  try {
    writer_ = start_thread([this] {
      try {
        auto draft = write_dawproject_draft(
            plan_.package, plan_.song, plan_.tempo, plan_.numerator, plan_.denominator, plan_.start,
            plan_.stems, [this](std::size_t i, std::uint64_t bytes) { return wait_for(i, bytes); });
        std::lock_guard lock(mutex_);
        draft_ = std::move(draft);
      } catch (...) {
        // Left without a draft, the receive writes the package itself and meets the failure.
      }
    });
  } catch (const std::system_error&) {
    // Without a thread the receive writes the package after the copies, as it otherwise does.
  }
}

// Pending copies are failed first, or the join could wait forever on a writer blocked in wait_for.
PackageAlongside::~PackageAlongside() {
  copies_ended();
  finish_writing();
  if (draft_ && *draft_) (void)platform::remove_entry(**draft_);
}

void PackageAlongside::written(std::size_t i, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  written_[i] = bytes;
  changed_.notify_all();
}

void PackageAlongside::copied(std::size_t i, bool whole) {
  std::lock_guard lock(mutex_);
  copies_[i] = whole ? Copy::Whole : Copy::Failed;
  changed_.notify_all();
}

void PackageAlongside::copies_ended() {
  std::lock_guard lock(mutex_);
  for (Copy& c : copies_) {
    if (c == Copy::Pending) c = Copy::Failed;
  }
  changed_.notify_all();
}

// A whole file passes even when shorter than bytes, so asking for the largest 64-bit value waits
// for the copy's outcome. A failed copy gives false however much was written.
bool PackageAlongside::wait_for(std::size_t i, std::uint64_t bytes) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return copies_[i] != Copy::Pending || written_[i] >= bytes; });
  return copies_[i] != Copy::Failed;
}

void PackageAlongside::finish_writing() {
  if (writer_.joinable()) writer_.join();
}

std::optional<std::filesystem::path> PackageAlongside::take_draft(
    const std::vector<ReceivedStem>& stems) {
  finish_writing();
  if (!draft_ || !*draft_ || !same_in_package(stems, plan_.stems)) return std::nullopt;
  std::filesystem::path draft = std::move(**draft_);
  // The caller owns the file now; without the reset the destructor would try to remove it. A
  // refused draft stays for the destructor.
  draft_.reset();
  return draft;
}

// Order counts; rel_path, size and modified may differ.
bool same_in_package(const std::vector<ReceivedStem>& a, const std::vector<ReceivedStem>& b) {
  auto shown = [](const ReceivedStem& s) {
    return std::tie(s.part, s.owner, s.label, s.file_name, s.path, s.frames, s.sample_rate,
                    s.channels);
  };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (shown(a[i]) != shown(b[i])) return false;
  }
  return true;
}

}  // namespace dovrel::stems
