// Commands that show something of this computer's disk: the folder picker, and opening a
// project's folder, its sets, a file of it, or the store folder in the program the system
// associates with them.
#include <string>
#include <system_error>

#include "commands/bodies.h"
#include "daw/daw.h"
#include "platform/platform.h"
#include "store/store.h"

namespace dovrel::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSetOutsideProject =
    "Dovrel only opens sets that are inside the project's folder.";
constexpr std::string_view kFileOutsideProjects =
    "Dovrel only shows files that are inside your projects' folders.";
constexpr std::string_view kNotHere = "That isn't on this computer.";

// Always an absolute path, so the opener can't read it as anything but a path.
Status open_path(Frame& frame, const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail(platform::os_error_text(ec));
  return frame.open(absolute.string());
}

// The folder without a trailing separator, so that paths inside it compare element by element.
fs::path plain_folder(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  return normal;
}

}  // namespace

Result<std::optional<fs::path>> pick_folder(Frame& frame, std::optional<std::string> near) {
  std::optional<fs::path> start;
  if (near && !near->empty()) start = nearest_folder(fs::path(*near));
  return frame.pick_folder(start);
}

Status reveal(Frame& frame, records::Settings& settings, std::string name) {
  auto local = store::local_project(settings, name);
  if (!local) return local.failure();
  return open_path(frame, local->path);
}

Status reveal_store(Frame& frame, records::Settings& settings) {
  std::error_code ec;
  fs::create_directories(settings.store_root, ec);
  if (ec) return fail(platform::os_error_text(ec));
  return open_path(frame, settings.store_root);
}

Status open_set(Frame& frame, records::Settings& settings, std::string name, std::string set) {
  auto local = store::local_project(settings, name);
  if (!local) return local.failure();
  auto inside = path_in_folder(local->path, set, kSetOutsideProject);
  if (!inside) return inside.failure();
  // What the opener is handed runs in whatever program the desktop registers for it, so only a
  // set of the project's own DAW is opened, never any other file a record calls a set.
  const daw::Daw& daw = daw::folder_daw(local->path);
  if (!daw.is_project_file(set)) return fail("That isn't a " + daw.name() + " set.");
  return open_path(frame, daw.project_path(local->path, set));
}

// The page names the file by its full path, so it must lie inside one of this computer's
// projects: the project whose folder holds it is the only place it may come from.
Status reveal_file(Frame& frame, records::Settings& settings, fs::path path) {
  if (!path.is_absolute()) return fail(std::string(kFileOutsideProjects));
  std::optional<fs::path> inside;
  for (const auto& [name, local] : settings.projects) {
    const fs::path folder = plain_folder(local.path);
    if (!folder.is_absolute()) continue;
    const fs::path rel = path.lexically_relative(folder);
    if (rel.empty()) continue;
    // The project folder itself is shown in the folder that holds it.
    if (rel == ".") {
      inside = folder;
      break;
    }
    auto checked = path_in_folder(folder, rel.generic_string(), kFileOutsideProjects);
    if (checked) {
      inside = std::move(checked).value();
      break;
    }
  }
  if (!inside) return fail(std::string(kFileOutsideProjects));
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(*inside, ec);
  if (ec || !fs::exists(status)) return fail(std::string(kNotHere));
  return open_path(frame, inside->parent_path());
}

}  // namespace dovrel::commands
