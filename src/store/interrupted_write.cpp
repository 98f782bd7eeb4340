// Settling a write of a version into a project folder that the process didn't live to finish:
// the next command that touches the project completes it when the settings already name the
// version, and otherwise puts every file back where it was, as the journal says.
#include "files/files.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/folder_write.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

bool exists_here(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string writing(const WriteJournal& journal) {
  std::string version =
      journal.message.empty() ? std::string("a version") : "\"" + journal.message + "\"";
  return "Writing " + version + " into your project folder was cut short";
}

// Files fetched by a write that was cut short before it changed anything are only copies; an
// outgoing folder that holds anything is the user's, and stays.
void clear_fetched_files(const fs::path& folder) {
  fs::path outgoing = outgoing_folder(folder);
  std::error_code ec;
  if (exists_here(outgoing) &&
      !(fs::is_directory(fs::symlink_status(outgoing, ec)) && fs::is_empty(outgoing, ec) && !ec)) {
    return;
  }
  files::remove_tree_quietly(incoming_folder(folder));
  (void)platform::remove_entry(outgoing);
}

Result<WriteJournal> read_journal_at(const fs::path& path, const fs::path& folder) {
  auto bytes = platform::read_whole_file(path);
  if (bytes) {
    if (auto journal = records::from_json_bytes<WriteJournal>(*bytes)) return std::move(*journal);
  }
  return fail("An earlier write of a version into " + folder.string() +
              " was cut short and Dovrel can't read its notes in " +
              incoming_folder(folder).string() + "; move back anything you still need from " +
              outgoing_folder(folder).string() + " and delete both folders, then try again.");
}

// With the lock held and the journal read: completes or undoes the write.
Result<std::optional<std::string>> settle(FolderWrite& write,
                                          const std::optional<std::string>& base) {
  const WriteJournal& journal = write.journal();
  if (!journal.save.empty() && base == journal.save) {
    if (Status forward = write.roll_forward(); !forward) {
      return fail(writing(journal) + " and Dovrel couldn't finish it yet (" + forward.error() +
                  "); close your DAW and try again.");
    }
    write.finish();
    return std::optional<std::string>(writing(journal) +
                                      "; Dovrel has now finished it, so your project folder "
                                      "holds that version.");
  }
  if (!write.roll_back()) {
    return fail(writing(journal) +
                " and Dovrel couldn't put every file back yet; the rest are in " +
                outgoing_folder(write.folder()).string() + ", so close your DAW and try again.");
  }
  write.discard();
  return std::optional<std::string>(writing(journal) +
                                    "; Dovrel has put every file back where it was before.");
}

}  // namespace

Result<std::optional<std::string>> settle_interrupted_write(const records::Settings& settings,
                                                            std::string_view project) {
  auto entry = settings.projects.find(std::string(project));
  if (entry == settings.projects.end()) return std::optional<std::string>();
  const fs::path& folder = entry->second.path;
  fs::path incoming = incoming_folder(folder);
  if (!exists_here(incoming)) {
    // Cut short while the last empty staging folder was being removed.
    fs::path outgoing = outgoing_folder(folder);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(outgoing, ec))) (void)platform::remove_entry(outgoing);
    return std::optional<std::string>();
  }
  // A write under way in another command holds the lock until it is done with its staging folders.
  auto lock = platform::lock_folder(incoming);
  bool journal = exists_here(incoming / kJournal);
  if (!journal && !exists_here(incoming / kFinished)) {
    if (lock) clear_fetched_files(folder);
    return std::optional<std::string>();
  }
  if (!lock) {
    return fail("Dovrel couldn't look at an unfinished write of a version into " + folder.string() +
                " because " + platform::failure_in_words(lock.error(), incoming) + ".");
  }
  auto noted = read_journal_at(incoming / (journal ? kJournal : kFinished), folder);
  if (!noted) return noted.failure();
  FolderWrite write(folder, std::move(*noted), std::move(*lock));
  if (!journal) {
    write.clear_up();
    return std::optional<std::string>(writing(write.journal()) +
                                      "; Dovrel has now finished it, so your project folder "
                                      "holds that version.");
  }
  return settle(write, entry->second.base);
}

Status check_folder_settled(const records::Settings& settings, std::string_view project) {
  auto settled = settle_interrupted_write(settings, project);
  if (!settled) return settled.failure();
  auto entry = settings.projects.find(std::string(project));
  if (entry == settings.projects.end()) return {};
  fs::path outgoing = outgoing_folder(entry->second.path);
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(outgoing, ec)) && !fs::is_empty(outgoing, ec)) {
    return fail(leftover_sentence(outgoing));
  }
  return {};
}

}  // namespace dovrel::store
