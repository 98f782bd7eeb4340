// The set summaries of one version, for the page's set views.
#include "backend/backend.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {

Result<SaveSets> get_save_sets(const records::Settings& settings, std::string_view project,
                               std::string_view id) {
  SaveHistory history;
  {
    auto backend = backend::open_backend(settings, project);
    history = load_saves(*backend);
  }
  if (id == "latest") {
    std::optional<records::Save> latest = latest_on_branch(history.saves, "main");
    if (!latest && !history.saves.empty()) latest = history.saves.back();
    if (!latest) return fail("That project has no saves yet.");
    return SaveSets{latest->id, latest->sets};
  }
  auto save = find_save(history.saves, id);
  if (!save) return save.failure();
  return SaveSets{(*save)->id, (*save)->sets};
}

}  // namespace dovrel::store
