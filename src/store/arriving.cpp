// Records still on their way: a sync client brings a record in pieces or late, so one that
// doesn't read yet is waited for, until it has stayed as it is for longer than any sync takes.
#include "backend/backend.h"
#include "platform/platform.h"
#include "store/store.h"

namespace dovrel::store {

bool within_sync_time(std::chrono::system_clock::time_point changed) {
  return platform::now() - changed < kSyncTime;
}

bool may_still_be_arriving(const platform::FileStamp& stamp) {
  // The change time is set by every write and rename and no tool sets it back; a sync client
  // may well give the file the time it had on the computer it came from.
  const std::uint64_t ns = stamp.changed_ns != 0 ? stamp.changed_ns : stamp.modified_ns;
  return within_sync_time(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(ns))));
}

std::optional<std::string> unread_history_sentence(backend::Backend& backend,
                                                   const UnreadRecords& unread,
                                                   std::string_view didnt) {
  if (!unread.incomplete()) return std::nullopt;
  const std::string where =
      backend.capabilities().hosted ? "from Dovrel Sync" : "in the shared folder";
  const std::size_t n = unread.arriving;
  const std::string versions = unread.unlisted ? "the saved versions"
                               : n == 1        ? "one saved version"
                                               : std::to_string(n) + " saved versions";
  const std::string they = !unread.unlisted && n == 1 ? "it" : "they";
  return "Dovrel can't read " + versions + " " + where + " yet, so it " + std::string(didnt) +
         ": " + they +
         " may still be syncing, so try again in a bit, and report a problem if this stays.";
}

}  // namespace dovrel::store
