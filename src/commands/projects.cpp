// Commands that register projects on this computer, name this computer's user and shared folder,
// and answer the views of the application and of one project.
#include <exception>
#include <utility>

#include "base/text.h"
#include "commands/bodies.h"
#include "lines/lines.h"
#include "store/store.h"
#include "sync/sync.h"
#include "views/views.h"

namespace dovrel::commands {

namespace fs = std::filesystem;

Result<records::AppState> state(Frame&, const records::Settings& copy) {
  return views::build_app_state(copy);
}

Result<records::AppState> set_identity(Frame&, records::Settings& live, std::string user,
                                       std::string store_root) {
  live.user = std::string(trim_white_space(user));
  live.store_root = fs::path(std::string(trim_white_space(store_root)));
  // On failure the new values stay in memory; the next write that succeeds stores them.
  if (Status saved = store::save_settings(live); !saved) return saved.failure();
  try {
    views::publish_machine_everywhere(live);
  } catch (const std::exception&) {
    // Publishing is best effort; the identity is stored, and the next launch publishes it.
  }
  return views::build_app_state(live);
}

Status add_project(Frame&, records::Settings& live, std::string name, std::string path,
                   bool on_sync) {
  const std::string trimmed(trim_white_space(name));
  if (live.projects.contains(trimmed)) {
    return fail("You already have a project called '" + trimmed + "'. Pick another name.");
  }
  if (on_sync) {
    auto hosted = sync::create_sync_project(live, trimmed);
    if (!hosted) return hosted.failure();
  }
  // create_project trims the name itself.
  auto created = store::create_project(live, name, fs::path(path));
  if (!created) return created.failure();
  auto line = lines::start_own_line_if_free(live, trimmed);
  if (!line) return line.failure();
  return {};
}

Status import_project(Frame&, records::Settings& copy, app::App& app, std::string name,
                      std::string parent) {
  Status done;
  if (auto copied = store::copy_project_down(copy, name, fs::path(parent)); !copied) {
    done = copied.failure();
  } else if (auto line = lines::start_own_line_if_free(copy, name); !line) {
    done = line.failure();
  }

  auto live = app.lock();
  if (!done) {
    // Once the project was copied down, settings.json was written from the copy; the file goes
    // back to what the live settings say, so that it loses nothing another command changed
    // meanwhile and doesn't name a project the live settings don't have.
    if (copy.projects.contains(name)) {
      // Compared with what the copy wrote, the live settings lack the project: it goes again.
      live->on_disk = copy.on_disk;
      (void)store::save_settings(*live);
    }
    return done;
  }
  // Only the new project's entries travel: every other change to the live settings made while
  // the copy ran stays as it is.
  if (auto entry = copy.projects.find(name); entry != copy.projects.end()) {
    live->projects.insert_or_assign(name, entry->second);
  }
  if (copy.sync && live->sync) {
    if (auto id = copy.sync->projects.find(name); id != copy.sync->projects.end()) {
      live->sync->projects.insert_or_assign(name, id->second);
    }
  }
  if (Status saved = store::save_settings(*live); !saved) return saved.failure();
  return {};
}

Result<JsonText> project(Frame&, records::Settings& copy, std::string name,
                         std::optional<std::string> have) {
  auto view = views::project_view(copy, name, views::this_machine_record(copy));
  if (!view) return view.failure();
  auto text = have ? records::to_compact_json(views::answer_since(std::move(*view), *have))
                   : records::to_compact_json(*view);
  if (!text) return fail("JSON error: " + text.error().message);
  return JsonText{std::move(text).value()};
}

Status save(Frame&, records::Settings& live, std::string name, std::string message,
            std::optional<std::string> branch, bool allow_fork) {
  auto saved = lines::save_on_line(live, name, message, branch, allow_fork);
  if (!saved) return saved.failure();
  return {};
}

}  // namespace dovrel::commands
