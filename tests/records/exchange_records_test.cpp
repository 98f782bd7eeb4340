// Records other subsystems keep in a project's exchange place: listen records and peaks, workflow
// agreements, naming rules, and suggestion answers and roles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "records/json.h"
#include "records/listen.h"
#include "records/naming.h"
#include "records/record_checks.h"
#include "records/suggest.h"
#include "records/workflow.h"

namespace dovrel::records {
namespace {

using testing::expect_read_failures;

// Fields left at their defaults matter here because a step writes only what it uses, so
// step("loop") comes out as nothing but its kind.
Step step(std::string kind) {
  Step s;
  s.kind = std::move(kind);
  return s;
}

// The three expected texts are, in order, the indented form with keys in field order and no final
// newline, the compact form in the same order, and the indented form with keys sorted at each
// level and a final newline. Adding or moving a field changes all three.
TEST(ListenRecord, ThreeLayouts) {
  listen::Record r;
  r.machine = "studio";
  r.user = "ana";
  // These lists are filled by position, in the same order as the keys in the first two layouts:
  // save, name, kind, hash, size, time. Swapping two neighbouring string fields in the struct
  // would still compile and show up only as a mismatch in the text.
  r.audio = {{"s1", "Mix.wav", "main", std::string(64, 'a'), 4096, "2025-03-14T09:26:53.589Z"}};
  // The two nullopt values are stem and reply_to. A note writes them as null instead of dropping
  // the keys, unlike a workflow step, which leaves unset fields out.
  r.notes = {{"20250314T092653589Z-3fa9c2d1", "s1", 12.5, std::nullopt, "Louder", std::nullopt,
              "2025-03-14T09:26:53.589Z"}};
  // The first value repeats the id of the note above, which is how a done entry says what it
  // refers to. The nullopt is its save, again written as null.
  r.done = {{"20250314T092653589Z-3fa9c2d1", true, std::nullopt, "2025-03-14T09:30:00.000Z"}};
  testing::expect_layouts(
      r,
      "{\n"
      "  \"machine\": \"studio\",\n"
      "  \"user\": \"ana\",\n"
      "  \"install\": \"\",\n"
      "  \"audio\": [\n"
      "    {\n"
      "      \"save\": \"s1\",\n"
      "      \"name\": \"Mix.wav\",\n"
      "      \"kind\": \"main\",\n"
      "      \"hash\": \"" +
          std::string(64, 'a') +
          "\",\n"
          "      \"size\": 4096,\n"
          "      \"time\": \"2025-03-14T09:26:53.589Z\"\n"
          "    }\n"
          "  ],\n"
          "  \"notes\": [\n"
          "    {\n"
          "      \"id\": \"20250314T092653589Z-3fa9c2d1\",\n"
          "      \"save\": \"s1\",\n"
          "      \"at\": 12.5,\n"
          "      \"stem\": null,\n"
          "      \"text\": \"Louder\",\n"
          "      \"reply_to\": null,\n"
          "      \"time\": \"2025-03-14T09:26:53.589Z\"\n"
          "    }\n"
          "  ],\n"
          "  \"done\": [\n"
          "    {\n"
          "      \"note\": \"20250314T092653589Z-3fa9c2d1\",\n"
          "      \"done\": true,\n"
          "      \"save\": null,\n"
          "      \"time\": \"2025-03-14T09:30:00.000Z\"\n"
          "    }\n"
          "  ]\n"
          "}",
      "{\"machine\":\"studio\",\"user\":\"ana\",\"install\":\"\",\"audio\":[{\"save\":\"s1\","
      "\"name\":\"Mix.wav\",\"kind\":\"main\",\"hash\":\"" +
          std::string(64, 'a') +
          "\",\"size\":4096,\"time\":\"2025-03-14T09:26:53.589Z\"}],\"notes\":[{"
          "\"id\":\"20250314T092653589Z-3fa9c2d1\",\"save\":\"s1\",\"at\":12.5,\"stem\":null,"
          "\"text\":\"Louder\",\"reply_to\":null,\"time\":\"2025-03-14T09:26:53.589Z\"}],"
          "\"done\":[{\"note\":\"20250314T092653589Z-3fa9c2d1\",\"done\":true,\"save\":null,"
          "\"time\":\"2025-03-14T09:30:00.000Z\"}]}",
      "{\n"
      "  \"audio\": [\n"
      "    {\n"
      "      \"hash\": \"" +
          std::string(64, 'a') +
          "\",\n"
          "      \"kind\": \"main\",\n"
          "      \"name\": \"Mix.wav\",\n"
          "      \"save\": \"s1\",\n"
          "      \"size\": 4096,\n"
          "      \"time\": \"2025-03-14T09:26:53.589Z\"\n"
          "    }\n"
          "  ],\n"
          "  \"done\": [\n"
          "    {\n"
          "      \"done\": true,\n"
          "      \"note\": \"20250314T092653589Z-3fa9c2d1\",\n"
          "      \"save\": null,\n"
          "      \"time\": \"2025-03-14T09:30:00.000Z\"\n"
          "    }\n"
          "  ],\n"
          "  \"install\": \"\",\n"
          "  \"machine\": \"studio\",\n"
          "  \"notes\": [\n"
          "    {\n"
          "      \"at\": 12.5,\n"
          "      \"id\": \"20250314T092653589Z-3fa9c2d1\",\n"
          "      \"reply_to\": null,\n"
          "      \"save\": \"s1\",\n"
          "      \"stem\": null,\n"
          "      \"text\": \"Louder\",\n"
          "      \"time\": \"2025-03-14T09:26:53.589Z\"\n"
          "    }\n"
          "  ],\n"
          "  \"user\": \"ana\"\n"
          "}\n");
  // Reading the indented text back must give an equal record, so the nulls return as nullopt and
  // the empty install as an empty string.
  EXPECT_EQ(*from_json_text<listen::Record>(*to_pretty_json(r)), r);
}

TEST(ListenRecord, ReadingRules) {
  // The keys come in the opposite order to the fields, which makes no difference when reading an
  // object. Only user and machine are given; install and the three lists come out empty.
  auto bare = from_json_text<listen::Record>("{\"user\":\"ana\",\"machine\":\"studio\"}");
  ASSERT_TRUE(bare.ok()) << bare.error().text();
  EXPECT_EQ(*bare, (listen::Record{"studio", "ana", "", {}, {}, {}}));
  // Here stem is left out altogether and still reads as nullopt, so a reader takes an absent key
  // and the null that the writer produces as the same thing.
  auto reply = from_json_text<Note>(
      "{\"id\":\"n2\",\"save\":\"s1\",\"at\":-0.0,\"text\":\"Yes\",\"reply_to\":\"n1\","
      "\"time\":\"t\"}");
  ASSERT_TRUE(reply.ok()) << reply.error().text();
  EXPECT_EQ(reply->stem, std::nullopt);
  EXPECT_EQ(reply->reply_to, "n1");
  // The sign needs its own check because -0.0 == 0.0 is true, so comparing the value would pass
  // even if the minus sign had been lost.
  EXPECT_TRUE(std::signbit(reply->at));

  // A missing field is reported where its object closes: column 20 is the brace ending the record,
  // and column 98 is the brace ending the audio entry, not the record around it. A wrong type is
  // reported at the value itself, here the digit 1 in column 54, as numbers do not stand in for
  // booleans.
  expect_read_failures<listen::Record>({
      {"{\"machine\":\"studio\"}", "missing field `user` at line 1 column 20"},
      {"{\"machine\":\"m\",\"user\":\"u\",\"audio\":[{\"save\":\"s\",\"name\":\"a.wav\","
       "\"kind\":\"main\",\"hash\":\"h\",\"time\":\"t\"}]}",
       "missing field `size` at line 1 column 98"},
      {"{\"machine\":\"m\",\"user\":\"u\",\"done\":[{\"note\":\"n\",\"done\":1,\"time\":\"t\"}]}",
       "invalid type: integer `1`, expected a boolean at line 1 column 54"},
  });
}

TEST(PeaksRecord, CompactLayoutAndReading) {
  const Peaks p{10.0, {0, 128, 255}};
  // A whole number of seconds is written with its decimal part, as 10.0, and the samples as plain
  // numbers, with 0 and 255 as the ends of their range.
  EXPECT_EQ(*to_compact_json(p), "{\"seconds\":10.0,\"peaks\":[0,128,255]}");
  // Reading is looser than writing: the keys may be swapped, seconds may be the integer 10, and
  // the unknown key v is skipped.
  EXPECT_EQ(*from_json_text<Peaks>("{\"peaks\":[0,128,255],\"seconds\":10,\"v\":2}"), p);
  // Both fields are required, but peaks may be empty: in the second case the list is accepted and
  // only seconds is missed.
  expect_read_failures<Peaks>({
      {"{\"seconds\":1.0}", "missing field `peaks` at line 1 column 15"},
      {"{\"peaks\":[]}", "missing field `seconds` at line 1 column 12"},
  });
}

// An optional field is dropped when unset and a list when empty, so the text depends on what a
// step holds and not on how it was spelled when it came in.
TEST(WorkflowRecord, StepsLeaveOutWhatTheyDoNotUse) {
  Step start = step("start");
  start.tempo = 124;
  // Set but empty is different from unset: this writes "what":"" in the step, while the loop step,
  // which never sets it, has no such key.
  start.what = "";
  start.names = {"DRM"};
  Step check = step("check");
  check.items = {{"note", "Leave a note"}};
  const Doc doc{"", {start, step("loop"), check}};
  const std::string compact =
      "{\"template\":\"\",\"steps\":[{\"kind\":\"start\",\"what\":\"\",\"tempo\":124.0,"
      "\"names\":[\"DRM\"]},{\"kind\":\"loop\"},{\"kind\":\"check\","
      "\"items\":[{\"id\":\"note\",\"text\":\"Leave a note\"}]}]}";
  EXPECT_EQ(*to_compact_json(doc), compact);
  // What comes in as the integer 124 writes, and so hashes, as 124.0.
  auto back = from_json_text<Doc>(
      "{\"steps\":[{\"kind\":\"start\",\"what\":\"\",\"tempo\":124,\"names\":[\"DRM\"],"
      "\"items\":[]},{\"kind\":\"loop\",\"who\":null},{\"kind\":\"check\","
      "\"items\":[[\"note\",\"Leave a note\"]]}]}");
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*to_compact_json(*back), compact);
  // JSON has no way to write NaN, so the value becomes null. The key stays because the optional is
  // set; leaving out is decided by whether there is a value, not by what it is.
  Step odd = step("start");
  odd.tempo = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(*to_compact_json(odd), "{\"kind\":\"start\",\"tempo\":null}");

