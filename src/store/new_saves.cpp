// Pieces shared by the version operations: save ids that load_saves accepts, and the refusal of
// a save that would not read back.
#include "store/new_saves.h"

#include <map>

#include "backend/backend.h"
#include "base/text.h"
#include "ids/ids.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

// What an id leaves for the machine name: the time stamp, two dashes and eight hex digits
// take 28 of its 200 characters.
constexpr std::size_t kMachineInId = 160;

bool is_ascii_alphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string storable_save_id(std::string_view machine) {
  std::string id = ids::new_save_id(machine);
  if (is_valid_save_id(id)) return id;
  // A machine named "Jörg's PC" would give an id with a non-ASCII letter, which load_saves
  // refuses; such letters become "-" like every other character a file name can't carry.
  std::string ascii;
  for (char c : machine) {
    if (ascii.size() == kMachineInId) break;
    ascii.push_back(is_ascii_alphanumeric(c) ? c : '-');
  }
  return ids::new_save_id(ascii);
}

std::optional<std::string> unstorable_save(const records::Save& save) {
  if (is_valid_save(save)) return std::nullopt;
  if (!is_valid_save_id(save.id)) {
    return "Dovrel couldn't make a usable id for this version ('" + save.id +
           "'). Give this computer a shorter name and save again.";
  }
  auto bad_link = [&](const std::string& id) { return !is_valid_save_id(id) || id == save.id; };
  if ((save.parent && bad_link(*save.parent)) || (save.merge && bad_link(save.merge->from))) {
    return "The version this folder was last saved as has an id Dovrel can't build on. Go to a "
           "version from the timeline first, then save again.";
  }
  if (trim_white_space(save.branch).empty()) {
    return std::string(
        "This project's branch has no name, so Dovrel can't save on it. Pick a "
        "branch to save on.");
  }
  for (const auto& file : save.files) {
    if (!ids::is_safe_relative_path(file.path) || !backend::is_content_hash(file.hash)) {
      return "'" + file.path + "' can't be saved as it is; rename it and save again.";
    }
  }
  if (auto twins = case_twin_refusal(save.files)) return twins;
  return std::string("This version wouldn't read back as a save, so Dovrel didn't store it.");
}

std::optional<std::string> case_twin_refusal(const std::vector<records::FileEntry>& files) {
  // Paths that differ only in case are one file on Windows and macOS: the save would overwrite
  // one with the other there, so the history refuses such a save.
  std::map<std::string, std::string> lowered;
  for (const auto& file : files) {
    auto [it, fresh] = lowered.emplace(lower_case(file.path), file.path);
    if (!fresh) {
      return it->second + " and " + file.path +
             " differ only in capital letters, and Windows and macOS keep them as one file. "
             "Rename one of them, then save again.";
    }
  }
  return std::nullopt;
}

records::Save new_save_by(const records::Settings& settings, std::optional<std::string> parent,
                          std::string branch) {
  records::Save save;
  save.id = storable_save_id(settings.machine);
  save.parent = std::move(parent);
  save.branch = std::move(branch);
  save.user = settings.user;
  save.machine = settings.machine;
  save.time = local_now_text();
  save.install = settings.install;
  return save;
}

Result<records::Save> store_as_base(records::Settings& settings, backend::Backend& backend,
                                    std::string_view project, records::Save save) {
  if (auto refusal = unstorable_save(save)) return fail(std::move(*refusal));
  if (Status put = put_save(backend, save.id, save); !put) return put.failure();
  records::LocalProject& entry = settings.projects.at(std::string(project));
  entry.base = save.id;
  entry.went_back = false;
  if (Status saved = save_settings(settings); !saved) return saved.failure();
  return save;
}

}  // namespace dovrel::store
