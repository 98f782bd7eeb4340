// A project's naming rules for tracks and the check of track names against them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "daw/daw.h"
#include "records/check.h"
#include "records/naming.h"
#include "records/settings.h"

namespace dovrel::naming {

// Every naming finding holds one of these words, and no other finding does: the page tells the
// naming findings among a project's general checks by them.
inline constexpr std::string_view kOwnNameWords = "'s own name";
inline constexpr std::string_view kSameNameWords = "same name";
inline constexpr std::string_view kAutomaticNameWords = "automatic name";
inline constexpr std::string_view kNotFollowingWords = "don't follow";
inline constexpr std::string_view kSeveralSetsWords = "sets in this project";
inline constexpr std::string_view kOtherRulesWords = "naming rules";
inline constexpr std::array<std::string_view, 6> kNamingFindingWords = {
    kOwnNameWords,      kSameNameWords,    kAutomaticNameWords,
    kNotFollowingWords, kSeveralSetsWords, kOtherRulesWords};

// Stores this computer's rules (cleaned prefixes, who and when) as its record of kind "rules".
Result<records::Rules> store_naming_rules(const records::Settings& settings,
                                          std::string_view project,
                                          const std::vector<std::string>& prefixes);
// The newest stored rules and the users whose own non-empty rules differ from them. An
// exchange place that can't be read counts as one without rules.
records::RulesView load_rules_view(const records::Settings& settings, std::string_view project);
// What makes the tracks of the sets hard to tell apart; findings are "fix" when rules with a
// prefix are agreed, "info" otherwise.
std::vector<records::Check> naming_check(const daw::SetSummaries& sets,
                                         const std::optional<records::Rules>& rules);

// Trimmed, trailing " ", "-" and "_" removed; none when empty, over 12 bytes or with a control
// character.
std::optional<std::string> clean_prefix(std::string_view text);
// The name is a prefix, or starts with one followed by a space, hyphen or underscore (case
// ignored).
bool follows_prefixes(std::string_view name, const std::vector<std::string>& prefixes);
// A Live take name such as "1-Audio 0003 [2024-05-01 101502]".
bool is_automatic_clip_name(std::string_view name);
// 'A', 'B', 'C', 'D', … : the first four names quoted.
std::string format_name_list(const std::vector<std::string>& names);

}  // namespace dovrel::naming
