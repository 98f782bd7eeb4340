// Records read from the page's command arguments, and the rule that a list is read whole or not
// at all.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "records/arguments.h"
#include "records/json.h"
#include "records/listen.h"
#include "records/record_checks.h"
#include "records/stems.h"
#include "records/workflow.h"

namespace dovrel::records {
namespace {

using testing::expect_read_failures;
using testing::expect_value_failures;

// Only kind is set, so the other fields keep their defaults and a comparison with a step that was
// read also proves that nothing else was filled in.
Step step(std::string kind) {
  Step s;
  s.kind = std::move(kind);
  return s;
}

// The parse result is dereferenced without a check, so json must be well-formed text. Only the
// second stage, from value to record, is tested here. A failed read is recorded with its message,
// then T{} is returned so that the rest of the test still runs, which means T needs a default
// constructor.
template <class T>
T read_value(const std::string& json) {
  auto r = from_json_value<T>(*parse_json(json));
  EXPECT_TRUE(r.ok()) << json << ": " << r.error().text();
  return r.ok() ? *r : T{};
}

TEST(ProblemReportInput, ReadsWithDefaultsAndIgnoresStrangers) {
  // The expected record stands in its own parentheses because the preprocessor would otherwise
  // split the macro's arguments at the commas inside the braces.
  EXPECT_EQ(read_value<Input>("{\"kind\":\"bug\",\"title\":\"Crash\",\"body\":\"\","
                              "\"token\":\"T-1\",\"project\":\"Song\",\"last_error\":\"Oops.\"}"),
            (Input{"bug", "Crash", "", "T-1", "Song", "Oops."}));
  // A missing token becomes an empty string, while a null project and an absent last_error both
  // become nullopt. The unknown page_version is skipped.
  EXPECT_EQ(read_value<Input>("{\"kind\":\"idea\",\"title\":\"More\",\"body\":\"b\","
                              "\"project\":null,\"page_version\":7}"),
            (Input{"idea", "More", "b", "", std::nullopt, std::nullopt}));
  EXPECT_EQ(read_value<Input>("[\"bug\",\"t\",\"b\",\"\",null,null]"),
            (Input{"bug", "t", "b", "", std::nullopt, std::nullopt}));
}

// A default covers an absent key, not a null one, so a null token is refused although leaving
// token out is fine. With both kind and title missing, kind is the one reported. The three-element
// array is reported as length 4, which fits token taking its default and project being the first
// element without one.
TEST(ProblemReportInput, ReadingFailures) {
  expect_value_failures<Input>({
      {"{\"kind\":\"bug\",\"title\":\"t\",\"body\":\"b\",\"token\":null}",
       "invalid type: null, expected a string"},
      {"{\"kind\":\"bug\",\"body\":\"b\"}", "missing field `title`"},
      {"{\"body\":\"b\"}", "missing field `kind`"},
      {"[\"bug\",\"t\",\"b\"]", "invalid length 4, expected struct Input with 6 elements"},
      {"[\"bug\",\"t\",\"b\",\"\",null,null,1]",
       "invalid length 7, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct Input"},
      {"{\"kind\":\"bug\",\"title\":\"t\",\"body\":\"b\",\"project\":3}",
       "invalid type: integer `3`, expected a string"},
  });
}

// Integer 124 is accepted for the floating-point tempo, and one items list may mix objects with
// arrays.
TEST(WorkflowDocArgument, ReadsStepsWithTheirDefaults) {
  const Doc d = read_value<Doc>(
      "{\"steps\":[{\"kind\":\"loop\"},{\"kind\":\"turn\",\"who\":null,\"what\":\"mix\","
      "\"days\":3,\"tempo\":124,\"key\":\"F minor\",\"live\":\"12.4\","
      "\"items\":[{\"id\":\"note\",\"text\":\"Leave a note\"},[\"custom\",\"Tea\"]],"
      "\"names\":[\"DRM\"]}]}");
  // This has to be an ASSERT, as the lines below index steps 0 and 1 and must not run on a shorter
  // list.
  ASSERT_EQ(d.steps.size(), 2u);
  EXPECT_EQ(d.template_, "");
  EXPECT_EQ(d.steps[0], step("loop"));
  const Step& t = d.steps[1];
  EXPECT_EQ(t.who, std::nullopt);
  EXPECT_EQ(t.what, "mix");
  EXPECT_EQ(t.days, 3u);
  EXPECT_EQ(t.tempo, 124.0);
  EXPECT_EQ(t.items, (std::vector<Item>{{"note", "Leave a note"}, {"custom", "Tea"}}));
  EXPECT_EQ(t.names, std::vector<std::string>{"DRM"});
  EXPECT_TRUE(read_value<Doc>("{\"template\":\"remix\",\"steps\":[]}").steps.empty());
  Step turn = step("turn");
  turn.who = "ana";
  turn.days = 5;
  // In array form a step gives all nine elements by position: kind, who, a null, then days as 5.
  // Optional values are filled with null, but the two lists need [], since null is not accepted as
  // a sequence.
  EXPECT_EQ(read_value<Doc>("[\"remix\",[[\"turn\",\"ana\",null,5,[],null,null,null,[]]]]"),
            (Doc{"remix", {turn}}));
}

// For days, 3.5 is a wrong type while -1 and 4294967296 are wrong values; the latter is 2^32, one
// more than a u32 can hold. A step array with two elements fails with length 2, because its third
// element has no default in that form.
TEST(WorkflowDocArgument, ReadingFailures) {
  expect_value_failures<Doc>({
      {"{\"template\":\"remix\"}", "missing field `steps`"},
      {"{\"template\":null,\"steps\":[]}", "invalid type: null, expected a string"},
      {"{\"steps\":[{\"who\":\"ana\"}]}", "missing field `kind`"},
      {"{\"steps\":[{\"kind\":\"check\",\"items\":null}]}",
       "invalid type: null, expected a sequence"},
      {"{\"steps\":[{\"kind\":\"start\",\"names\":\"DRM\"}]}",
       "invalid type: string \"DRM\", expected a sequence"},
      {"{\"steps\":[{\"kind\":\"turn\",\"days\":3.5}]}",
       "invalid type: floating point `3.5`, expected u32"},
      {"{\"steps\":[{\"kind\":\"turn\",\"days\":-1}]}",
       "invalid value: integer `-1`, expected u32"},
      {"{\"steps\":[{\"kind\":\"turn\",\"days\":4294967296}]}",
       "invalid value: integer `4294967296`, expected u32"},
      {"{\"steps\":[{\"kind\":\"check\",\"items\":[{\"id\":\"note\"}]}]}", "missing field `text`"},
      {"{\"steps\":[[\"turn\",\"ana\"]]}",
       "invalid length 2, expected struct Step with 9 elements"},
      {"[\"remix\"]", "invalid length 1, expected struct Doc with 2 elements"},
  });
}

// A pick reads from a bare string or from an object whose single key is the name and whose value
// is null.
TEST(MergeAnswers, PickFromANameOrAOneMemberObject) {
  EXPECT_EQ(read_value<Pick>("\"target\""), Pick::Target);
  EXPECT_EQ(read_value<Pick>("{\"target\":null}"), Pick::Target);
  EXPECT_EQ(read_value<Pick>("{\"both\":null}"), Pick::Both);
  // The command line's answers are words, read as a pick given as a string.
  EXPECT_EQ(*from_json_value<Pick>(JsonValue("incoming")), Pick::Incoming);

  // Names are matched by case, so "Target" is unknown. An empty object and one with two keys get
  // the same message, since exactly one key is required, and a value other than null under that
  // key is refused even when the name is right.
  expect_value_failures<Pick>({
      {"\"Target\"", "unknown variant `Target`, expected one of `target`, `incoming`, `both`"},
      {"{\"target\":null,\"both\":null}", "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"{\"mine\":null}", "unknown variant `mine`, expected one of `target`, `incoming`, `both`"},
      {"{\"target\":true}", "invalid type: boolean `true`, expected unit"},
      {"1", "invalid type: integer `1`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {"[\"target\"]", "invalid type: sequence, expected string or map"},
  });

  // The outer key leads to a map of picks, and both spellings of a pick may appear side by side in
  // it.
  EXPECT_EQ(read_value<Picks>("{\"Song.als\":{\"t:12\":\"both\",\"tempo\":{\"incoming\":null}}}"),
            (Picks{{"Song.als", {{"t:12", Pick::Both}, {"tempo", Pick::Incoming}}}}));
  // One bad answer refuses the whole map.
  expect_value_failures<Picks>({
      {"{\"A.als\":{\"t:1\":\"target\"},\"B.als\":{\"t:2\":\"theirs\"}}",
       "unknown variant `theirs`, expected one of `target`, `incoming`, `both`"},
  });
}

// A list is read whole or not at all: the first element that fails fails the list and the record
// that holds it, whichever reader reads it.
TEST(ListsOfRecords, FirstBadElementFailsTheWholeRecord) {
  // The second element lacks owner and the third has a number there. The expected message is about
  // the missing field, which shows that reading stops at the second element.
  const std::string parts =
      "[{\"name\":\"Bass\",\"owner\":\"ben\",\"daw\":\"Live\"},"
      "{\"name\":\"Keys\",\"daw\":\"Live\"},"
      "{\"name\":\"Vox\",\"owner\":7,\"daw\":\"Live\"}]";
  const std::string contract =
      "{\"song\":\"S\",\"tempo\":120,\"time_signature\":\"4/4\",\"sample_rate\":48000,"
      "\"bit_depth\":24,\"from_bar\":1,\"to_bar\":65,\"parts\":" +
      parts + "}";
  expect_value_failures<Contract>({{contract, "missing field `owner`"}});
  // Read from text, the same failure also carries a position: column 187 is the closing brace of
  // the second part, where owner can no longer turn up. In the other case column 139 is the
  // bracket right after the comma.
  expect_read_failures<Contract>({
      {contract, "missing field `owner` at line 1 column 187"},
      {"{\"song\":\"S\",\"tempo\":120,\"time_signature\":\"4/4\",\"sample_rate\":48000,"
       "\"bit_depth\":24,\"from_bar\":1,\"to_bar\":65,\"parts\":[[\"Bass\",\"ben\",\"Live\"],]}",
       "trailing comma at line 1 column 139"},
  });
  // 255 is the largest value that fits, so 256 is the one reported, at its last digit, and -1 is
  // never reached.
  expect_read_failures<Peaks>({
      {"{\"seconds\":1.0,\"peaks\":[0,255,256,-1]}",
       "invalid value: integer `256`, expected u8 at line 1 column 33"},
      {"{\"seconds\":1.0,\"peaks\":{}}",
       "invalid type: map, expected a sequence at line 1 column 23"},
  });
  expect_read_failures<listen::Record>({
      {"{\"machine\":\"m\",\"user\":\"u\",\"notes\":[{\"id\":\"a\",\"save\":\"s\",\"at\":1,"
       "\"text\":\"t\",\"time\":\"x\"},{\"id\":\"b\",\"save\":\"s\",\"text\":\"t\",\"time\":\"x\"}]"
       "}",
       "missing field `at` at line 1 column 129"},
  });
}

}  // namespace
}  // namespace dovrel::records
