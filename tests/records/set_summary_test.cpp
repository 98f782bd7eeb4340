/*
 * Checks that a SetSummary keeps its content on the way through JSON: compact text, pretty bytes
 * and a JsonValue tree are written from one sample summary and read back to an equal object. Two
 * further tests feed hand-written text to the reader, one to see which keys may be missing,
 * unknown or repeated, the other to see that a fault deep inside a track fails the whole read. The
 * last test ties equality of tracks to their JSON values. The sample is built afresh at each call,
 * so the tests share no state.
 */
#include "records/set_summary.h"

#include <gtest/gtest.h>

#include "records/json.h"

namespace dovrel::records {
namespace {

// Leaves group, volume_db, detail, fingerprint and facts unset, so the written text also shows
// what they start as: null, null, "full", an empty string and an empty object.
SetSummary small_summary() {
  SetSummary s;
  s.creator = "Ableton Live 12.1";
  s.tempo = 120;
  Track t;
  t.id = "12";
  t.name = "Bass";
  t.kind = "midi";
  t.pan = -0.25;
  t.devices = {"Operator"};
  // The clips go in with 9 before 10 but come out in byte order of their keys: '1' sorts before
  // '9', so "MidiClip:10" is written first.
  t.clips["MidiClip:9"] = Clip{"B", "MidiClip", 4, 8, 3, "0123456789", std::nullopt};
  t.clips["MidiClip:10"] = Clip{"A", "MidiClip", 0, 4, 0, "abcdefabcd", std::nullopt};
  t.session_clips = 2;
  t.color = -3;
  s.tracks.push_back(t);
  s.locators.push_back({16, "Drop"});
  s.plugins.push_back({"VST3", "Serum", "Xfer", "Bass", false, "midi"});
  s.samples.push_back({"Samples/Kick.wav", "/x/Kick.wav", "audio"});
  return s;
}

TEST(SetSummaryJson, WritesEveryKeyInDeclaredOrderAndReadsItBack) {
  const SetSummary s = small_summary();
  auto compact = to_compact_json(s);
  ASSERT_TRUE(compact);
  EXPECT_EQ(
      *compact,
      "{\"creator\":\"Ableton Live 12.1\",\"tempo\":120.0,\"tracks\":[{\"id\":\"12\","
      "\"name\":\"Bass\",\"kind\":\"midi\",\"group\":null,\"muted\":false,\"volume_db\":null,"
      "\"pan\":-0.25,\"frozen\":false,\"devices\":[\"Operator\"],\"clips\":{"
      "\"MidiClip:10\":{\"name\":\"A\",\"kind\":\"MidiClip\",\"start\":0.0,\"length\":4.0,"
      "\"notes\":0,\"notes_hash\":\"abcdefabcd\",\"sample\":null},"
      "\"MidiClip:9\":{\"name\":\"B\",\"kind\":\"MidiClip\",\"start\":4.0,\"length\":8.0,"
      "\"notes\":3,\"notes_hash\":\"0123456789\",\"sample\":null}},\"session_clips\":2,"
      "\"color\":-3,\"named\":true}],\"locators\":[[16.0,\"Drop\"]],\"plugins\":[{"
      "\"format\":\"VST3\",\"name\":\"Serum\",\"vendor\":\"Xfer\",\"track\":\"Bass\","
      "\"frozen\":false,\"track_kind\":\"midi\"}],\"samples\":[{\"rel\":\"Samples/Kick.wav\","
      "\"path\":\"/x/Kick.wav\",\"kind\":\"audio\"}],\"detail\":\"full\",\"fingerprint\":\"\","
      "\"facts\":{}}");
  auto pretty = to_pretty_json(s);
  ASSERT_TRUE(pretty);
  EXPECT_EQ(*from_json_bytes<SetSummary>(*pretty), s);
  EXPECT_EQ(*from_json_text<SetSummary>(*compact), s);

  // The value layout sorts its keys by bytes instead of keeping declared order, so the positions
  // of the nine top-level keys, looked up in alphabetical order, must rise.
  std::string value = print_json_value(*to_json_value(s));
  std::vector<std::size_t> at;
  for (const char* key : {"\"creator\"", "\"detail\"", "\"facts\"", "\"fingerprint\"",
                          "\"locators\"", "\"plugins\"", "\"samples\"", "\"tempo\"", "\"tracks\""})
    at.push_back(value.find(key));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << value;
  EXPECT_EQ(*from_json_value<SetSummary>(*to_json_value(s)), s);
}

TEST(SetSummaryJson, FillsOptionalKeysWhenMissing) {
  // Unknown keys sit at three depths with nested values, which the reader has to skip whole to
  // find what follows. The clip key stands twice: the later entry replaces the earlier one
  // entirely, so the first one's sample doesn't survive.
  auto s = from_json_text<SetSummary>(
      R"({"creator":"","tempo":120,"locators":[],"plugins":[{"format":"AU","name":"P","vendor":"",
          "track":"T","frozen":true}],"samples":[{"rel":"","path":"/a.wav","extra":{"x":[1]}}],
          "unknown":[{"deep":{}}],
          "tracks":[{"id":"1","name":"T","kind":"audio","muted":false,"pan":0,"frozen":false,
          "devices":[],"session_clips":0,"future":[1,{"a":null}],
          "clips":{"AudioClip:1":{"name":"x","kind":"AudioClip","start":0,"length":1,"sample":"k.wav"},
                   "AudioClip:1":{"name":"later","kind":"AudioClip","start":0,"length":1}}}]})");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->tempo, 120.0);
  EXPECT_EQ(s->detail, Detail::Full);
  EXPECT_EQ(s->fingerprint, "");
  EXPECT_TRUE(s->facts.empty());
  const Track& t = s->tracks.at(0);
  EXPECT_EQ(t.color, 0);
  EXPECT_TRUE(t.named);
  EXPECT_FALSE(t.group);
  EXPECT_FALSE(t.volume_db);
  ASSERT_EQ(t.clips.size(), 1u);
  EXPECT_EQ(t.clips.at("AudioClip:1").name, "later");
  EXPECT_FALSE(t.clips.at("AudioClip:1").sample);
  EXPECT_EQ(s->plugins.at(0).track_kind, "");
  EXPECT_EQ(s->samples.at(0).kind, "");
}

