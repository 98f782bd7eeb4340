// Commands over a project's versions and turn whose work is one store operation each. What they
// answer is the operation's own: null on success, its sentence unchanged on failure.
#include "commands/bodies.h"

namespace dovrel::commands {

Result<std::optional<records::CopyProgress>> copy_progress() {
  return store::copy_progress();
}

Status restore(Frame&, records::Settings& live, std::string name, std::string id, bool discard) {
  auto restored = store::go_to_save(live, name, id, discard);
  if (!restored) return restored.failure();
  return {};
}

Status resolve(Frame&, records::Settings& live, std::string name, std::string keep) {
  auto kept = store::resolve_fork(live, name, keep);
  if (!kept) return kept.failure();
  return {};
}

Status keep_removal(Frame&, records::Settings& live, std::string name) {
  return store::clear_catch_up(live, name);
}

// The folder is taken as typed: blanks around it are part of the name that is checked.
Status relink(Frame&, records::Settings& live, std::string name, std::string path) {
  return store::relink_project(live, name, std::filesystem::path(path));
}

Result<records::Comparison> compare(Frame&, records::Settings& settings, std::string name,
                                    std::string a, std::string b) {
  return store::compare_saves(settings, name, a, b);
}

Result<store::SaveSets> save_sets(Frame&, records::Settings& settings, std::string project,
                                  std::string id) {
  return store::get_save_sets(settings, project, id);
}

Status hand_back(Frame&, records::Settings& settings, std::string name) {
  return store::hand_back_set(settings, name);
}

}  // namespace dovrel::commands