  // The values go in as user, machine, install, updated, doc and hash. The hash is kept as given,
  // so a short "ab" is enough for writing and reading.
  const workflow::Record r{
      "ana", "studio", "", "2025-03-14T09:00:00+00:00", Doc{"remix", {step("loop")}}, "ab"};
  // The rule for steps holds inside a record too, so the loop step has a single key in each
  // layout. Sorting also reaches into doc, where steps moves ahead of template.
  testing::expect_layouts(r,
                          "{\n"
                          "  \"user\": \"ana\",\n"
                          "  \"machine\": \"studio\",\n"
                          "  \"install\": \"\",\n"
                          "  \"updated\": \"2025-03-14T09:00:00+00:00\",\n"
                          "  \"doc\": {\n"
                          "    \"template\": \"remix\",\n"
                          "    \"steps\": [\n"
                          "      {\n"
                          "        \"kind\": \"loop\"\n"
                          "      }\n"
                          "    ]\n"
                          "  },\n"
                          "  \"hash\": \"ab\"\n"
                          "}",
                          "{\"user\":\"ana\",\"machine\":\"studio\",\"install\":\"\","
                          "\"updated\":\"2025-03-14T09:00:00+00:00\",\"doc\":{\"template\":"
                          "\"remix\",\"steps\":[{\"kind\":\"loop\"}]},\"hash\":\"ab\"}",
                          "{\n"
                          "  \"doc\": {\n"
                          "    \"steps\": [\n"
                          "      {\n"
                          "        \"kind\": \"loop\"\n"
                          "      }\n"
                          "    ],\n"
                          "    \"template\": \"remix\"\n"
                          "  },\n"
                          "  \"hash\": \"ab\",\n"
                          "  \"install\": \"\",\n"
                          "  \"machine\": \"studio\",\n"
                          "  \"updated\": \"2025-03-14T09:00:00+00:00\",\n"
                          "  \"user\": \"ana\"\n"
                          "}\n");
  // The text has no install, and the result still equals r because its install is the empty
  // string.
  EXPECT_EQ(
      *from_json_text<workflow::Record>(
          "{\"user\":\"ana\",\"machine\":\"studio\",\"updated\":\"2025-03-14T09:00:00+00:00\","
          "\"doc\":{\"template\":\"remix\",\"steps\":[{\"kind\":\"loop\"}]},\"hash\":\"ab\"}"),
      r);
  // In the first case the doc without a template is accepted and the missing hash is noticed at
  // the last brace, column 61. In the second, the null install fails as soon as it is read, at
  // column 42, before the absent updated, doc and hash can be reported.
  expect_read_failures<workflow::Record>({
      {"{\"user\":\"ana\",\"machine\":\"m\",\"updated\":\"u\",\"doc\":{\"steps\":[]}}",
       "missing field `hash` at line 1 column 61"},
      {"{\"user\":\"ana\",\"machine\":\"m\",\"install\":null}",
       "invalid type: null, expected a string at line 1 column 42"},
  });
}

TEST(NamingRules, AnySubsetOfKeysReads) {
  const Rules r{{"DRM", "BAS"}, "ana", "studio", "i-1", "2025-03-14T09:00:00+00:00"};
  // Sorting applies to keys only: prefixes moves between machine and updated, but its elements
  // stay as DRM then BAS, since the order of a list is part of its value.
  testing::expect_layouts(r,
                          "{\n"
                          "  \"prefixes\": [\n"
                          "    \"DRM\",\n"
                          "    \"BAS\"\n"
                          "  ],\n"
                          "  \"user\": \"ana\",\n"
                          "  \"machine\": \"studio\",\n"
                          "  \"install\": \"i-1\",\n"
                          "  \"updated\": \"2025-03-14T09:00:00+00:00\"\n"
                          "}",
                          "{\"prefixes\":[\"DRM\",\"BAS\"],\"user\":\"ana\",\"machine\":\"studio\","
                          "\"install\":\"i-1\",\"updated\":\"2025-03-14T09:00:00+00:00\"}",
                          "{\n"
                          "  \"install\": \"i-1\",\n"
                          "  \"machine\": \"studio\",\n"
                          "  \"prefixes\": [\n"
                          "    \"DRM\",\n"
                          "    \"BAS\"\n"
                          "  ],\n"
                          "  \"updated\": \"2025-03-14T09:00:00+00:00\",\n"
                          "  \"user\": \"ana\"\n"
                          "}\n");
  // No key is required here, so an empty object is a valid record equal to a default one. A new
  // field without a default would break this line.
  EXPECT_EQ(*from_json_text<Rules>("{}"), Rules{});
  EXPECT_EQ(*from_json_text<Rules>("{\"user\":\"ben\"}"), (Rules{{}, "ben", "", "", ""}));
  // A default for the list does not extend to its elements: one null among the prefixes fails the
  // whole record, at the last letter of null in column 23.
  expect_read_failures<Rules>({
      {"{\"prefixes\":[\"DRM\",null]}",
       "invalid type: null, expected a string at line 1 column 23"},
  });
}

TEST(SuggestionRecords, AnswersMineAndRoles) {
  const Answer a{"ana", false, "Not yet", "2025-03-14T11:00:00+00:00"};
  testing::expect_layouts(a,
                          "{\n"
                          "  \"user\": \"ana\",\n"
                          "  \"taken\": false,\n"
                          "  \"note\": \"Not yet\",\n"
                          "  \"time\": \"2025-03-14T11:00:00+00:00\"\n"
                          "}",
                          "{\"user\":\"ana\",\"taken\":false,\"note\":\"Not yet\","
                          "\"time\":\"2025-03-14T11:00:00+00:00\"}",
                          "{\n"
                          "  \"note\": \"Not yet\",\n"
                          "  \"taken\": false,\n"
                          "  \"time\": \"2025-03-14T11:00:00+00:00\",\n"
                          "  \"user\": \"ana\"\n"
                          "}\n");
  // Of the four fields only note may be left out, and it then reads as an empty string. The
  // failure further down shows that time has no such default.
  EXPECT_EQ(*from_json_text<Answer>("{\"user\":\"ana\",\"taken\":true,\"time\":\"t\"}"),
            (Answer{"ana", true, "", "t"}));

  // wait_days is set to 7 because its default is 3; with 3 the round trip below would pass even if
  // the field were lost. Empty fields are written here as well, including suggest as [], unlike
  // the empty lists of a workflow step.
  Roles roles;
  roles.everyone = true;
  roles.wait_days = 7;
  roles.by = "ana";
  EXPECT_EQ(*to_compact_json(roles),
            "{\"everyone\":true,\"suggest\":[],\"wait_days\":7,\"by\":\"ana\",\"install\":\"\","
            "\"machine\":\"\",\"time\":\"\"}");
  EXPECT_EQ(from_json_text<Roles>("{}")->wait_days, 3u);
  EXPECT_EQ(*from_json_text<Roles>(*to_pretty_json(roles)), roles);

  Mine mine;
  mine.user = "ana";
  // The repeated value is deliberate input for the round trip: suggested is a list, so both
  // entries have to survive, in contrast to answers, which holds one answer for each key.
  mine.suggested = {"s1", "s1"};
  mine.answers["h2"] = a;
  EXPECT_EQ(*from_json_text<Mine>(*to_pretty_json(mine)), mine);
  // A user alone is enough; the list and the map read as empty when their keys are absent.
  EXPECT_EQ(*from_json_text<Mine>("{\"user\":\"ana\"}"), (Mine{"ana", {}, {}}));

  expect_read_failures<Answer>({
      {"{\"user\":\"ana\",\"taken\":true}", "missing field `time` at line 1 column 27"},
  });
  // One answer without its time makes the whole record unreadable.
  expect_read_failures<Mine>({
      {"{\"answers\":{\"h1\":{\"user\":\"a\",\"taken\":true,\"time\":\"t\"},"
       "\"h2\":{\"user\":\"b\",\"taken\":false}}}",
       "missing field `time` at line 1 column 85"},
  });
  // wait_days is unsigned, so a negative number is refused as a bad value instead of wrapping
  // round to a huge one or falling back to the default of 3.
  expect_read_failures<Roles>({
      {"{\"wait_days\":-3}", "invalid value: integer `-3`, expected u32 at line 1 column 15"},
  });
}

}  // namespace
}  // namespace dovrel::records
