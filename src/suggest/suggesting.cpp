// Saving a version as a suggestion, declining one with a note, and taking one in. Declining and
// taking in act on the entry of the suggestions view whose head they name, so what they refuse is
// what the page was shown.
#include <algorithm>

#include "base/text.h"
#include "lines/lines.h"
#include "store/store.h"
#include "suggest/suggest.h"

namespace dovrel::suggest {
namespace {

// The view's entry whose head is `head`, with the roles the view was built on.
struct Found {
  records::SuggestionEntry entry;
  records::Roles roles;
};

std::optional<Found> find_entry(const records::Settings& settings, std::string_view project,
                                std::string_view head) {
  records::View view = suggest_view(settings, project);
  for (auto& entry : view.suggestions) {
    if (entry.head == head) return Found{std::move(entry), std::move(view.roles)};
  }
  return std::nullopt;
}

// Records this installation's answer to the head, replacing any it gave before.
Status record_answer(const records::Settings& settings, std::string_view project,
                     std::string_view head, bool taken, std::string note) {
  auto backend = backend::open_backend(settings, project);
  records::Mine mine = lines::load_mine(*backend, settings);
  mine.answers.insert_or_assign(
      std::string(head),
      records::Answer{settings.user, taken, std::move(note), store::utc_now_text()});
  return lines::write_mine(*backend, settings, std::move(mine));
}

// Picks only ever leave out or take what the suggestion changes: a pick for anything else would
// be dropped by the merge without a word, so it is refused.
Status check_picks(const records::SuggestionEntry& entry, const records::Picks& picks) {
  for (const auto& [set, keys] : picks) {
    for (const auto& [key, pick] : keys) {
      const bool known = std::any_of(entry.parts.begin(), entry.parts.end(),
                                     [&](const auto& p) { return p.set == set && p.key == key; });
      if (!known) {
        return fail("That suggestion doesn't change \u201c" + key + "\u201d in " + set +
                    ", so there's nothing to pick there. Have another look.");
      }
    }
  }
  return {};
}

// The names of the parts the picks leave out, whether or not the shared version changed them too.
std::vector<std::string> left_out_names(const records::SuggestionEntry& entry,
                                        const records::Picks& picks) {
  std::vector<std::string> names;
  for (const auto& part : entry.parts) {
    auto set = picks.find(part.set);
    if (set == picks.end()) continue;
    auto pick = set->second.find(part.key);
    if (pick != set->second.end() && pick->second == records::Pick::Target)
      names.push_back(part.name);
  }
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

std::string days_text(std::uint32_t days) {
  return std::to_string(days) + (days == 1 ? " day" : " days");
}

Result<records::Save> save_as_suggestion(records::Settings& settings, std::string_view project,
                                         std::string_view message) {
  auto saved = store::save_version(settings, project, message, std::nullopt, false);
  if (!saved) return saved.failure();
  if (saved->branch == lines::kMain) return fail("Suggestions come from your own line.");
  auto backend = backend::open_backend(settings, project);
  records::Mine mine = lines::load_mine(*backend, settings);
  mine.suggested.push_back(saved->id);
  if (Status written = lines::write_mine(*backend, settings, std::move(mine)); !written)
    return written.failure();
  return saved;
}

Status decline_suggestion(const records::Settings& settings, std::string_view project,
                          std::string_view head, std::string_view note) {
  auto found = find_entry(settings, project, head);
  if (!found) return fail("That suggestion changed or was taken in already.");
  if (found->entry.mine) return fail("That's your own suggestion.");
  return record_answer(settings, project, head, false, std::string(trim_white_space(note)));
}

Result<records::Save> take_in_suggestion(records::Settings& settings, std::string_view project,
                                         std::string_view head, const records::Picks& picks) {
  // The parts are worked out against one newest version of the shared version.
  if (auto joined = lines::join_shared_heads(settings, project, picks); !joined)
    return joined.failure();
  auto found = find_entry(settings, project, head);
  if (!found) return fail("That suggestion changed or was taken in already. Have another look.");
  const records::SuggestionEntry* entry = &found->entry;
  if (!entry->can_take) return fail(entry->why.value_or("You can't take this one in."));
  if (!entry->problem) {
    if (Status known = check_picks(*entry, picks); !known) return known.failure();
  }
  const std::vector<std::string> left_out = left_out_names(*entry, picks);
  // A take-in that takes nothing would only write a save that changes nothing and close the
  // suggestion as taken.
  if (!entry->parts.empty() && left_out.size() == entry->parts.size()) {
    return fail("Nothing was taken in: every part of " + entry->user +
                "'s suggestion was left out. To turn it down, say not this time.");
  }
  lines::MergeMessage words;
  words.message =
      entry->mine ? "Took in my suggestion: \u201c" + entry->message + "\u201d"
                  : "Took in " + entry->user + "'s suggestion: \u201c" + entry->message + "\u201d";
  if (!left_out.empty()) {
    words.note = "Left out: " + joined(left_out) + ".";
  } else if (entry->mine) {
    words.note = "Nobody answered in " + days_text(found->roles.wait_days) + ".";
  }
  auto merged = lines::merge_into(settings, project, head, lines::kMain, picks, words);
  if (!merged) return merged.failure();
  // The merge is in the shared version even when the answer can't be written.
  if (Status answered = record_answer(settings, project, head, true, words.note); !answered)
    return answered.failure();
  return merged;
}

}  // namespace dovrel::suggest
