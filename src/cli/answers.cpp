#include "cli/answers.h"

#include <charconv>
#include <cstdint>

namespace dovrel::cli {

using records::Pick;

// "Song.als:bass=1" gives "Song.als" and "bass=1": the set ends four characters into the marker
// and the key starts after all five, so the colon is in neither.
std::optional<std::pair<std::string, std::string>> split_set_key(std::string_view text) {
  constexpr std::string_view marker = ".als:";
  auto at = text.rfind(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(text.substr(0, at + 4)),
                   std::string(text.substr(at + marker.size()))};
}

Result<Pick> read_pick_word(std::string_view text) {
  // "take" and "leave" say it from the incoming side's view, the other three from the merge's.
  if (text == "take" || text == "incoming") return Pick::Incoming;
  if (text == "leave" || text == "target") return Pick::Target;
  if (text == "both") return Pick::Both;
  return fail("'" + std::string(text) +
              "' isn't a pick: use take, leave or both (incoming and target work too).");
}

namespace {

// The word split at its last "=": the text before and the pick after.
struct Answer {
  std::string before;
  Pick pick;
};

// eq must be the position of an "=" inside word; both callers' searches for it have already
// succeeded.
Result<Answer> split_answer(std::string_view word, std::size_t eq) {
  auto pick = read_pick_word(word.substr(eq + 1));
  if (!pick) return pick.failure();
  return Answer{std::string(word.substr(0, eq)), *pick};
}

}  // namespace

Result<std::vector<ShareAnswer>> parse_share_answers(const std::vector<std::string>& words) {
  std::vector<ShareAnswer> out;
  for (const auto& word : words) {
    auto eq = word.rfind('=');
    // A word without "=" is skipped here, not refused; parse_set_answers and parse_picks refuse
    // it.
    if (eq == std::string::npos) continue;
    auto answer = split_answer(word, eq);
    if (!answer) return answer.failure();
    if (auto split = split_set_key(answer->before)) {
      out.push_back({std::move(split->first), std::move(split->second), answer->pick});
    } else {
      // A split set name ends in ".als", so "*" can't collide with one.
      out.push_back({"*", std::move(answer->before), answer->pick});
    }
  }
  return out;
}

Result<AnswerTable> parse_merge_answers(const std::vector<std::string>& words) {
  AnswerTable table;
  for (const auto& word : words) {
    // Flags share the word list with the answers, so they are passed over even when they contain
    // "=".
    if (word.starts_with("--")) continue;
    auto eq = word.rfind('=');
    if (eq == std::string::npos) continue;
    auto answer = split_answer(word, eq);
    if (!answer) return answer.failure();
    if (auto split = split_set_key(answer->before)) {
      table[split->first][split->second] = answer->pick;
    } else {
      table[""][answer->before] = answer->pick;
    }
  }
  return table;
}

Result<SetAnswers> parse_set_answers(const std::vector<std::string>& words) {
  SetAnswers answers;
  for (const auto& word : words) {
    auto eq = word.rfind('=');
    if (eq == std::string::npos) return fail("answers look like key=target");
    auto answer = split_answer(word, eq);
    if (!answer) return answer.failure();
    // A repeated key keeps its last pick.
    answers[answer->before] = answer->pick;
  }
  return answers;
}

Result<AnswerTable> parse_picks(const std::vector<std::string>& words) {
  AnswerTable table;
  for (const auto& word : words) {
    std::string_view w = word;
    auto eq = w.find('=');
    if (eq == std::string_view::npos) return fail("picks look like set|key=leave");
    auto before = w.substr(0, eq);
    // The last bar before the "=" divides the two, so a set path may itself contain "|".
    auto bar = before.rfind('|');
    if (bar == std::string_view::npos) return fail("picks look like set|key=leave");
    auto pick = read_pick_word(w.substr(eq + 1));
    if (!pick) return pick.failure();
    table[std::string(before.substr(0, bar))][std::string(before.substr(bar + 1))] = *pick;
  }
  return table;
}

AnswerTable share_answer_table(const std::vector<ShareAnswer>& answers,
                               const std::vector<std::string>& question_sets) {
  AnswerTable table;
  for (const auto& answer : answers) {
    if (answer.set == "*") {
      // With no question sets a "*" answer adds nothing to the table.
      for (const auto& set : question_sets) table[set][answer.key] = answer.pick;
    } else {
      table[answer.set][answer.key] = answer.pick;
    }
  }
  return table;
}

void spread_bare_answers(AnswerTable& table, const std::vector<std::string>& plan_sets) {
  auto bare = table.find("");
  if (bare == table.end()) return;
  // The answers are moved out before the erase, which destroys the entry they lived in.
  auto answers = std::move(bare->second);
  table.erase(bare);
  for (const auto& set : plan_sets) {
    for (const auto& [key, pick] : answers) table[set][key] = pick;
  }
}

std::optional<std::uint32_t> wait_days_of(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t days = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), days);
  // The whole word must be used up: "3 days" stops early, "-1" doesn't parse as unsigned and
  // 4294967296 is out of range, so all three give none.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return days;
}

std::uint32_t read_wait_days(const std::optional<std::string>& word) {
  constexpr std::uint32_t fallback = 3;
  if (!word) return fallback;
  return wait_days_of(*word).value_or(fallback);
}

Result<double> read_seconds(std::string_view word) {
  std::string_view text = word;
  // from_chars takes no leading "+"; a sign is allowed on the number.
  bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  double seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Once a "+" has been removed, a "-" behind it would still parse, so "+-5" is refused
  // separately, while "-5" alone reads as a number.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      (plus && text.starts_with('-'))) {
    return fail("seconds must be a number");
  }
  return seconds;
}

}  // namespace dovrel::cli