TEST(SetSummaryJson, RefusesFaultyRecordsAsAWhole) {
  // Members of a track without braces or session_clips, so that a case can append its own faulty
  // count or color and close the object.
  const std::string track =
      R"("id":"1","name":"T","kind":"audio","muted":false,"pan":0,"frozen":false,"devices":[],"clips":{})";
  struct Case {
    std::string json;
    std::string message_part;
  };
  // 4294967296 is 2^32, one past the largest unsigned 32-bit value, and is refused as a color,
  // while the -3 of the sample summary reads.
  const Case cases[] = {
      {R"({"creator":"","tempo":1,"tracks":[],"locators":[],"plugins":[],"samples":[],"detail":"Full"})",
       "unknown variant `Full`"},
      {R"({"creator":"","tempo":1,"tracks":[],"locators":[],"plugins":[],"samples":[],"detail":null})",
       ""},
      {R"({"creator":"","tempo":1,"tracks":[],"locators":[],"plugins":[],"samples":[],"tempo":2})",
       "duplicate field `tempo`"},
      {R"({"creator":"","tracks":[],"locators":[],"plugins":[],"samples":[]})",
       "missing field `tempo`"},
      {R"({"creator":"","tempo":null,"tracks":[],"locators":[],"plugins":[],"samples":[]})", ""},
      {R"({"creator":"","tempo":1,"tracks":[{)" + track +
           R"(,"session_clips":-1}],"locators":[],"plugins":[],"samples":[]})",
       ""},
      {R"({"creator":"","tempo":1,"tracks":[{)" + track +
           R"(,"session_clips":2.5}],"locators":[],"plugins":[],"samples":[]})",
       ""},
      {R"({"creator":"","tempo":1,"tracks":[{)" + track +
           R"(,"session_clips":0,"color":4294967296}],"locators":[],"plugins":[],"samples":[]})",
       ""},
  };
  for (const Case& c : cases) {
    auto s = from_json_text<SetSummary>(c.json);
    ASSERT_FALSE(s) << c.json;
    EXPECT_NE(s.error().message.find(c.message_part), std::string::npos) << s.error().message;
  }
  // A variant may also be written as an object with its name as the one key and null as the value;
  // a bare null, as in the cases above, is refused.
  auto detail = from_json_text<SetSummary>(
      R"({"creator":"","tempo":1,"tracks":[],"locators":[],"plugins":[],"samples":[],"detail":{"opaque":null}})");
  ASSERT_TRUE(detail) << detail.error().text();
  EXPECT_EQ(detail->detail, Detail::Opaque);
  // An ordinary literal rather than a raw one, since \xff must become the single byte 0xFF, which
  // can't occur in UTF-8. The bytes reader refuses it even inside a string.
  auto bytes = from_json_bytes<SetSummary>(
      "{\"creator\":\"\xff\",\"tempo\":1,\"tracks\":[],\"locators\":[],\"plugins\":[],\"samples\":["
      "]}");
  EXPECT_FALSE(bytes);
}

TEST(SetSummaryJson, TracksAreTheSameOnlyWhenEveryFieldIs) {
  Track a = small_summary().tracks[0];
  Track b = a;
  EXPECT_EQ(a, b);
  // One field changed from -3 to 5 must be enough to part the two, both for operator== and in the
  // JSON value.
  b.color = 5;
  EXPECT_NE(a, b);
  EXPECT_NE(*to_json_value(a), *to_json_value(b));
}

}  // namespace
}  // namespace dovrel::records
