// Replacing a file of a project folder only while it is still the file that was read. The DAW
// that owns the file may save over it while a long edit of it runs; the check is made on what the
// swap took out of place, so no save can slip in between the look and the replace.
#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/sha256.h"
#include "files/files.h"
#include "files/temporary.h"

namespace dovrel::files {
namespace {

namespace fs = std::filesystem;

// Clocks of file systems tick in steps of up to two seconds: a file changed this shortly before
// it was read might change again without its stamp showing it.
constexpr std::chrono::seconds kStampTick{2};

struct HookSeam {
  std::mutex mutex;
  detail::BeforeReplaceFn fn;
};
HookSeam& hook_seam() {
  static HookSeam seam;
  return seam;
}

void run_hook(const fs::path& target) {
  detail::BeforeReplaceFn fn;
  {
    std::lock_guard lock(hook_seam().mutex);
    fn = hook_seam().fn;
  }
  if (fn) fn(target);
}

bool changed_too_recently(const platform::FileStamp& stamp) {
  auto now = platform::now().time_since_epoch();
  auto modified =
      std::chrono::nanoseconds(std::int64_t(std::max(stamp.modified_ns, stamp.changed_ns)));
  return modified + kStampTick >= std::chrono::duration_cast<std::chrono::nanoseconds>(now);
}

std::string hash_of(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.hex_digest();
}

// Whether the file at path is the one `read` describes. Just after this program renamed it, its
// change time is the rename's, so `renamed` compares the rest of the stamp.
bool is_as_read(const fs::path& path, const ReadState& read, bool renamed = false) {
  auto now = platform::file_stamp(path);
  if (!now || !read.stamp) return false;
  if (renamed ? !now->same_file_as(*read.stamp) : !(*now == *read.stamp)) return false;
  if (!read.hash) return true;
  auto hashed = platform::hash_file(path);
  return hashed && hashed->hash == *read.hash;
}

Status system_failure(std::error_code ec) {
  return fail(platform::os_error_text(ec));
}

// Where nothing was, the draft goes in only while nothing is there still.
Status place_where_nothing_was(const fs::path& draft, const fs::path& target,
                               std::string_view changed_sentence) {
  std::error_code ec = platform::rename_no_replace(draft, target);
  if (ec == std::errc::not_supported) {
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(target, ignored))) {
      ec = std::make_error_code(std::errc::file_exists);
    } else {
      ec = platform::rename_replace(draft, target);
    }
  }
  if (ec == std::errc::file_exists) return fail(std::string(changed_sentence));
  if (ec) return system_failure(ec);
  return {};
}

// Without a swap in one step the look is made just before a plain rename: the best such a system
// allows.
Status place_without_swap(const fs::path& draft, const fs::path& target, const ReadState& read,
                          std::string_view changed_sentence) {
  if (!is_as_read(target, read)) return fail(std::string(changed_sentence));
  return rename_with_retry(draft, target);
}

// keep_draft tells that the draft's name holds the newer file, which must then stay.
Status place_by_swap(const fs::path& draft, const fs::path& target, const ReadState& read,
                     std::string_view changed_sentence, bool& keep_draft) {
  // The swap gives the file that comes out a change time of its own, so the whole stamp (a file
  // rewritten in place with its size and time set back differs only in that) is compared first.
  auto before = platform::file_stamp(target);
  if (before && read.stamp && !(*before == *read.stamp)) return fail(std::string(changed_sentence));
  std::error_code ec = platform::exchange_names(draft, target);
  if (ec == std::errc::not_supported) {
    return place_without_swap(draft, target, read, changed_sentence);
  }
  // Nothing at the target any more: it was moved or deleted since it was read.
  if (ec == std::errc::no_such_file_or_directory) return fail(std::string(changed_sentence));
  if (ec) return system_failure(ec);
  // The draft's name now holds what was in place.
  if (is_as_read(draft, read, true)) {
    (void)platform::remove_entry(draft);
    return {};
  }
  if (platform::exchange_names(draft, target)) {
    // The save that came in is put back over the draft all the same.
    if (std::error_code back = platform::rename_replace(draft, target)) {
      keep_draft = true;
      return fail(std::string(changed_sentence) + " (Your newer file is at " + draft.string() +
                  ".)");
    }
  }
  return fail(std::string(changed_sentence));
}

}  // namespace

namespace detail {
BeforeReplaceFn exchange_before_replace(BeforeReplaceFn fn) {
  std::lock_guard lock(hook_seam().mutex);
  std::swap(fn, hook_seam().fn);
  return fn;
}
}  // namespace detail

Result<ReadForReplace> read_for_replace(const fs::path& path) {
  auto read = platform::read_file_stamped(path);
  if (!read) return read.failure();
  ReadForReplace out{std::move(read->bytes), {read->stamp, std::nullopt}};
  if (changed_too_recently(read->stamp)) out.state.hash = hash_of(out.bytes);
  return out;
}

ReadState state_for_replace(const fs::path& path) {
  ReadState state;
  state.stamp = platform::file_stamp(path);
  std::error_code ec;
  if (!state.stamp && fs::exists(fs::symlink_status(path, ec))) {
    // Something that is no plain file stands there: nothing can match it.
    state.stamp = platform::FileStamp{{}, std::uint64_t(-1), 0};
  }
  if (state.stamp && changed_too_recently(*state.stamp)) {
    auto hashed = platform::hash_file(path);
    state.hash = hashed ? hashed->hash : std::string("unreadable");
  }
  return state;
}

Status place_if_unchanged(const fs::path& draft, const fs::path& target, const ReadState& read,
                          std::string_view changed_sentence) {
  run_hook(target);
  bool keep_draft = false;
  Status placed = read.stamp ? place_by_swap(draft, target, read, changed_sentence, keep_draft)
                             : place_where_nothing_was(draft, target, changed_sentence);
  std::error_code ignored;
  if (!placed && !keep_draft) fs::remove(draft, ignored);
  return placed;
}

Status replace_if_unchanged(const fs::path& target, std::string_view bytes, const ReadState& read,
                            std::string_view changed_sentence) {
  platform::remove_stale_temporaries(target.parent_path(), is_temporary_name);
  fs::path draft = temporary_path(target);
  if (std::error_code ec = platform::write_file_synced(draft, bytes)) {
    std::error_code ignored;
    fs::remove(draft, ignored);
    return system_failure(ec);
  }
  return place_if_unchanged(draft, target, read, changed_sentence);
}

}  // namespace dovrel::files
