// The set summaries of one version, for the page's set views.
#include "backend/backend.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {

Result<SaveSets> get_save_sets(const records::Settings& settings, std::string_view project,
                               std::string_view id) {
  auto backend = backend::open_backend(settings, project);
  std::string wanted(id);
  if (id == "latest") {
    // Every record is read and checked to find the latest; only that one is read whole.
    SaveOutlines history = load_save_outlines(*backend, false);
    std::optional<records::Save> latest = latest_on_branch(history.saves, "main");
    if (!latest && !history.saves.empty()) latest = history.saves.back();
    if (!latest) return fail("That project has no saves yet.");
    wanted = latest->id;
  }
  std::vector<records::Save> saves = load_whole_saves(*backend, {wanted});
  auto save = find_save(saves, wanted);
  if (!save) return save.failure();
  return SaveSets{(*save)->id, (*save)->sets};
}

}  // namespace dovrel::store
