// A project comes into being: a DAW project folder of this computer becomes a shared project
// with a first save, and the list of shared projects that could be copied down.
#include <algorithm>

#include "backend/backend.h"
#include "base/text.h"
#include "base/utf8.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

// The last component of the folder's path as text; the project name when it has none.
std::string folder_name_of(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::path last = folder.filename();
  if (last.empty()) last = folder.parent_path().filename();
  if (last.empty()) return name;
  return valid_utf8_or_replaced(last.string());
}

}  // namespace

Result<records::Save> create_project(records::Settings& settings, std::string_view name,
                                     const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator listing(folder, ec);
  if (ec) return fail(platform::os_error_text(ec));
  if (!daw::daw_for_folder(folder)) return fail(daw::live_daw().no_project_message(folder));
  std::string trimmed(trim_white_space(name));
  if (!ids::is_plain_name(trimmed)) {
    return fail(
        "Give the project a plain name: no slashes or : * ? \" < > |, and not starting "
        "or ending with a dot.");
  }
  if (Status outside = check_not_in_store(settings.store_root, folder); !outside) {
    return outside.failure();
  }
  auto backend = backend::open_backend(settings, trimmed);
  if (!backend->read_record_data("saves").empty()) {
    return fail("There's already a shared project called '" + trimmed +
                "'. Use \"Get a copy\" instead.");
  }

  records::JsonObject record;
  record.emplace("folder", folder_name_of(folder, trimmed));
  record.emplace("name", trimmed);
  auto bytes = records::to_pretty_json(records::JsonValue(std::move(record)));
  if (!bytes) return fail(bytes.error().text());

  // The project's record goes into the shared folder only once the first save has read its
  // sets: a folder whose sets can't be read, or make the reader fail, becomes nobody's project.
  std::optional<records::LocalProject> was;
  if (auto it = settings.projects.find(trimmed); it != settings.projects.end()) was = it->second;
  records::LocalProject local;
  local.path = folder;
  local.branch = "main";
  settings.projects.insert_or_assign(trimmed, std::move(local));
  auto first = save_version(settings, trimmed, "Start", std::nullopt, false);
  if (!first) {
    if (was) {
      settings.projects.insert_or_assign(trimmed, std::move(*was));
    } else {
      settings.projects.erase(trimmed);
    }
    return first.failure();
  }
  if (Status written = backend->write_record("", "project", *bytes); !written) {
    return written.failure();
  }
  return first;
}

std::vector<std::string> list_shared_projects(const records::Settings& settings) {
  std::vector<std::string> names = backend::folder_project_names(settings.store_root);
  if (!settings.sync) return names;
  // While the service can't be asked (out of reach, signed out) the account's own map answers.
  std::vector<std::string> hosted;
  if (auto listed = backend::list_hosted_projects(*settings.sync)) {
    hosted = std::move(*listed);
  } else {
    for (const auto& [name, id] : settings.sync->projects) hosted.push_back(name);
  }
  const std::vector<std::string> in_folder = names;
  for (std::string& name : hosted) {
    if (std::find(in_folder.begin(), in_folder.end(), name) == in_folder.end()) {
      names.push_back(std::move(name));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dovrel::store
