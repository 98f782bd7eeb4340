// Doing, undoing and finishing the renames of a write of a version into a folder. Every step is
// a rename between the project folder and a staging folder, and whether it has happened shows in
// the staging folder, so the steps done always form a prefix of the journal's list: rolling
// forward runs the rest, rolling back undoes that prefix, and either can be cut short and taken
// up again, in either direction.
#include "store/folder_write.h"

#include <algorithm>

#include "files/files.h"
#include "records/json.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJournalTemporary = "journal.json.new";

bool exists_here(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

fs::path under(const fs::path& folder, std::string_view stored) {
  return folder / fs::path(std::string(stored));
}

}  // namespace

fs::path incoming_folder(const fs::path& folder) {
  return folder / ".dovrel-incoming";
}

fs::path outgoing_folder(const fs::path& folder) {
  return folder / ".dovrel-outgoing";
}

std::string leftover_sentence(const fs::path& outgoing) {
  return outgoing.string() +
         " holds files put aside by an earlier write of a version that didn't finish. Move back "
         "anything you still need and delete that folder, then try again; nothing in your "
         "project was changed.";
}

FolderWrite::FolderWrite(fs::path folder, WriteJournal journal, platform::FolderLock lock)
    : folder_(std::move(folder)), journal_(std::move(journal)), lock_(std::move(lock)) {}

fs::path FolderWrite::staged(const WriteStep& step) const {
  return (step.aside ? outgoing_folder(folder_) : incoming_folder(folder_)) / step.staged;
}

fs::path FolderWrite::place(const WriteStep& step) const {
  return under(folder_, step.place);
}

bool FolderWrite::is_done(const WriteStep& step) const {
  return exists_here(staged(step)) == step.aside;
}

Status FolderWrite::save_journal() {
  auto bytes = records::to_compact_json(journal_);
  if (!bytes) return fail(bytes.error().text());
  fs::path incoming = incoming_folder(folder_);
  fs::path temporary = incoming / kJournalTemporary;
  if (std::error_code ec = platform::write_file_synced(temporary, *bytes)) {
    return fail(platform::os_error_text(ec));
  }
  if (Status renamed = files::rename_with_retry(temporary, incoming / kJournal); !renamed) {
    return renamed;
  }
  if (std::error_code ec = platform::sync_folder(incoming))
    return fail(platform::os_error_text(ec));
  return {};
}

Status FolderWrite::insert_step(std::size_t at, WriteStep step) {
  journal_.steps.insert(journal_.steps.begin() + static_cast<std::ptrdiff_t>(at), std::move(step));
  return save_journal();
}

void FolderWrite::remove_emptied_folders() const {
  std::vector<std::vector<std::string>> folders;
  for (const WriteStep& step : journal_.steps) {
    if (!step.extra) continue;
    std::vector<std::string> parts;
    for (auto part : fs::path(step.place)) parts.push_back(part.string());
    for (parts.pop_back(); !parts.empty(); parts.pop_back()) folders.push_back(parts);
  }
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& parts : folders) {
    fs::path dir = folder_;
    for (const auto& part : parts) dir /= part;
    // Only an empty real folder goes; a link is never removed in its place.
    std::error_code ec;
    if (!is_real_folder(dir) || !fs::is_empty(dir, ec) || ec) continue;
    (void)platform::remove_entry(dir);
  }
}

Status FolderWrite::roll_forward() {
  bool placing = false;
  for (const WriteStep& step : journal_.steps) {
    if (!step.aside && !placing) {
      placing = true;
      remove_emptied_folders();
    }
    if (is_done(step)) continue;
    fs::path from = step.aside ? place(step) : staged(step);
    fs::path to = step.aside ? staged(step) : place(step);
    // Something the version lacks may have gone meanwhile; there is then nothing to move.
    if (step.aside && !exists_here(from)) continue;
    if (!step.aside && exists_here(to)) return fail(to.string() + " is in the way");
    std::error_code ec;
    if (!step.aside) fs::create_directories(to.parent_path(), ec);
    if (ec) return fail(platform::os_error_text(ec));
    if (Status renamed = files::rename_with_retry(from, to); !renamed) return renamed;
  }
  return {};
}

bool FolderWrite::roll_back() {
  bool all_back = true;
  for (auto it = journal_.steps.rbegin(); it != journal_.steps.rend(); ++it) {
    if (it->aside || !is_done(*it)) continue;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(place(*it), ec))) continue;
    if (!files::rename_with_retry(place(*it), staged(*it))) all_back = false;
  }
  // Folders made for new files go before the moved files come back, since a file may return to
  // a place where a new folder stood.
  for (auto it = journal_.folders.rbegin(); it != journal_.folders.rend(); ++it) {
    fs::path dir = under(folder_, *it);
    std::error_code ec;
    if (is_real_folder(dir) && fs::is_empty(dir, ec) && !ec) (void)platform::remove_entry(dir);
  }
  for (auto it = journal_.steps.rbegin(); it != journal_.steps.rend(); ++it) {
    if (!it->aside || !is_done(*it)) continue;
    std::error_code ignored;
    fs::create_directories(place(*it).parent_path(), ignored);
    if (!files::rename_with_retry(staged(*it), place(*it))) all_back = false;
  }
  return all_back;
}

void FolderWrite::finish() {
  fs::path incoming = incoming_folder(folder_);
  // Until the journal says so, the outgoing files are what an undo would need.
  if (!files::rename_with_retry(incoming / kJournal, incoming / kFinished)) return;
  clear_up();
}

void FolderWrite::clear_up() {
  files::remove_tree_quietly(outgoing_folder(folder_));
  files::remove_tree_quietly(incoming_folder(folder_));
}

void FolderWrite::discard() {
  fs::path incoming = incoming_folder(folder_);
  std::error_code removed = platform::remove_entry(incoming / kJournal);
  if (removed && removed != std::errc::no_such_file_or_directory) return;
  files::remove_tree_quietly(incoming);
  // Only when empty: anything still in it is the user's.
  (void)platform::remove_entry(outgoing_folder(folder_));
}

}  // namespace dovrel::store
