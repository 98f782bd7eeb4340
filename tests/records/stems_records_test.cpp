// The stem contract, bounce, touched and received records, and the stems views.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/json.h"
#include "records/record_checks.h"
#include "records/stems.h"
#include "records/stems_view.h"

namespace dovrel::records {
namespace {

using testing::expect_read_failures;
using testing::expect_value_failures;

// Builds the JsonValue tree first and prints that, so keys come out in byte order; to_compact_json
// on the record itself keeps declared order.
std::string value_text(const auto& v) {
  return *to_compact_json(*to_json_value(v));
}

// Leaves tail_seconds unset, so the 10.0 in the expected texts is the type's default. One part has
// tracks and no MIDI, the other MIDI and no tracks, which shows both a filled and an empty list.
Contract contract() {
  Contract c;
  c.song = "Night Drive";
  c.tempo = 120;
  c.time_signature = "4/4";
  c.sample_rate = 48000;
  c.bit_depth = 24;
  c.from_bar = 1;
  c.to_bar = 65;
  c.parts = {{"Bass", "ben", "Reaper", {"Bass DI", "Bass Amp"}, false},
             {"Keys", "ana", "Live", {}, true}};
  return c;
}

// Leaves peak_db unset, so it is written as null, and puts "tempo" into sources before "Bass DI",
// though the map writes them the other way round: 'B' (0x42) is below 't' (0x74).
Bounce bounce() {
  Bounce b;
  b.id = "20250314T092653589-laptop-3fa9c2d1";
  b.part = "Bass";
  b.user = "ben";
  b.machine = "laptop";
  b.time = "2025-03-14T10:26:53.589+01:00";
  b.file = {"Bass.wav", "9f86d081884c7d65", 1024};
  b.original = "Bass.wav";
  b.contract = "20250301T080000000-studio-00ff00ff";
  // Holds the tempo, time signature, sample rate, bit depth and first and last bar of contract()
  // in that order, but as fixed text: changing contract() doesn't change it.
  b.format_key = "120|4/4|48000|24|1|65";
  b.seconds = 128.5;
  b.sources = {{"tempo", "120"}, {"Bass DI", "00aa11bb22cc33dd"}};
  return b;
}

// expect_layouts gets the record and three texts: the indented form in declared order, the
// one-line form in the same order, and the value form, indented with sorted keys at each depth and
// ended by a newline. A new field has to be added to all three, at its declared place in the first
// two and at its sorted place in the third.
TEST(ContractRecord, StoredVersionInThreeLayouts) {
  const ContractVersion v{"20250301T080000000-studio-00ff00ff", "ana", "studio",
                          "2025-03-01T09:00:00+01:00", contract()};
  testing::expect_layouts(
      v,
      "{\n"
      "  \"id\": \"20250301T080000000-studio-00ff00ff\",\n"
      "  \"user\": \"ana\",\n"
      "  \"machine\": \"studio\",\n"
      "  \"time\": \"2025-03-01T09:00:00+01:00\",\n"
      "  \"contract\": {\n"
      "    \"song\": \"Night Drive\",\n"
      "    \"tempo\": 120.0,\n"
      "    \"time_signature\": \"4/4\",\n"
      "    \"sample_rate\": 48000,\n"
      "    \"bit_depth\": 24,\n"
      "    \"from_bar\": 1,\n"
      "    \"to_bar\": 65,\n"
      "    \"tail_seconds\": 10.0,\n"
      "    \"parts\": [\n"
      "      {\n"
      "        \"name\": \"Bass\",\n"
      "        \"owner\": \"ben\",\n"
      "        \"daw\": \"Reaper\",\n"
      "        \"tracks\": [\n"
      "          \"Bass DI\",\n"
      "          \"Bass Amp\"\n"
      "        ],\n"
      "        \"midi\": false\n"
      "      },\n"
      "      {\n"
      "        \"name\": \"Keys\",\n"
      "        \"owner\": \"ana\",\n"
      "        \"daw\": \"Live\",\n"
      "        \"tracks\": [],\n"
      "        \"midi\": true\n"
      "      }\n"
      "    ]\n"
      "  }\n"
      "}",
      "{\"id\":\"20250301T080000000-studio-00ff00ff\",\"user\":\"ana\",\"machine\":\"studio\","
      "\"time\":\"2025-03-01T09:00:00+01:00\",\"contract\":{\"song\":\"Night Drive\","
      "\"tempo\":120.0,\"time_signature\":\"4/4\",\"sample_rate\":48000,\"bit_depth\":24,"
      "\"from_bar\":1,\"to_bar\":65,\"tail_seconds\":10.0,\"parts\":[{\"name\":\"Bass\","
      "\"owner\":\"ben\",\"daw\":\"Reaper\",\"tracks\":[\"Bass DI\",\"Bass Amp\"],"
      "\"midi\":false},{\"name\":\"Keys\",\"owner\":\"ana\",\"daw\":\"Live\",\"tracks\":[],"
      "\"midi\":true}]}}",
      "{\n"
      "  \"contract\": {\n"
      "    \"bit_depth\": 24,\n"
      "    \"from_bar\": 1,\n"
      "    \"parts\": [\n"
      "      {\n"
      "        \"daw\": \"Reaper\",\n"
      "        \"midi\": false,\n"
      "        \"name\": \"Bass\",\n"
      "        \"owner\": \"ben\",\n"
      "        \"tracks\": [\n"
      "          \"Bass DI\",\n"
      "          \"Bass Amp\"\n"
      "        ]\n"
      "      },\n"
      "      {\n"
      "        \"daw\": \"Live\",\n"
      "        \"midi\": true,\n"
      "        \"name\": \"Keys\",\n"
      "        \"owner\": \"ana\",\n"
      "        \"tracks\": []\n"
      "      }\n"
      "    ],\n"
      "    \"sample_rate\": 48000,\n"
      "    \"song\": \"Night Drive\",\n"
      "    \"tail_seconds\": 10.0,\n"
      "    \"tempo\": 120.0,\n"
      "    \"time_signature\": \"4/4\",\n"
      "    \"to_bar\": 65\n"
      "  },\n"
      "  \"id\": \"20250301T080000000-studio-00ff00ff\",\n"
      "  \"machine\": \"studio\",\n"
      "  \"time\": \"2025-03-01T09:00:00+01:00\",\n"
      "  \"user\": \"ana\"\n"
      "}\n");
  EXPECT_EQ(*from_json_text<ContractVersion>(*to_pretty_json(v)), v);
}

TEST(ContractRecord, DefaultsAndUnknownKeys) {
  // A part with only its three required keys, a contract without its tail and with a key the
  // type does not have: read with the defaults, written back with every key and without the
  // stranger.
  auto c = from_json_value<Contract>(
      *parse_json("{\"song\":\"S\",\"tempo\":92.5,\"time_signature\":\"6/8\",\"sample_rate\":44100,"
                  "\"bit_depth\":16,\"from_bar\":1,\"to_bar\":9,\"page\":3,"
                  "\"parts\":[{\"name\":\"Vox\",\"owner\":\"ana\",\"daw\":\"Logic\"}]}"));
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(c->tail_seconds, 10.0);
  EXPECT_EQ(*to_compact_json(*c),
            "{\"song\":\"S\",\"tempo\":92.5,\"time_signature\":\"6/8\",\"sample_rate\":44100,"
            "\"bit_depth\":16,\"from_bar\":1,\"to_bar\":9,\"tail_seconds\":10.0,"
            "\"parts\":[{\"name\":\"Vox\",\"owner\":\"ana\",\"daw\":\"Logic\",\"tracks\":[],"
            "\"midi\":false}]}");
  // The array form: all nine values, the tail included, since the parts follow it.
  auto a = from_json_text<Contract>(
      "[\"S\",120,\"4/4\",48000,24,1,65,0,[[\"Bass\",\"ben\",\"Reaper\"]]]");
  ASSERT_TRUE(a.ok()) << a.error().text();
  // The 0 given in the array counts as a value: the default of 10.0 steps in for a missing tail,
  // not for a zero one.
  EXPECT_EQ(a->tail_seconds, 0.0);
  // The inner array may stop after three values because tracks and midi are the last two fields
  // and both have defaults. tail_seconds has one too, but stands before the required parts and so
  // can't be skipped in an array.
  EXPECT_EQ(a->parts, (std::vector<Part>{{"Bass", "ben", "Reaper", {}, false}}));
}

TEST(ContractRecord, ReadingFailures) {
  // seven ends before the tail, eight after it, and both fail with length 8: the missing tail at
  // index 7 is filled from its default, then parts at index 8 is missing and has none. The number
  // in the message is thus the index at which a required value was due, not the length of the
  // array.
  const std::string seven = "[\"S\",120,\"4/4\",48000,24,1,65]";
  const std::string eight = "[\"S\",120,\"4/4\",48000,24,1,65,10]";
  // Read from a value tree, so the messages carry no position. A default covers a missing
  // tail_seconds, not an explicit null. bit_depth is 16 bits wide, and 65536 is 2^16, one above
  // the largest value it holds; 1.5 for from_bar is refused rather than rounded.
  expect_value_failures<Contract>({
      {seven, "invalid length 8, expected struct Contract with 9 elements"},
      {eight, "invalid length 8, expected struct Contract with 9 elements"},
      {"[\"S\",120,\"4/4\",48000,24,1,65,10,[],true]",
       "invalid length 10, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct Contract"},
      {"\"S\"", "invalid type: string \"S\", expected struct Contract"},
      {"{\"song\":\"S\",\"tempo\":120,\"time_signature\":\"4/4\",\"sample_rate\":48000,"
       "\"bit_depth\":24,\"from_bar\":1,\"to_bar\":65,\"tail_seconds\":null,\"parts\":[]}",
       "invalid type: null, expected f64"},
      {"{\"song\":\"S\",\"tempo\":120,\"time_signature\":\"4/4\",\"sample_rate\":48000,"
       "\"bit_depth\":24,\"from_bar\":1,\"to_bar\":65,"
       "\"parts\":[{\"name\":\"Bass\",\"owner\":\"ben\",\"daw\":\"Live\",\"midi\":\"no\"}]}",
       "invalid type: string \"no\", expected a boolean"},
      {"{\"song\":\"S\",\"tempo\":120,\"time_signature\":\"4/4\",\"sample_rate\":48000,"
       "\"bit_depth\":65536,\"from_bar\":1,\"to_bar\":65,\"parts\":[]}",
       "invalid value: integer `65536`, expected u16"},
      {"{\"song\":\"S\",\"tempo\":120,\"time_signature\":\"4/4\",\"sample_rate\":48000,"
       "\"bit_depth\":24,\"from_bar\":1.5,\"to_bar\":65,\"parts\":[]}",
       "invalid type: floating point `1.5`, expected u32"},
      {"{\"song\":\"S\",\"tempo\":120,\"time_signature\":\"4/4\",\"sample_rate\":48000,"
       "\"bit_depth\":24,\"from_bar\":1,\"to_bar\":65}",
       "missing field `parts`"},
  });
  // A contract file read by the command line: the same rules, with a position.
  expect_read_failures<Contract>({
      {seven, "invalid length 8, expected struct Contract with 9 elements at line 1 column 29"},
      {"[\"S\",120,\"4/4\",48000,24,1,65,10,[],true]", "trailing characters at line 1 column 36"},
      {"{\"song\":\"S\",\"tempo\":\"fast\"}",
       "invalid type: string \"fast\", expected f64 at line 1 column 26"},
  });
}

TEST(BounceRecord, CompactAndValueWritePeakAsNullAndSourcesInByteOrder) {
  const Bounce b = bounce();
  EXPECT_EQ(*to_compact_json(b),
            "{\"id\":\"20250314T092653589-laptop-3fa9c2d1\",\"part\":\"Bass\",\"user\":\"ben\","
            "\"machine\":\"laptop\",\"time\":\"2025-03-14T10:26:53.589+01:00\","
            "\"file\":{\"path\":\"Bass.wav\",\"hash\":\"9f86d081884c7d65\",\"size\":1024},"
            "\"original\":\"Bass.wav\",\"contract\":\"20250301T080000000-studio-00ff00ff\","
            "\"format_key\":\"120|4/4|48000|24|1|65\",\"seconds\":128.5,\"peak_db\":null,"
            "\"sources\":{\"Bass DI\":\"00aa11bb22cc33dd\",\"tempo\":\"120\"}}");
  // A copy with a peak, to see the number written where null stood before. -0.5 is exact in
  // binary, so no rounding can blur the text or the comparison after reading.
  Bounce loud = b;
  loud.peak_db = -0.5;
  EXPECT_EQ(
      value_text(loud),
      "{\"contract\":\"20250301T080000000-studio-00ff00ff\",\"file\":{"
      "\"hash\":\"9f86d081884c7d65\",\"path\":\"Bass.wav\",\"size\":1024},"
      "\"format_key\":\"120|4/4|48000|24|1|65\",\"id\":\"20250314T092653589-laptop-3fa9c2d1\","
      "\"machine\":\"laptop\",\"original\":\"Bass.wav\",\"part\":\"Bass\",\"peak_db\":-0.5,"
      "\"seconds\":128.5,\"sources\":{\"Bass DI\":\"00aa11bb22cc33dd\",\"tempo\":\"120\"},"
      "\"time\":\"2025-03-14T10:26:53.589+01:00\",\"user\":\"ben\"}");
  // The stored record round-trips; peak and sources may be missing from an object.
  EXPECT_EQ(*from_json_text<Bounce>(*to_pretty_json(loud)), loud);
  Bounce bare = b;
  bare.sources.clear();
  // The outer record is an object while file is an array of path, hash and size: the two forms may
  // be mixed in one text.
  EXPECT_EQ(*from_json_text<Bounce>(
                "{\"id\":\"20250314T092653589-laptop-3fa9c2d1\",\"part\":\"Bass\",\"user\":\"ben\","
                "\"machine\":\"laptop\",\"time\":\"2025-03-14T10:26:53.589+01:00\","
                "\"file\":[\"Bass.wav\",\"9f86d081884c7d65\",1024],\"original\":\"Bass.wav\","
                "\"contract\":\"20250301T080000000-studio-00ff00ff\","
                "\"format_key\":\"120|4/4|48000|24|1|65\",\"seconds\":128.5}"),
            bare);
  // The duplicate is reported at column 14, the closing quote of the second "id", before its value
  // is read. The array stops after seconds, its tenth value, and is refused at index 10, where
  // peak_db is due: an object may leave that key out, an array may not.
  expect_read_failures<Bounce>({
      {"{\"id\":\"x\",\"id\":\"y\"}", "duplicate field `id` at line 1 column 14"},
      {"[\"i\",\"p\",\"u\",\"m\",\"t\",[\"f\",\"h\",1],\"o\",\"c\",\"k\",1.0]",
       "invalid length 10, expected struct Bounce with 12 elements at line 1 column 49"},
  });
}

TEST(TouchedAndReceived, LayoutsAndReading) {
  // parts is a list here, not a set: the repeated "Keys" must survive writing and reading.
  const Touched t{"20250314T100000000-studio-0badcafe",
                  "ana",
                  "studio",
                  "2025-03-14T11:00:00+01:00",
                  {"Keys", "Keys"}};
  EXPECT_EQ(print_json_value(*to_json_value(t)),
            "{\n"
            "  \"id\": \"20250314T100000000-studio-0badcafe\",\n"
            "  \"machine\": \"studio\",\n"
            "  \"parts\": [\n"
            "    \"Keys\",\n"
            "    \"Keys\"\n"
            "  ],\n"
            "  \"time\": \"2025-03-14T11:00:00+01:00\",\n"
            "  \"user\": \"ana\"\n"
            "}\n");
  EXPECT_EQ(*from_json_text<Touched>("[\"20250314T100000000-studio-0badcafe\",\"ana\",\"studio\","
                                     "\"2025-03-14T11:00:00+01:00\",[\"Keys\",\"Keys\"]]"),
            t);

  // Here parts is a map, unlike the list in Touched: it is filled with Keys first and written with
  // Drums first, 'D' sorting before 'K'.
  Received r{"laptop",
             "ben",
             "2025-03-14T12:00:00+01:00",
             "/home/ben/Song/Song.als",
             {{"Keys", "k2"}, {"Drums", "d1"}}};
  // Renaming a key here would make records already written fail to read, since a missing set or
  // parts is an error, as the failures below show.
  testing::expect_layouts(r,
                          "{\n"
                          "  \"machine\": \"laptop\",\n"
                          "  \"user\": \"ben\",\n"
                          "  \"time\": \"2025-03-14T12:00:00+01:00\",\n"
                          "  \"set\": \"/home/ben/Song/Song.als\",\n"
                          "  \"parts\": {\n"
                          "    \"Drums\": \"d1\",\n"
                          "    \"Keys\": \"k2\"\n"
                          "  }\n"
                          "}",
                          "{\"machine\":\"laptop\",\"user\":\"ben\","
                          "\"time\":\"2025-03-14T12:00:00+01:00\","
                          "\"set\":\"/home/ben/Song/Song.als\","
                          "\"parts\":{\"Drums\":\"d1\",\"Keys\":\"k2\"}}",
                          "{\n"
                          "  \"machine\": \"laptop\",\n"
                          "  \"parts\": {\n"
                          "    \"Drums\": \"d1\",\n"
                          "    \"Keys\": \"k2\"\n"
                          "  },\n"
                          "  \"set\": \"/home/ben/Song/Song.als\",\n"
                          "  \"time\": \"2025-03-14T12:00:00+01:00\",\n"
                          "  \"user\": \"ben\"\n"
                          "}\n");
  // A missing key shows only at the end of the object, so its column is that of the closing brace:
  // 48 and 47. A wrong type is reported at the value itself: the 1 stands at column 64.
  expect_read_failures<Received>({
      {"{\"machine\":\"m\",\"user\":\"u\",\"time\":\"t\",\"parts\":{}}",
       "missing field `set` at line 1 column 48"},
      {"{\"machine\":\"m\",\"user\":\"u\",\"time\":\"t\",\"set\":\"s\"}",
       "missing field `parts` at line 1 column 47"},
      {"{\"machine\":\"m\",\"user\":\"u\",\"time\":\"t\",\"set\":\"s\",\"parts\":{\"Keys\":1}}",
       "invalid type: integer `1`, expected a string at line 1 column 64"},
  });
  // An empty list isn't assumed for missing parts: a touched record without them is refused,
  // unlike a contract part without tracks.
  expect_read_failures<Touched>({
      {"{\"id\":\"i\",\"user\":\"u\",\"machine\":\"m\",\"time\":\"t\"}",
       "missing field `parts` at line 1 column 46"},
  });
}

// Builds the view by hand from two rows, one filled and one mostly at its defaults, and compares
// the whole compact text, so a key that is renamed, moved or left out when empty breaks the test.
TEST(StemsViews, FullViewAndItsRows) {
  PartState bass;
  bass.name = "Bass";
  bass.owner = "ben";
  bass.daw = "Reaper";
  bass.state = StemState::Bounced;
  bass.why = "Bounced by ben.";
  bass.bounce = bounce();
  bass.received_by = {"ana"};
  bass.watched = true;
  // state stays unset and is written as "needs bounce", the value a new PartState starts with. The
  // bounce comes out as null and received_by as an empty list instead of being left out.
  PartState keys;
  keys.name = "Keys";
  keys.owner = "ana";
  keys.daw = "Live";
  keys.why = "Not bounced yet.";

  StemsView v;
  v.contract = ContractVersion{"c1", "ana", "studio", "2025-03-01T09:00:00+01:00", contract()};
  // With the contract cut to its Bass part, v.parts still shows Bass and Keys: the rows are a
  // member of their own and aren't derived from the contract on writing.
  v.contract->contract.parts.resize(1);
  v.versions = 2;
  v.parts = {bass, keys};
  // One guide for Live: pairs of part name and reason, then the steps. The pairs have no keys of
  // their own and are written as arrays of two, such as ["Keys","Not bounced yet."].
  v.how_to = {{"Live", {{"Keys", "Not bounced yet."}}, {"Export.", "Name each file."}}};
  v.receive_to = "/home/ana/Song";
  v.received = Received{"studio", "ana", "t", "/home/ana/Song/Song.als", {{"Bass", "b1"}}};
  v.new_for_me = {"Bass"};
  // draft, to_ask and package_for were not set, yet their keys appear, as null or as an empty
  // list.
  EXPECT_EQ(
      *to_compact_json(v),
      "{\"contract\":{\"id\":\"c1\",\"user\":\"ana\",\"machine\":\"studio\","
      "\"time\":\"2025-03-01T09:00:00+01:00\",\"contract\":{\"song\":\"Night Drive\","
      "\"tempo\":120.0,\"time_signature\":\"4/4\",\"sample_rate\":48000,\"bit_depth\":24,"
      "\"from_bar\":1,\"to_bar\":65,\"tail_seconds\":10.0,\"parts\":[{\"name\":\"Bass\","
      "\"owner\":\"ben\",\"daw\":\"Reaper\",\"tracks\":[\"Bass DI\",\"Bass Amp\"],"
      "\"midi\":false}]}},\"versions\":2,\"draft\":null,\"parts\":[{\"name\":\"Bass\","
      "\"owner\":\"ben\",\"daw\":\"Reaper\",\"state\":\"bounced\",\"why\":\"Bounced by ben.\","
      "\"bounce\":{\"id\":\"20250314T092653589-laptop-3fa9c2d1\",\"part\":\"Bass\","
      "\"user\":\"ben\",\"machine\":\"laptop\",\"time\":\"2025-03-14T10:26:53.589+01:00\","
      "\"file\":{\"path\":\"Bass.wav\",\"hash\":\"9f86d081884c7d65\",\"size\":1024},"
      "\"original\":\"Bass.wav\",\"contract\":\"20250301T080000000-studio-00ff00ff\","
      "\"format_key\":\"120|4/4|48000|24|1|65\",\"seconds\":128.5,\"peak_db\":null,"
      "\"sources\":{\"Bass DI\":\"00aa11bb22cc33dd\",\"tempo\":\"120\"}},"
      "\"received_by\":[\"ana\"],\"watched\":true},{\"name\":\"Keys\",\"owner\":\"ana\","
      "\"daw\":\"Live\",\"state\":\"needs bounce\",\"why\":\"Not bounced yet.\",\"bounce\":null,"
      "\"received_by\":[],\"watched\":false}],\"how_to\":[{\"daw\":\"Live\","
      "\"parts\":[[\"Keys\",\"Not bounced yet.\"]],\"steps\":[\"Export.\",\"Name each file.\"]}],"
      "\"to_ask\":[],\"receive_to\":\"/home/ana/Song\",\"package_for\":null,"
      "\"received\":{\"machine\":\"studio\",\"user\":\"ana\",\"time\":\"t\","
      "\"set\":\"/home/ana/Song/Song.als\",\"parts\":{\"Bass\":\"b1\"}},"
      "\"new_for_me\":[\"Bass\"]}");
  // The value layout writes the same ten keys in byte order.
  const JsonValue value = *to_json_value(v);
  std::string keys_in_order;
  // Walks the object in the order it holds its keys and puts a space after each, the last one too,
  // so the expected text ends in a space.
  for (const auto& [k, item] : value.as_object()) keys_in_order += k + " ";
  EXPECT_EQ(keys_in_order,
            "contract draft how_to new_for_me package_for parts receive_to received to_ask "
            "versions ");
  EXPECT_EQ(*to_compact_json(value.as_object().at("how_to")),
            "[{\"daw\":\"Live\",\"parts\":[[\"Keys\",\"Not bounced yet.\"]],"
            "\"steps\":[\"Export.\",\"Name each file.\"]}]");

  // A song without a contract: only the draft may hold something.
  StemsView none;
  // Only draft is filled, so contract is null, versions 0 and the lists empty, while all ten keys
  // are still there.
  none.draft = contract();
  none.draft->parts.clear();
  EXPECT_EQ(value_text(none),
            "{\"contract\":null,\"draft\":{\"bit_depth\":24,\"from_bar\":1,\"parts\":[],"
            "\"sample_rate\":48000,\"song\":\"Night Drive\",\"tail_seconds\":10.0,"
            "\"tempo\":120.0,\"time_signature\":\"4/4\",\"to_bar\":65},\"how_to\":[],"
            "\"new_for_me\":[],\"package_for\":null,\"parts\":[],\"receive_to\":null,"
            "\"received\":null,\"to_ask\":[],\"versions\":0}");
}

TEST(StemsViews, CommandResults) {
  // Three outcomes: a file matched to a part and given a bounce id, a file matched but with a
  // problem and no bounce, and a file without a part. An unset optional becomes null while an
  // empty problems stays a list.
  const std::vector<BounceCheck> checks = {
      {"Bass.wav", "Bass", {}, "b1"},
      {"take2.wav", "Keys", {"It's 44.1 kHz; the contract says 48 kHz."}, std::nullopt},
      {"noise.wav", std::nullopt, {"Which part is this?"}, std::nullopt}};
  EXPECT_EQ(*to_compact_json(checks),
            "[{\"file\":\"Bass.wav\",\"part\":\"Bass\",\"problems\":[],\"bounce\":\"b1\"},"
            "{\"file\":\"take2.wav\",\"part\":\"Keys\","
            "\"problems\":[\"It's 44.1 kHz; the contract says 48 kHz.\"],\"bounce\":null},"
            "{\"file\":\"noise.wav\",\"part\":null,\"problems\":[\"Which part is this?\"],"
            "\"bounce\":null}]");
  // The same row by way of the value tree: sorted keys put bounce first, where the compact text
  // above has it last.
  EXPECT_EQ(value_text(checks[1]),
            "{\"bounce\":null,\"file\":\"take2.wav\",\"part\":\"Keys\","
            "\"problems\":[\"It's 44.1 kHz; the contract says 48 kHz.\"]}");

  ReceiveReport r;
  r.placed = {"Bass (ben)"};
  r.skipped = {"Drums: Not bounced yet."};
  // tracks is a nested record of two lists, added and notes, so the inner braces are needed to
  // keep the two apart.
  r.tracks = {{"Bass (ben)"}, {"Copied 1 file."}};
  r.backup = "/home/ana/Song/Backup/Song before stems.als";
  EXPECT_EQ(*to_compact_json(r),
            "{\"placed\":[\"Bass (ben)\"],\"skipped\":[\"Drums: Not bounced yet.\"],"
            "\"tracks\":{\"added\":[\"Bass (ben)\"],\"notes\":[\"Copied 1 file.\"]},"
            "\"backup\":\"/home/ana/Song/Backup/Song before stems.als\",\"todo\":null,"
            "\"package\":null}");
  // Against the compact text, placed moves from first to third and tracks to the end; added and
  // notes keep their order, being sorted already.
  EXPECT_EQ(value_text(r),
            "{\"backup\":\"/home/ana/Song/Backup/Song before stems.als\",\"package\":null,"
            "\"placed\":[\"Bass (ben)\"],\"skipped\":[\"Drums: Not bounced yet.\"],\"todo\":null,"
            "\"tracks\":{\"added\":[\"Bass (ben)\"],\"notes\":[\"Copied 1 file.\"]}}");
}

}  // namespace
}  // namespace dovrel::records
