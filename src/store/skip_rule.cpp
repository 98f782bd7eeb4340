// Which files of a project folder belong to its saves.
#include "store/store.h"

namespace dovrel::store {

bool is_skipped_path(std::string_view rel, const daw::Daw& daw) {
  std::string_view first;
  std::string_view last;
  std::size_t start = 0;
  for (;;) {
    auto end = rel.find('/', start);
    std::string_view component =
        rel.substr(start, end == std::string_view::npos ? end : end - start);
    // Hidden names, among them the staging folders a save is written in through.
    if (!component.empty() && component.front() == '.') return true;
    if (start == 0) first = component;
    last = component;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (daw.is_junk(rel)) return true;
  // Received stems are put there for the user; they are not part of the project's versions.
  if (first == "Received stems") return true;
  return lower_case_is(last, "thumbs.db") || lower_case_is(last, "desktop.ini") ||
         lower_case_ends_with(last, ".dovrel-tmp");
}

}  // namespace dovrel::store
