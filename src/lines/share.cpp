// Saving on a line shares the line's work right away, unless it counts as a suggestion; sharing
// can also be asked for with answers to the merge's questions.
#include "lines/lines.h"
#include "store/store.h"

namespace dovrel::lines {
namespace {

std::string not_set_up(std::string_view project) {
  return "'" + std::string(project) + "' isn't set up on this computer yet";
}

// A new save on an own line goes into the shared version by itself unless it is a suggestion.
Result<LineSave> share_new_save(records::Settings& settings, std::string_view project,
                                records::Save save) {
  LineSave out{std::move(save), std::nullopt};
  auto entry = settings.projects.find(std::string(project));
  if (entry == settings.projects.end()) return fail(not_set_up(project));
  if (entry->second.own_line && out.save.branch != kMain && !is_suggesting(settings, project)) {
    // A refused share leaves the work waiting on the line; the line status says why.
    if (auto shared = share_line_work(settings, project, {})) out.shared = std::move(*shared);
  }
  return out;
}

// A line is one person's: after this computer's user changed their name, its next save goes on
// the line of the new name, from where the folder is. None while the name is the line's.
std::optional<std::string> renamed_line(const records::Settings& settings,
                                        std::string_view project) {
  auto entry = settings.projects.find(std::string(project));
  if (entry == settings.projects.end() || !entry->second.own_line) return std::nullopt;
  const std::string& line = entry->second.branch;
  if (line == kMain || !line.ends_with("'s line") || line == line_of(settings.user))
    return std::nullopt;
  return line_of(settings.user);
}

}  // namespace

Result<LineSave> save_on_line(records::Settings& settings, std::string_view project,
                              std::string_view message, const std::optional<std::string>& branch,
                              bool allow_fork) {
  auto saved = store::save_version(settings, project, message,
                                   branch ? branch : renamed_line(settings, project), allow_fork);
  if (!saved) return saved.failure();
  return share_new_save(settings, project, std::move(saved).value());
}

Result<LineSave> make_latest_on_line(records::Settings& settings, std::string_view project) {
  auto made = store::make_save_latest(settings, project);
  if (!made) return made.failure();
  return share_new_save(settings, project, std::move(made).value());
}

Result<records::Save> share_line_work(records::Settings& settings, std::string_view project,
                                      const Answers& answers) {
  auto entry = settings.projects.find(std::string(project));
  if (entry == settings.projects.end()) return fail(not_set_up(project));
  const std::string line = entry->second.branch;
  if (line == kMain) return fail("You're on the shared version already.");
  auto joined = join_shared_heads(settings, project, answers);
  if (!joined) return joined.failure();
  std::string head;
  {
    auto backend = backend::open_backend(settings, project);
    const History history = load_history(*backend);
    if (history.line_saves_not_in(line, history.main_ancestors()).empty()) {
      // Bringing the shared version's newest versions together may have been all it took.
      if (*joined) return std::move(**joined);
      return fail("Everything you saved is in the shared version already.");
    }
    if (is_suggesting(settings, project, *backend, history)) {
      return fail("Your work is a suggestion: it waits for someone to take it in.");
    }
    auto newest = store::latest_on_branch(history.saves(), line);
    if (!newest) return fail("Save a version on your line first.");
    head = newest->id;
  }
  return merge_into(settings, project, head, kMain, answers);
}

Result<records::Save> bring_in_shared(records::Settings& settings, std::string_view project) {
  auto local = store::local_project(settings, project);
  if (!local) return local.failure();
  if (auto joined = join_shared_heads(settings, project, {}); !joined) return joined.failure();
  std::string newest_main;
  {
    auto backend = backend::open_backend(settings, project);
    const History history = load_history(*backend);
    auto newest = store::latest_on_branch(history.saves(), kMain);
    if (!newest) return fail("There's no shared version yet.");
    newest_main = newest->id;
  }
  return merge_into(settings, project, newest_main, local->branch, {});
}

}  // namespace dovrel::lines
