// Taking the set on a line brings in the shared version's new work first.
#include "lines/lines.h"
#include "store/store.h"

namespace dovrel::lines {

Result<std::optional<records::Save>> take_set(records::Settings& settings,
                                              std::string_view project) {
  return store::take_set(settings, project, [&]() -> std::optional<records::Save> {
    auto brought = bring_in_shared(settings, project);
    if (!brought) return std::nullopt;
    return std::move(brought).value();
  });
}

}  // namespace dovrel::lines
