// What of a hosted project is still on its way to the service, for the project's row.
#include "sync/internal.h"
#include "sync/sync.h"

namespace dovrel::sync {

std::optional<records::UploadStatus> upload_status(const records::SyncAccount& account,
                                                   std::string_view install,
                                                   std::string_view name) {
  auto id = sync_project_id(account, name);
  if (!id || !is_hosted_id(*id)) return std::nullopt;
  const auto outbox = outbox_dir(install, *id);
  const std::string key = outbox.string();
  records::UploadStatus status;
  for (const detail::QueuedEntry& q : detail::list_queue(outbox, "saves"))
    status.saves.push_back(q.entry.name);
  for (const detail::QueuedEntry& q : detail::list_queue(outbox, "turns"))
    status.handing_back = status.handing_back || !q.entry.import;
  status.problem = detail::take_problem(key);
  // A refused save stays news in every process until a later save went up.
  if (auto refused = detail::refused_save_problem(outbox)) status.problem = std::move(refused);
  if (status.saves.empty() && !status.handing_back && !status.problem) return std::nullopt;
  if (auto running = detail::running_upload(key)) {
    status.sending = true;
    status.files = running->files;
    status.files_done = running->files_done;
    status.bytes = running->bytes;
    status.bytes_done = running->bytes_done;
  } else {
    for (const detail::StagedFile& f : detail::list_staged_files(outbox)) {
      ++status.files;
      status.bytes += f.size;
    }
  }
  status.offline = is_sync_offline(account);
  return status;
}

}  // namespace dovrel::sync
