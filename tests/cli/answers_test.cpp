/*
 * Turns the words of answers on a command line into picks for each set and key, and checks both
 * the tables and the refusals. Share and merge words look like set:key=pick, picks like
 * set|key=pick, and set answers like key=pick. A parser hands back its values or one sentence
 * saying what was wrong. An answer without a set waits under "*" for shares or "" for merges until
 * share_answer_table or spread_bare_answers gives it to the sets that have questions.
 */
#include "cli/answers.h"

#include <gtest/gtest.h>

namespace dovrel::cli {
namespace {

using records::Pick;
using Words = std::vector<std::string>;

// The split is made after ".als:", not at a bare colon, because keys such as track:7 hold colons
// themselves. With two such suffixes the last wins, so a folder named "a.als:b" stays part of the
// set's path.
TEST(SplitSetKey, SplitsAtTheLastSetSuffix) {
  auto split = split_set_key("a.als:b/c.als:tempo");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, "a.als:b/c.als");
  EXPECT_EQ(split->second, "tempo");
  EXPECT_FALSE(split_set_key("tempo"));
  EXPECT_FALSE(split_set_key("song.als"));
  // A set with nothing after its colon still splits, so callers can get an empty key.
  auto empty_key = split_set_key("song.als:");
  ASSERT_TRUE(empty_key);
  EXPECT_EQ(empty_key->first, "song.als");
  EXPECT_EQ(empty_key->second, "");
}

TEST(ShareAnswers, BareAnswersGoToEverySetWithAQuestion) {
  // A word without an equals sign is skipped rather than refused, which leaves two answers from
  // three words.
  auto answers = parse_share_answers({"tempo=incoming", "no-equals", "Song.als:track:7=both"});
  ASSERT_TRUE(answers) << answers.error();
  ASSERT_EQ(answers->size(), 2u);
  EXPECT_EQ((*answers)[0].set, "*");
  EXPECT_EQ((*answers)[1].set, "Song.als");
  EXPECT_EQ((*answers)[1].key, "track:7");

  // A.als is listed twice but gets one entry, and the bare tempo joins Song.als's own track:7.
  auto table = share_answer_table(*answers, {"A.als", "Song.als", "A.als"});
  AnswerTable expected = {{"A.als", {{"tempo", Pick::Incoming}}},
                          {"Song.als", {{"tempo", Pick::Incoming}, {"track:7", Pick::Both}}}};
  EXPECT_EQ(table, expected);
  // With no open questions a bare answer sets nothing.
  EXPECT_TRUE(share_answer_table({{"*", "tempo", Pick::Target}}, {}).empty());
}

TEST(MergeAnswerWords, BareAnswersReplaceSetAnswersOnceThePlanIsKnown) {
  auto table = parse_merge_answers(
      {"--preview", "A.als:tempo=target", "tempo=incoming", "x=target", "x=both", "plain"});
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ((*table)[""].at("x"), Pick::Both);  // later words replace earlier ones
  // Spreading overwrites A.als's own tempo=target with the bare incoming, and the entry under ""
  // is gone afterwards.
  spread_bare_answers(*table, {"A.als", "B.als"});
  AnswerTable expected = {{"A.als", {{"tempo", Pick::Incoming}, {"x", Pick::Both}}},
                          {"B.als", {{"tempo", Pick::Incoming}, {"x", Pick::Both}}}};
  EXPECT_EQ(*table, expected);
}

TEST(SetAnswers, EveryWordMustBeAnAnswer) {
  // The last equals sign divides key from pick, so "a=b=both" answers the key "a=b".
  auto answers = parse_set_answers({"track:1=target", "a=b=both"});
  ASSERT_TRUE(answers) << answers.error();
  EXPECT_EQ(answers->at("a=b"), Pick::Both);
  EXPECT_EQ(answers->at("track:1"), Pick::Target);
}

TEST(Picks, WordsMapToTheirSides) {
  // The last bar before the pick ends the set's name: "B.als|x|y=both" is key y of set "B.als|x".
  // The words leave and take are stored as Target and Incoming.
  auto table = parse_picks({"A.als|tempo=leave", "A.als|key=target", "B.als|x|y=both",
                            "B.als|z=take", "B.als|w=incoming"});
  ASSERT_TRUE(table) << table.error();
  AnswerTable expected = {
      {"A.als", {{"key", Pick::Target}, {"tempo", Pick::Target}}},
      {"B.als|x", {{"y", Pick::Both}}},
      {"B.als", {{"w", Pick::Incoming}, {"z", Pick::Incoming}}},
  };
  // Merge answers read the same words.
  auto merge = parse_merge_answers({"A.als:k=take", "A.als:j=leave"});
  ASSERT_TRUE(merge) << merge.error();
  EXPECT_EQ(*merge, (AnswerTable{{"A.als", {{"j", Pick::Target}, {"k", Pick::Incoming}}}}));
  EXPECT_EQ(*table, expected);
}

TEST(AnswerParsers, RefuseWithTheirSentences) {
  struct Case {
    const char* what;
    Result<bool> result;
    const char* sentence;
  };
  // The parsers return different types, so this keeps just success or the failure's sentence,
  // letting one table hold them all.
  auto ok = [](const auto& r) -> Result<bool> {
    if (!r) return r.failure();
    return true;
  };
  // One bad word refuses the whole list, even after a good one such as a=target. Picks are matched
  // with their case, and "k=both|x" fails on its shape because its bar comes after the equals
  // sign.
  Case cases[] = {
      {"share pick", ok(parse_share_answers({"a=target", "tempo=Target"})),
       "'Target' isn't a pick: use take, leave or both (incoming and target work too)."},
      {"merge pick", ok(parse_merge_answers({"A.als:k=keep"})),
       "'keep' isn't a pick: use take, leave or both (incoming and target work too)."},
      {"merge empty pick", ok(parse_merge_answers({"k="})),
       "'' isn't a pick: use take, leave or both (incoming and target work too)."},
      {"set word", ok(parse_set_answers({"k=target", "plain"})), "answers look like key=target"},
      {"set pick", ok(parse_set_answers({"k=left"})),
       "'left' isn't a pick: use take, leave or both (incoming and target work too)."},
      {"picks no equals", ok(parse_picks({"A.als|k"})), "picks look like set|key=leave"},
      {"picks no bar", ok(parse_picks({"k=both|x"})), "picks look like set|key=leave"},
      {"picks unknown word", ok(parse_picks({"A.als|k=leave", "Song.als|18=keep"})),
       "'keep' isn't a pick: use take, leave or both (incoming and target work too)."},
      {"picks wrong case", ok(parse_picks({"B.als|z=Both"})),
       "'Both' isn't a pick: use take, leave or both (incoming and target work too)."},
      {"picks empty word", ok(parse_picks({"B.als|w="})),
       "'' isn't a pick: use take, leave or both (incoming and target work too)."},
      {"seconds", ok(read_seconds("1.5s")), "seconds must be a number"},
      {"seconds empty", ok(read_seconds("")), "seconds must be a number"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error(), c.sentence) << c.what;
  }
}

TEST(Numbers, WaitDaysAndSeconds) {
  struct Days {
    std::optional<std::string> word;
    std::uint32_t days;
  };
  // A missing or unusable word means 3 days. 4294967295 is the largest value 32 bits hold; one
  // more falls back to 3 instead of wrapping to 0.
  for (const auto& [word, days] : std::vector<Days>{{std::nullopt, 3},
                                                    {"7", 7},
                                                    {"+7", 7},
                                                    {"-1", 3},
                                                    {"7d", 3},
                                                    {"", 3},
                                                    {"+", 3},
                                                    {"4294967295", 4294967295u},
                                                    {"4294967296", 3}}) {
    EXPECT_EQ(read_wait_days(word), days) << word.value_or("(none)");
  }
  // Signs, exponents and a missing leading zero are all read, and negative seconds aren't refused
  // here.
  EXPECT_DOUBLE_EQ(*read_seconds("-2.5e1"), -25.0);
  EXPECT_DOUBLE_EQ(*read_seconds("+3"), 3.0);
  EXPECT_DOUBLE_EQ(*read_seconds(".5"), 0.5);
}

}  // namespace
}  // namespace dovrel::cli
