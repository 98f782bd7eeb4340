// The text forms of merge answers and suggestion picks that the command line reads from its words.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "records/arguments.h"

namespace dovrel::cli {

// Set path -> question key -> pick; both levels ordered by key.
using AnswerTable = records::Picks;

// One answer word of share: "*" as the set stands for every set with an open question.
struct ShareAnswer {
  std::string set;
  std::string key;
  records::Pick pick = records::Pick::Target;
};

// Question key -> pick, for a merge of three set files.
using SetAnswers = std::map<std::string, records::Pick>;

// (set, key) split at the last ".als:"; the set keeps its ".als".
std::optional<std::pair<std::string, std::string>> split_set_key(std::string_view text);

// One reader of pick words for every answer syntax: "take" (or "incoming"), "leave" (or
// "target") and "both"; any other word is refused with a sentence that lists them.
Result<records::Pick> read_pick_word(std::string_view text);

Result<std::vector<ShareAnswer>> parse_share_answers(const std::vector<std::string>& words);
// Answers without a set prefix are kept under the empty set name.
Result<AnswerTable> parse_merge_answers(const std::vector<std::string>& words);
Result<SetAnswers> parse_set_answers(const std::vector<std::string>& words);
Result<AnswerTable> parse_picks(const std::vector<std::string>& words);

// The share answers as a table: "*" answers go to every set in `question_sets` (repeats are
// harmless), the others to their own set; later answers replace earlier ones.
AnswerTable share_answer_table(const std::vector<ShareAnswer>& answers,
                               const std::vector<std::string>& question_sets);

// Copies the answers kept under the empty set into every set of `plan_sets`, replacing answers
// of the same key, and removes the empty set.
void spread_bare_answers(AnswerTable& table, const std::vector<std::string>& plan_sets);

// The wait days of roles: an unsigned 32-bit number with an optional leading "+"; 3 otherwise.
std::uint32_t read_wait_days(const std::optional<std::string>& word);
// The same number; none for a word that doesn't read as one.
std::optional<std::uint32_t> wait_days_of(std::string_view text);

// The seconds of a note: a decimal floating-point number, else "seconds must be a number".
Result<double> read_seconds(std::string_view word);

}  // namespace dovrel::cli
