// The naming rules each computer stores for a project, and which of them count: the newest.
#include "backend/backend.h"
#include "backend/record_access.h"
#include "base/text.h"
#include "base/utf8.h"
#include "ids/ids.h"
#include "naming/naming.h"
#include "store/store.h"

namespace dovrel::naming {

// The length is counted in bytes after trimming, so an accented letter takes more than one. "
// Drums - " gives "Drums"; "---" gives none.
std::optional<std::string> clean_prefix(std::string_view text) {
  std::string_view t = trim_white_space(text);
  while (!t.empty() && (t.back() == ' ' || t.back() == '-' || t.back() == '_')) t.remove_suffix(1);
  if (t.empty() || t.size() > 12) return std::nullopt;
  // Tests decoded characters, because in UTF-8 the second byte of a letter such as É (C3 89) falls
  // within 0x80 to 0x9F.
  bool control = !for_each_scalar(
      t, [](UChar32 c, std::string_view) { return !(c < 0x20 || (c >= 0x7F && c <= 0x9F)); });
  if (control) return std::nullopt;
  return std::string(t);
}

Result<records::Rules> store_naming_rules(const records::Settings& settings,
                                          std::string_view project,
                                          const std::vector<std::string>& prefixes) {
  records::Rules rules;
  std::vector<std::string> seen;
  for (const auto& given : prefixes) {
    auto cleaned = clean_prefix(given);
    // Unusable prefixes are skipped without a failure, so a list holding nothing else stores rules
    // with no prefixes.
    if (!cleaned) continue;
    std::string lower = lower_case(*cleaned);
    // Duplicates are found ignoring case and the first spelling stays: "Drums", "drums -" stores
    // only "Drums".
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
    seen.push_back(std::move(lower));
    rules.prefixes.push_back(std::move(*cleaned));
  }
  rules.user = settings.user;
  rules.machine = settings.machine;
  rules.install = settings.install;
  rules.updated = store::utc_now_text();
  auto backend = backend::open_backend(settings, project);
  std::string name = !settings.install.empty() ? settings.install : ids::slug(settings.machine);
  if (auto put = backend::put_record(*backend, "rules", name, rules); !put) return put.failure();
  return rules;
}

records::RulesView load_rules_view(const records::Settings& settings, std::string_view project) {
  auto backend = backend::open_backend(settings, project);
  auto stored = backend::list_records<records::Rules>(*backend, "rules");
  records::RulesView view;
  if (stored.empty()) return view;
  std::size_t agreed = 0;
  for (std::size_t i = 1; i < stored.size(); ++i) {
    // On equal times the later record wins: times 1, 3, 3 pick index 2.
    if (stored[i].updated >= stored[agreed].updated) agreed = i;
  }
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // An exact comparison: the same prefixes in another order or case count as different.
    if (i != agreed && !stored[i].prefixes.empty() && stored[i].prefixes != stored[agreed].prefixes)
      view.differ.push_back(stored[i].user);
  }
  // Moved out only now, since the loop above still compares against it.
  view.rules = std::move(stored[agreed]);
  return view;
}

}  // namespace dovrel::naming
