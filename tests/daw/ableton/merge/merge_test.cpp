// Applying merges: identical sets merge to the target's exact bytes (every corpus set), the
// answers to questions with their sentences, taken and added tracks, the main track, tempo and
// locators, sets of older Live versions, and the checks of the result.
#include "daw/ableton/merge/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/fixture.h"
#include "support/files.h"

namespace dovrel::daw::ableton {
namespace {

using dovrel::testing::read_file;
using records::Pick;
using test::live_set;
using test::SetParts;
using test::track;
namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// The tracks a written set shows once it is read again, the main track last.
Names summary_tracks(const std::string& text) {
  auto s = summarize_set(text);
  EXPECT_TRUE(s) << (s ? "" : s.error());
  Names names;
  if (s) {
    for (const auto& t : s->tracks) names.push_back(t.name);
  }
  return names;
}

std::vector<std::string> corpus_sets() {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(DOVREL_CORPUS_DIR) / "als")) {
    if (entry.is_regular_file()) out.push_back(entry.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string test_name(const fs::path& p) {
  std::string n = p.parent_path().filename().string() + "_" + p.stem().string();
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

// The corpus's two files that aren't Live sets at all, and the sentence each is refused with.
const std::map<std::string, std::string> kUnreadable = {
    {"empty.als", "can't read set: no element found at line 1, column 1"},
    {"junk.als", "can't read set: syntax error at line 1, column 1"},
};

// Sets of Live 9 and older keep no NextPointeeId: they are planned and summarised, but nothing
// is merged or copied into them.
bool has_pointee_counter(const std::string& text) {
  return text.find("<NextPointeeId ") != std::string::npos;
}

class IdenticalMerge : public ::testing::TestWithParam<std::string> {};

// A merge that changes nothing must hand back exactly the bytes Live wrote.
TEST_P(IdenticalMerge, GivesTheTargetsBytes) {
  auto text = read_live_set_text(read_file(GetParam()));
  ASSERT_TRUE(text) << text.error();
  auto plan = plan_merge(*text, *text, *text, {});
  if (auto refused = kUnreadable.find(fs::path(GetParam()).filename());
      refused != kUnreadable.end()) {
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), refused->second);
    return;
  }
  ASSERT_TRUE(plan) << plan.error();
  for (const auto& row : plan->items) EXPECT_EQ(row.action, records::Action::Keep);
  auto result = three_way_merge(
      {.base = *text, .target = *text, .incoming = *text, .folder = "/p", .suffix = " (merged)"});
  if (!has_pointee_counter(*text)) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no NextPointeeId in target");
    return;
  }
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->text == *text);
  EXPECT_TRUE(result->report.taken.empty() && result->report.added.empty() &&
              result->report.removed.empty() && result->report.locators.empty());
}

INSTANTIATE_TEST_SUITE_P(Corpus, IdenticalMerge, ::testing::ValuesIn(corpus_sets()),
                         [](const auto& info) { return test_name(info.param); });

// Every folder of the corpus holds sets that take part, so a corpus laid out differently
// can't quietly drop out of the identical-merge check.
TEST(IdenticalMerge, CoversEveryCorpusFolder) {
  std::set<fs::path> folders, readable;
  for (const auto& e : fs::directory_iterator(fs::path(DOVREL_CORPUS_DIR) / "als")) {
    if (e.is_directory()) folders.insert(e.path());
  }
  for (const std::string& p : corpus_sets()) {
    auto text = read_live_set_text(read_file(p));
    if (text && xml::Document::parse(*text)) readable.insert(fs::path(p).parent_path());
  }
  EXPECT_FALSE(folders.empty());
  EXPECT_EQ(readable, folders);
  // The refused ones are still there to be refused.
  std::set<std::string> names;
  for (const std::string& p : corpus_sets()) names.insert(fs::path(p).filename());
  for (const auto& [name, sentence] : kUnreadable) EXPECT_TRUE(names.count(name)) << name;
}

std::optional<std::string> last_playing_track(const std::string& text) {
  auto doc = parse_set_xml(text);
  auto tracks = find_tracks(*doc);
  std::optional<std::string> last;
  for (Node t = doc->first_element_child(*tracks); t != xml::kNoNode;
       t = doc->next_element_sibling(t)) {
    if (doc->name(t) == "AudioTrack" || doc->name(t) == "MidiTrack")
      last = std::string(*doc->attribute_value(t, "Id"));
  }
  return last;
}

// The set with the first track given a name of its own.
std::string rename_first_track(std::string text) {
  const std::string tag = "<UserName Value=\"";
  std::size_t at = text.find(tag, text.find("<Tracks>")) + tag.size();
  return text.replace(at, text.find('"', at) - at, "Renamed here");
}

// Real sets of Live 8 to 12: the incoming side clones a track, the target renames another; the
// merge keeps both, and the result reads back with the tracks of both sides. Sets of Live 9 and
// older, which keep no NextPointeeId, take neither the copy nor the merge.
TEST(ThreeWayMerge, CorpusSetsEditedOnBothSides) {
  const char* sets[] = {"dawtool/live8-live8-patch-markers-auto.als",
                        "dawtool/live9-live9-patch-2-0point.als", "dawtool/example-120.als",
                        "alex7kom/Project.als", "dawtool/L12-automation.als"};
  for (const char* name : sets) {
    SCOPED_TRACE(name);
    auto base = read_live_set_text(read_file(fs::path(DOVREL_CORPUS_DIR) / "als" / name));
    ASSERT_TRUE(base) << base.error();
    auto id = last_playing_track(*base);
    ASSERT_TRUE(id);
    auto incoming = copy_tracks_into_set(*base, *base, {*id}, {}, "/p", std::nullopt);
    std::string target = rename_first_track(*base);
    if (!has_pointee_counter(*base)) {
      ASSERT_FALSE(incoming);
      EXPECT_EQ(incoming.error(), "no NextPointeeId in target");
      auto merged = three_way_merge({.base = *base, .target = target, .incoming = *base});
      ASSERT_FALSE(merged);
      EXPECT_EQ(merged.error(), "no NextPointeeId in target");
      continue;
    }
    ASSERT_TRUE(incoming) << incoming.error();
    auto merged = three_way_merge({.base = *base,
                                   .target = target,
                                   .incoming = incoming->text,
                                   .folder = "/p",
                                   .suffix = " (merged)"});
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(merged->report.added, incoming->report.added);
    EXPECT_TRUE(merged->report.taken.empty());
    EXPECT_EQ(summary_tracks(merged->text), summary_tracks(rename_first_track(incoming->text)));
    EXPECT_NE(merged->text.find("\"Renamed here\""), std::string::npos);
  }
}

std::string band(const std::optional<std::string>& bass, const std::string& keys = "",
                 SetParts parts = {}) {
  parts.tracks.clear();
  if (bass) parts.tracks = track("AudioTrack", "1", "Bass", *bass);
  parts.tracks += track("MidiTrack", "2", "Keys", keys);
  return live_set(parts);
}

const std::string V1 = "<V Value=\"1\" />", V2 = "<V Value=\"2\" />", V3 = "<V Value=\"3\" />";

// A merge against a base read on its own, whose text is gone before the other two sets are read,
// is the merge of the three texts; a base that reads but has no LiveSet is told after a target
// that doesn't read, as when all three are given at once.
TEST(ThreeWayMerge, AgainstABaseWhoseTextIsGone) {
  for (const char* name : {"dawtool/example-120.als", "alex7kom/Project.als"}) {
    SCOPED_TRACE(name);
    auto text = read_live_set_text(read_file(fs::path(DOVREL_CORPUS_DIR) / "als" / name));
    ASSERT_TRUE(text) << text.error();
    auto incoming =
        copy_tracks_into_set(*text, *text, {*last_playing_track(*text)}, {}, "/p", std::nullopt);
    ASSERT_TRUE(incoming) << incoming.error();
    const std::string target = rename_first_track(*text);
    MergeRequest request{
        .base = *text, .target = target, .incoming = incoming->text, .folder = "/p"};
    auto whole = three_way_merge(request);
    ASSERT_TRUE(whole) << whole.error();
    std::string base = *text;
    auto read = read_merge_base(base, {});
    ASSERT_TRUE(read) << read.error();
    base.assign(base.size(), ' ');
    request.base = {};
    auto merged = three_way_merge(request, **read);
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(merged->text, whole->text);
    EXPECT_EQ(merged->report.added, whole->report.added);
    EXPECT_EQ(merged->report.ids, whole->report.ids);
  }
  const std::string no_live_set = "<Ableton />", good = band(V1);
  for (const std::string& broken : {std::string("<Ableton>"), good}) {
    auto read = read_merge_base(no_live_set, {});
    ASSERT_TRUE(read) << read.error();
    auto merged = three_way_merge({.target = broken, .incoming = good}, **read);
    auto whole = three_way_merge({.base = no_live_set, .target = broken, .incoming = good});
    ASSERT_FALSE(merged);
    ASSERT_FALSE(whole);
    EXPECT_EQ(merged.error(), whole.error());
    EXPECT_EQ(merged.error().starts_with("can't read set: "), broken != good) << merged.error();
  }
}

struct AnswerCase {
  const char* what;
  std::string base, target, incoming;
  std::map<std::string, Pick> answers;
  std::string error{};     // the refusal, or empty
  bool unchanged = false;  // the result is the target's text
  Names tracks{}, taken{}, added{}, removed{};
};

TEST(ThreeWayMerge, AnswersToQuestions) {
  const std::string group =
      track("GroupTrack", "1", "Drums", V1) + track("AudioTrack", "2", "Kick", "", "1");
  auto drums = [](const std::string& v) {
    return live_set(
        {track("GroupTrack", "1", "Drums", v) + track("AudioTrack", "2", "Kick", "", "1")});
  };
  auto tempo = [](const char* t) {
    SetParts p;
    p.tempo = t;
    return band(V1, "", p);
  };
  auto main = [](const std::string& m) {
    SetParts p;
    p.main = m;
    return band(V1, "", p);
  };
  const std::string both_asked = "'Bass' was changed on both sides and needs an answer.";
  const AnswerCase cases[] = {
      {"both changed, no answer", band(V1), band(V2), band(V3), {}, both_asked},
      {"both changed, target", band(V1), band(V2), band(V3), {{"1", Pick::Target}}, "", true},
      {"both changed, incoming",
       band(V1),
       band(V2),
       band(V3),
       {{"1", Pick::Incoming}},
       "",
       false,
       {"Bass", "Keys", "Main"},
       {"Bass"}},
      {"both changed, both",
       band(V1),
       band(V2),
       band(V3),
       {{"1", Pick::Both}},
       "",
       false,
       {"Bass", "Bass (merged)", "Keys", "Main"},
       {},
       {"Bass (merged)"}},
      {"target removed, incoming",
       band(V1),
       band(std::nullopt),
       band(V3),
       {{"1", Pick::Incoming}},
       "",
       false,
       {"Bass", "Keys", "Main"},
       {},
       {"Bass"}},
      {"target removed, both",
       band(V1),
       band(std::nullopt),
       band(V3),
       {{"1", Pick::Both}},
       "",
       false,
       {"Bass", "Keys", "Main"},
       {},
       {"Bass"}},
      {"target removed, target",
       band(V1),
       band(std::nullopt),
       band(V3),
       {{"1", Pick::Target}},
       "",
       true},
      {"incoming removed, incoming",
       band(V1),
       band(V2),
       band(std::nullopt),
       {{"1", Pick::Incoming}},
       "",
       false,
       {"Keys", "Main"},
       {},
       {},
       {"Bass"}},
      {"incoming removed, both",
       band(V1),
       band(V2),
       band(std::nullopt),
       {{"1", Pick::Both}},
       "'Bass' can't be kept twice."},
      {"planned take held back", band(V1), band(V1), band(V3), {{"1", Pick::Target}}, "", true},
      {"planned take, both",
       band(V1),
       band(V1),
       band(V3),
       {{"1", Pick::Both}},
       "",
       false,
       {"Bass", "Keys", "Main"},
       {"Bass"}},
      {"planned removal held back",
       band(V1),
       band(V1),
       band(std::nullopt),
       {{"1", Pick::Target}},
       "",
       true},
      {"two questions, none answered", band(V1, V1), band(V2, V2), band(V3, V3), {}, both_asked},
      {"two questions, one answered",
       band(V1, V1),
       band(V2, V2),
       band(V3, V3),
       {{"1", Pick::Incoming}},
       "'Keys' was changed on both sides and needs an answer."},
      {"answer for no row", band(V1), band(V1), band(V1), {{"zzz", Pick::Incoming}}, "", true},
      {"group, both",
       live_set({group}),
       drums(V2),
       drums(V3),
       {{"1", Pick::Both}},
       "'Drums' can't be kept twice."},
      {"tempo, both",
       tempo("120"),
       tempo("100"),
       tempo("128"),
       {{"tempo", Pick::Both}},
       "'128' can't be kept twice."},
      {"main, both",
       main(V1),
       main(V2),
       main(V3),
       {{"main", Pick::Both}},
       "'Main' can't be kept twice."},
      {"main, no answer",
       main(V1),
       main(V2),
       main(V3),
       {},
       "'Main' was changed on both sides and needs an answer."},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = three_way_merge({.base = c.base,
                              .target = c.target,
                              .incoming = c.incoming,
                              .answers = c.answers,
                              .folder = "/p",
                              .suffix = " (merged)"});
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    if (c.unchanged) {
      EXPECT_TRUE(r->text == c.target);
      continue;
    }
    EXPECT_EQ(summary_tracks(r->text), c.tracks);
    EXPECT_EQ(r->report.taken, c.taken);
    EXPECT_EQ(r->report.added, c.added);
    EXPECT_EQ(r->report.removed, c.removed);
  }
}

// The other tracks' sends point at return tracks by their place: a return added back or taken
// out would send everything to the wrong return, so an answer that would do either changes
// nothing and says so.
TEST(ThreeWayMerge, NeverAddsOrRemovesAReturnTrack) {
  auto sends = [](std::optional<std::string> reverb) {
    std::string tracks = track("AudioTrack", "1", "Bass",
                               "<DeviceChain><Mixer><Sends><TrackSendHolder Id=\"0\" />"
                               "<TrackSendHolder Id=\"1\" /></Sends></Mixer></DeviceChain>");
    tracks += track("ReturnTrack", "2", "Delay");
    if (reverb) tracks += track("ReturnTrack", "3", "Reverb", *reverb);
    return live_set({tracks});
  };
  struct Case {
    const char* what;
    std::string target, incoming;
    std::string note;
  };
  const Case cases[] = {
      {"removed here, changed there", sends(std::nullopt), sends(V3),
       "Return track 'Reverb' was removed here and stays out; return tracks aren't added or "
       "removed by a merge yet."},
      {"changed here, removed there", sends(V2), sends(std::nullopt),
       "Return track 'Reverb' was removed on the other side and stays; return tracks aren't "
       "added or removed by a merge yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = three_way_merge({.base = sends(V1),
                              .target = c.target,
                              .incoming = c.incoming,
                              .answers = {{"3", Pick::Incoming}},
                              .folder = "/p",
                              .suffix = " (merged)"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->text == c.target);
    EXPECT_TRUE(r->report.added.empty() && r->report.removed.empty());
    EXPECT_EQ(r->report.report.notes, std::vector<std::string>{c.note});
  }
}

TEST(ThreeWayMerge, SecondCopyAndNewTrackIds) {
  auto both = three_way_merge({.base = band(V1),
                               .target = band(V2),
                               .incoming = band(V3),
                               .answers = {{"1", Pick::Both}},
                               .folder = "/p",
                               .suffix = " (merged)"});
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(both->report.report.notes,
            Names{"'Bass' is called 'Bass (merged)' here: this set already has a 'Bass'."});
  // The second copy goes directly after the target's track, under the next free track Id.
  EXPECT_NE(both->text.find(
                V2 + "<DeviceChain><Mixer /></DeviceChain></AudioTrack><AudioTrack Id=\"3\">"),
            std::string::npos);
  EXPECT_EQ(both->report.ids, (std::map<std::string, std::string>{{"1", "3"}, {"2", "2"}}));
}

TEST(ThreeWayMerge, AddsRemovesTempoAndLocators) {
  SetParts b{track("AudioTrack", "1", "Bass") + track("MidiTrack", "2", "Keys")};
  b.locators = "<Locator Id=\"3\"><Time Value=\"4\" /><Name Value=\"Verse\" /></Locator>";
  SetParts t = b;
  SetParts i{track("AudioTrack", "1", "Bass") +
             track("MidiTrack", "5", "Pad &amp; &quot;Strings&quot;")};
  i.tempo = "128";
  i.locators = "<Locator Id=\"1\"><Time Value=\"8\" /><Name Value=\"A &amp; B\" /></Locator>";
  auto r = three_way_merge(
      {.base = live_set(b), .target = live_set(t), .incoming = live_set(i), .folder = "/p"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->report.removed, Names{"Keys"});
  EXPECT_EQ(r->report.added, Names{"Pad & \"Strings\""});
  EXPECT_EQ(r->report.locators, (Names{"+ locator 'A & B'", "- locator 'Verse'"}));
  EXPECT_EQ(r->report.ids.at("5"), "3");
  EXPECT_NE(r->text.find("<Tempo><Manual Value=\"128\" />"), std::string::npos);
  EXPECT_NE(r->text.find("<Locators><Locator Id=\"4\"><Time Value=\"8\" /><Name Value=\"A &amp; "
                         "B\" /></Locator></Locators>"),
            std::string::npos);
  EXPECT_EQ(summary_tracks(r->text), (Names{"Bass", "Pad & \"Strings\"", "Main"}));
}

TEST(ThreeWayMerge, MainTrackAndTempoTakenApart) {
  SetParts base{track("AudioTrack", "1", "Bass")};
  base.main = V1;
  SetParts target = base;
  target.tempo = "100";
  SetParts incoming = base;
  incoming.main = V3;
  // The incoming main track comes with the target's tempo, its own tempo row not taken.
  auto r = three_way_merge({.base = live_set(base),
                            .target = live_set(target),
                            .incoming = live_set(incoming),
                            .folder = "/p"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_NE(
      r->text.find("<MainTrack>" + V3 + "<DeviceChain><Mixer><Tempo><Manual Value=\"100\" />"),
      std::string::npos);

  // A tempo taken alone replaces only the Manual element; the value is escaped there, so an odd
  // incoming text can't break the element open.
  incoming = base;
  incoming.tempo = "12&quot;0";
  r = three_way_merge({.base = live_set(base),
                       .target = live_set(base),
                       .incoming = live_set(incoming),
                       .folder = "/p"});
  ASSERT_TRUE(r) << r.error();
  auto doc = parse_set_xml(r->text);
  ASSERT_TRUE(doc) << doc.error();
  auto models = prepare_set_models(*doc, *doc, *doc, {});
  ASSERT_TRUE(models);
  EXPECT_EQ(models->target.tempo, std::optional<std::string>("12\"0"));
  std::string expected = live_set(base);
  expected.replace(expected.find("<Manual Value=\"120\" />"), 22, "<Manual Value=\"12&quot;0\" />");
  EXPECT_EQ(r->text, expected);
}

TEST(ThreeWayMerge, RefusesResultsLiveCantOpen) {
  // A group whose only member goes away.
  auto group = track("GroupTrack", "1", "Drums");
  auto member = track("AudioTrack", "2", "Kick", "", "1");
  auto r = three_way_merge({.base = live_set({group + member}),
                            .target = live_set({group + member}),
                            .incoming = live_set({group}),
                            .folder = "/p"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "The group 'Drums' would end up with no tracks in it, which Live can't open. Nothing "
            "was changed.");

  // An incoming set that holds one track twice would replace the same bytes twice.
  std::string doubled = band(V3);
  std::string bass = track("AudioTrack", "1", "Bass", V3);
  doubled.insert(doubled.find(bass), bass);
  auto overlap =
      three_way_merge({.base = band(V1), .target = band(V1), .incoming = doubled, .folder = "/p"});
  ASSERT_FALSE(overlap);
  EXPECT_EQ(overlap.error(), "internal error: two changes of the set overlap; nothing was changed");
}

std::string self_closed_tracks(std::string set) {
  std::size_t open = set.find("<Tracks>");
  std::size_t close = set.find("</Tracks>") + 9;
  return set.replace(open, close - open, "<Tracks />");
}

// Sets as older Live versions and odd writers leave them: an empty Tracks written as one tag,
// scenes counted in SceneNames (Live 10). A merge that adds a track and a copy of a track both
// land inside Tracks, fit the clip slots, and keep every Id unique. A set without NextPointeeId
// (Live 9) takes neither.
TEST(SetShapes, MergeAndCopyIntoOlderSets) {
  std::string slots;
  for (int i = 0; i < 3; ++i)
    slots += "<ClipSlot Id=\"" + std::to_string(i) + "\"><LomId Value=\"0\" /><ClipSlot><Value>" +
             (i > 0 ? "<AudioClip />" : "") + "</Value></ClipSlot></ClipSlot>";
  const std::string newcomer =
      track("AudioTrack", "4", "New",
            "<AutomationTarget Id=\"5\" /><DeviceChain><MainSequencer><ClipSlotList>" + slots +
                "</ClipSlotList></MainSequencer></DeviceChain>");
  SetParts live10{track("AudioTrack", "1", "Old")};
  live10.scenes = "<SceneNames><Scene Value=\"\" /><Scene Value=\"\" /></SceneNames>";
  struct Shape {
    const char* what;
    std::string target;
    Names tracks;
    std::size_t slots;
  };
  const Shape shapes[] = {
      {"empty Tracks as one tag", self_closed_tracks(live_set({""})), {"New", "Main"}, 2},
      {"SceneNames", live_set(live10), {"Old", "New", "Main"}, 2},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    std::string incoming = s.target;
    std::size_t at = incoming.find("</Tracks>");
    if (at == std::string::npos)
      incoming = live_set({newcomer});
    else
      incoming.insert(at, newcomer);
    auto merged = three_way_merge(
        {.base = s.target, .target = s.target, .incoming = incoming, .folder = "/p"});
    auto copied = copy_tracks_into_set(s.target, incoming, {"4"}, {}, "/p", std::nullopt);
    for (const auto* result :
         {merged ? &merged->text : nullptr, copied ? &copied->text : nullptr}) {
      ASSERT_TRUE(result) << (merged ? copied.error() : merged.error());
      EXPECT_EQ(summary_tracks(*result), s.tracks);
      auto doc = parse_set_xml(*result);
      ASSERT_TRUE(doc);
      auto models = prepare_set_models(*doc, *doc, *doc, {});
      ASSERT_TRUE(models);
      Node list = doc->child_at_path(models->target.tracks.back().element,
                                     "DeviceChain/MainSequencer/ClipSlotList");
      std::size_t n = 0;
      for (Node c = doc->first_element_child(list); c != xml::kNoNode;
           c = doc->next_element_sibling(c))
        ++n;
      EXPECT_EQ(n, s.slots);
      for (const auto& [id, count] : count_pointee_ids(*doc)) EXPECT_EQ(count, 1u) << "id " << id;
    }
  }

  SetParts old{track("AudioTrack", "1", "Old", "<AutomationTarget Id=\"5\" />")};
  old.next = "";
  const std::string live9 = live_set(old);
  std::string incoming = live9;
  incoming.insert(incoming.find("</Tracks>"), newcomer);
  auto merged =
      three_way_merge({.base = live9, .target = live9, .incoming = incoming, .folder = "/p"});
  auto copied = copy_tracks_into_set(live9, incoming, {"4"}, {}, "/p", std::nullopt);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error(), "no NextPointeeId in target");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "no NextPointeeId in target");
}

// A track's sends as a mixer holds them: one level per return, each with a pointee of its own.
std::string sends(const std::vector<std::pair<std::string, int>>& levels,
                  const std::string& more = "") {
  std::string out = "<DeviceChain>" + more + "<Mixer><Sends>";
  for (std::size_t i = 0; i < levels.size(); ++i)
    out += "<TrackSendHolder Id=\"" + std::to_string(i) + "\"><Send><Manual Value=\"" +
           levels[i].first + "\" /><AutomationTarget Id=\"" + std::to_string(levels[i].second) +
           "\" /></Send></TrackSendHolder>";
  return out + "</Sends></Mixer></DeviceChain>";
}

// The send levels of the set's track of that name, in order.
Names send_levels(const std::string& text, const std::string& name) {
  auto doc = parse_set_xml(text);
  EXPECT_TRUE(doc);
  auto models = prepare_set_models(*doc, *doc, *doc, {});
  EXPECT_TRUE(models);
  Names out;
  for (const TrackModel& t : models->target.tracks) {
    if (t.name != name) continue;
    Node list = doc->child_at_path(t.element, "DeviceChain/Mixer/Sends");
    for (Node h = doc->first_element_child(list); h != xml::kNoNode;
         h = doc->next_element_sibling(h))
      out.push_back(path_value(*doc, h, "Send/Manual").value_or("?"));
  }
  return out;
}

// The merge keeps the target's returns; every copied track's sends follow the return they went
// to, never its place. A send the incoming set has no return for keeps the target's level, or
// Live's level for a new send on a track new to the set.
TEST(ThreeWayMerge, SendsFollowTheirReturn) {
  auto returns = [](bool reverb) {
    return (reverb ? track("ReturnTrack", "10", "Reverb") : "") +
           track("ReturnTrack", "11", "Delay");
  };
  auto piano = [](const std::vector<std::pair<std::string, int>>& levels) {
    return track("MidiTrack", "1", "PIANO", sends(levels));
  };
  const std::string base = live_set({piano({{"0.1", 100}, {"0.2", 101}}) + returns(true)});
  const std::string fresh = "0.0003162277571";
  struct Case {
    const char* what;
    std::string target, incoming;
    Names piano, added;  // the levels of PIANO and of the added track "New"
  };
  const Case cases[] = {
      {"the incoming side deleted Reverb and changed PIANO's Delay",
       base,
       live_set({piano({{"0.7", 101}}) + track("AudioTrack", "2", "New", sends({{"0.4", 102}})) +
                 returns(false)}),
       {"0.1", "0.7"},
       {fresh, "0.4"}},
      {"the target deleted Reverb, the incoming side changed both of PIANO's sends",
       live_set({piano({{"0.2", 101}}) + returns(false)}),
       live_set({piano({{"0.6", 100}, {"0.7", 101}}) +
                 track("AudioTrack", "2", "New", sends({{"0.3", 102}, {"0.4", 103}})) +
                 returns(true)}),
       {"0.7"},
       {"0.4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = three_way_merge({.base = base,
                              .target = c.target,
                              .incoming = c.incoming,
                              .answers = {{"1", Pick::Incoming}},
                              .folder = "/p"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->report.taken, Names{"PIANO"});
    EXPECT_EQ(send_levels(r->text, "PIANO"), c.piano);
    EXPECT_EQ(send_levels(r->text, "New"), c.added);
  }
}

// A track in the group its ungrouping removes on the other side.
const std::string kToGroup =
    "<DeviceChain><AudioOutputRouting><Target Value=\"AudioOut/GroupTrack\" /><UpperDisplayString "
    "Value=\"Group\" /><LowerDisplayString Value=\"\" /></AudioOutputRouting></DeviceChain>";
const std::string kToMain =
    "<DeviceChain><AudioOutputRouting><Target Value=\"AudioOut/Main\" /><UpperDisplayString "
    "Value=\"Main\" /><LowerDisplayString Value=\"\" /></AudioOutputRouting></DeviceChain>";

// The group each track of the set names, by name, and whether it plays into a group; a group
// that the set lacks shows as "missing".
std::map<std::string, std::string> memberships(const std::string& text) {
  auto doc = parse_set_xml(text);
  EXPECT_TRUE(doc);
  auto models = prepare_set_models(*doc, *doc, *doc, {});
  EXPECT_TRUE(models);
  std::map<std::string, std::string> names, out;
  for (const TrackModel& t : models->target.tracks) names[t.id] = t.name;
  for (const TrackModel& t : models->target.tracks) {
    std::string g = path_value(*doc, t.element, "TrackGroupId").value_or("-1");
    std::string in = g == "-1" ? "top" : names.count(g) ? names[g] : "missing";
    out[t.name] = in + "/" +
                  path_value(*doc, t.element, "DeviceChain/AudioOutputRouting/Target").value_or("");
  }
  return out;
}

// One side ungroups Drums (removes the group, Kick back to the top), the other adds Snare to it:
// the plan asks, and whichever way it is answered, no track names a group the set lacks.
TEST(ThreeWayMerge, GroupRemovedWhileATrackWasAddedToIt) {
  const std::string drums = track("GroupTrack", "1", "Drums");
  const std::string base = live_set({drums + track("AudioTrack", "2", "Kick", kToGroup, "1")});
  const std::string ungrouped = live_set({track("AudioTrack", "2", "Kick", kToMain)});
  const std::string added = live_set({drums + track("AudioTrack", "2", "Kick", kToGroup, "1") +
                                      track("AudioTrack", "3", "Snare", kToGroup, "1")});
  using M = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    std::string target, incoming;
    Pick answer;
    M tracks;
  };
  const Case cases[] = {
      {"ungrouped here, removal kept", ungrouped, added, Pick::Target,
       M{{"Kick", "top/AudioOut/Main"}, {"Snare", "top/AudioOut/Main"}}},
      {"ungrouped here, group brought back", ungrouped, added, Pick::Incoming,
       M{{"Drums", "top/"}, {"Kick", "top/AudioOut/Main"}, {"Snare", "Drums/AudioOut/GroupTrack"}}},
      {"ungrouped there, group kept", added, ungrouped, Pick::Target,
       M{{"Drums", "top/"}, {"Kick", "top/AudioOut/Main"}, {"Snare", "Drums/AudioOut/GroupTrack"}}},
      {"ungrouped there, removal taken", added, ungrouped, Pick::Incoming,
       M{{"Kick", "top/AudioOut/Main"}, {"Snare", "top/AudioOut/Main"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto plan = plan_merge(base, c.target, c.incoming, {});
    ASSERT_TRUE(plan) << plan.error();
    auto row = std::find_if(plan->items.begin(), plan->items.end(),
                            [](const records::MergeQuestion& q) { return q.key == "1"; });
    ASSERT_NE(row, plan->items.end());
    EXPECT_EQ(row->action, records::Action::Ask);
    EXPECT_EQ(plan->notes,
              Names{"'Drums' was removed on one side, but 'Snare' was added to it on the other."});
    auto unanswered =
        three_way_merge({.base = base, .target = c.target, .incoming = c.incoming, .folder = "/p"});
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error(), "'Drums'" + std::string(kNeedsAnswer));
    auto r = three_way_merge({.base = base,
                              .target = c.target,
                              .incoming = c.incoming,
                              .answers = {{"1", c.answer}},
                              .folder = "/p"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(memberships(r->text), c.tracks);
  }
}

// The set with its header naming that Live's set format, and its routings to the main track in
// that Live's words.
std::string of_live(std::string set, const std::string& minor_version) {
  const std::string tag = "MajorVersion=\"5\"";
  set.replace(set.find(tag), tag.size(), tag + " MinorVersion=\"" + minor_version + "\"");
  if (minor_version.starts_with("12")) return set;
  for (std::size_t at; (at = set.find("AudioOut/Main")) != std::string::npos;)
    set.replace(at, 13, "AudioOut/Master");
  return set;
}

// A track one side moves into a group stands in the group's block in the merged set, where it
// stood on that side; the merges of an ungrouping with a track added to the group keep every
// group's members right after it. A track left without its group plays into the main track by
// the name the set's Live gives it.
TEST(ThreeWayMerge, GroupMembersStandInTheirGroupsBlock) {
  auto song = [](bool moved, const std::string& pad) {
    std::string loop =
        track("AudioTrack", "1", "ld loop", moved ? kToGroup : kToMain, moved ? "4" : "-1");
    return live_set({(moved ? "" : loop) + track("GroupTrack", "2", "bus pd JM") +
                     track("AudioTrack", "3", "pd 1", pad, "2") +
                     track("GroupTrack", "4", "bus ld acc JM") + (moved ? loop : "") +
                     track("AudioTrack", "5", "acc", kToGroup, "4")});
  };
  auto moved = three_way_merge(
      {.base = song(false, V1), .target = song(false, V2), .incoming = song(true, V1)});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(summary_tracks(moved->text),
            (Names{"bus pd JM", "pd 1", "bus ld acc JM", "ld loop", "acc", "Main"}));
  EXPECT_EQ(moved->report.taken, Names{"ld loop"});
  EXPECT_EQ(find_set_fault(moved->text, song(false, V2)), std::nullopt);

  const std::string drums = track("GroupTrack", "1", "Drums");
  const std::string base = live_set({drums + track("AudioTrack", "2", "Kick", kToGroup, "1") +
                                     track("AudioTrack", "4", "Bass", kToMain)});
  const std::string ungrouped = live_set(
      {track("AudioTrack", "2", "Kick", kToMain) + track("AudioTrack", "4", "Bass", kToMain)});
  const std::string added = live_set({drums + track("AudioTrack", "2", "Kick", kToGroup, "1") +
                                      track("AudioTrack", "4", "Bass", kToMain) +
                                      track("AudioTrack", "3", "Snare", kToGroup, "1")});
  for (const std::string& version : {std::string("11.0_11202"), std::string("12.0_12203")}) {
    for (Pick answer : {Pick::Target, Pick::Incoming}) {
      for (bool here : {true, false}) {
        SCOPED_TRACE(version + (answer == Pick::Target ? " target" : " incoming") +
                     (here ? " ungrouped here" : " ungrouped there"));
        const std::string target = of_live(here ? ungrouped : added, version);
        const std::string incoming = of_live(here ? added : ungrouped, version);
        auto r = three_way_merge({.base = of_live(base, version),
                                  .target = target,
                                  .incoming = incoming,
                                  .answers = {{"1", answer}},
                                  .folder = "/p"});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(find_set_fault(r->text, target), std::nullopt);
        const std::string main = version.starts_with("12") ? "AudioOut/Main" : "AudioOut/Master";
        for (const auto& [name, in] : memberships(r->text)) {
          if (in.starts_with("top/AudioOut/M")) {
            EXPECT_EQ(in, "top/" + main) << name;
          }
        }
      }
    }
  }
}

// A track one side adds routed to a track the other side deletes: the merge resets that routing
// as it does for copied tracks, says so, and asks nothing.
TEST(ThreeWayMerge, ResetsRoutingsToATrackTheOtherSideDeleted) {
  const std::string to_bus =
      "<DeviceChain><AudioOutputRouting><Target Value=\"AudioOut/Track.2/TrackIn\" />"
      "<UpperDisplayString Value=\"bus premaster JM\" /><LowerDisplayString Value=\"Track In\" "
      "/></AudioOutputRouting></DeviceChain>";
  const std::string keys = track("AudioTrack", "1", "Keys");
  const std::string bus = track("AudioTrack", "2", "bus premaster JM");
  const std::string base = of_live(live_set({keys + bus}), "11.0_11202");
  const std::string target =
      of_live(live_set({keys + bus + track("AudioTrack", "3", "Vox", to_bus)}), "11.0_11202");
  const std::string incoming = of_live(live_set({keys}), "11.0_11202");
  auto plan = plan_merge(base, target, incoming, {});
  ASSERT_TRUE(plan) << plan.error();
  for (const auto& row : plan->items) EXPECT_NE(row.action, records::Action::Ask) << row.name;
  auto r = three_way_merge({.base = base, .target = target, .incoming = incoming});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(find_set_fault(r->text, target), std::nullopt);
  EXPECT_EQ(memberships(r->text),
            (std::map<std::string, std::string>{{"Keys", "top/"}, {"Vox", "top/AudioOut/Master"}}));
  EXPECT_EQ(r->report.report.notes,
            Names{"'Vox' was routed to 'bus premaster JM', which the other side deleted; that "
                  "routing now uses the default."});
}

// Routings are reset only when what they point at is not in the merged set: the main track (Live
// 10 records from it as Track.-1), the returns and the tracks the set keeps stay; the note counts
// the routings that were reset and names their tracks.
TEST(ThreeWayMerge, ResetsOnlyRoutingsToTracksTheSetLacks) {
  auto input = [](const std::string& target) {
    return "<DeviceChain><AudioInputRouting><Target Value=\"" + target +
           "\" /><UpperDisplayString Value=\"x\" /><LowerDisplayString Value=\"y\" "
           "/></AudioInputRouting></DeviceChain>";
  };
  const std::string kept = track("AudioTrack", "1", "Bass") + track("ReturnTrack", "5", "Reverb");
  const std::string base = live_set({kept});
  const std::string incoming =
      live_set({kept + track("AudioTrack", "2", "Resample", input("AudioIn/Track.-1/TrackOut")) +
                track("AudioTrack", "3", "From bass", input("AudioIn/Track.1/TrackOut")) +
                track("AudioTrack", "4", "From return", input("AudioIn/Track.5/PostFxOut")) +
                track("AudioTrack", "6", "From gone", input("AudioIn/Track.9/TrackOut"))});
  auto r = three_way_merge({.base = base, .target = base, .incoming = incoming, .folder = "/p"});
  ASSERT_TRUE(r) << r.error();
  auto doc = parse_set_xml(r->text);
  ASSERT_TRUE(doc);
  auto models = prepare_set_models(*doc, *doc, *doc, {});
  ASSERT_TRUE(models);
  std::map<std::string, std::string> inputs;
  for (const TrackModel& t : models->target.tracks)
    inputs[t.name] =
        path_value(*doc, t.element, "DeviceChain/AudioInputRouting/Target").value_or("") + " " +
        path_value(*doc, t.element, "DeviceChain/AudioInputRouting/UpperDisplayString")
            .value_or("");
  EXPECT_EQ(inputs["Resample"], "AudioIn/Track.-1/TrackOut x");
  EXPECT_EQ(inputs["From bass"], "AudioIn/Track.1/TrackOut x");
  EXPECT_EQ(inputs["From return"], "AudioIn/Track.5/PostFxOut x");
  EXPECT_EQ(inputs["From gone"], "AudioIn/External/S0 Ext. In");
  EXPECT_EQ(r->report.report.notes,
            Names{"1 routing(s) pointed at tracks that didn't come along; they now use the default "
                  "input/output: 'From gone'."});
}

// A group that Live itself left empty in the target (real sets have them) stays as it is; only
// a group that the merge empties is refused.
TEST(ThreeWayMerge, LeavesAGroupThatWasAlreadyEmpty) {
  const std::string empty = track("GroupTrack", "1", "Empty");
  const std::string base = live_set({empty + track("AudioTrack", "2", "Bass", V1)});
  const std::string incoming = live_set({empty + track("AudioTrack", "2", "Bass", V2)});
  auto same = three_way_merge({.base = base, .target = base, .incoming = base, .folder = "/p"});
  ASSERT_TRUE(same) << same.error();
  EXPECT_TRUE(same->text == base);
  auto r = three_way_merge({.base = base, .target = base, .incoming = incoming, .folder = "/p"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->report.taken, Names{"Bass"});
  EXPECT_EQ(summary_tracks(r->text), (Names{"Empty", "Bass", "Main"}));
}

// The root element's version of the set, as Live writes it.
std::string version_of(const std::string& text) {
  std::size_t at = text.find("<Ableton ");
  return text.substr(at, text.find('>', at) + 1 - at);
}

// A merge of sets saved by Live 10.0.6 and 10.1 writes 10.1's tracks under 10.1's header and says
// so in its plan; one that brings nothing of the later set keeps the target's header.
TEST(ThreeWayMerge, DeclaresTheLaterLiveVersionItsTracksNeed) {
  auto live101 =
      read_live_set_text(read_file(fs::path(DOVREL_CORPUS_DIR) / "als/dawtool/example-120.als"));
  ASSERT_TRUE(live101) << live101.error();
  const std::string newer = version_of(*live101);
  ASSERT_NE(newer.find("Creator=\"Ableton Live 10.1.7\""), std::string::npos);
  const std::string older =
      "<Ableton MajorVersion=\"5\" MinorVersion=\"10.0_377\" SchemaChangeCount=\"1\" "
      "Creator=\"Ableton Live 10.0.6\" Revision=\"0000000000000000000000000000000000000000\">";
  std::string live100 = *live101;
  live100.replace(live100.find(newer), newer.size(), older);
  const std::string changed = rename_first_track(*live101);
  const std::string note = "The merged set needs Live 10.1.7 or later.";
  struct Case {
    const char* what;
    std::string target, incoming;
    std::string header;
    Names notes;
  };
  const Case cases[] = {
      {"10.1's track into 10.0.6's set", live100, changed, newer, {note}},
      {"10.0.6's track into 10.1's set", *live101, rename_first_track(live100), newer, {}},
      {"nothing of 10.1 comes over", live100, *live101, older, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& base = c.target == live100 ? live100 : *live101;
    auto plan = plan_merge(base, c.target, c.incoming, {});
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->notes, c.notes);
    auto r =
        three_way_merge({.base = base, .target = c.target, .incoming = c.incoming, .folder = "/p"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(version_of(r->text), c.header);
    EXPECT_EQ(r->report.report.notes, c.notes);
  }
}

TEST(RenumberIds, RefusesRepeatedIdsAndOverlaps) {
  auto set = live_set({track("AudioTrack", "1", "A", "<AutomationTarget Id=\"5\" />")});
  std::size_t at = set.find("</Tracks>");
  auto twice = renumber_ids(
      set, {{at, at, "<AudioTrack Id=\"2\"><AutomationTarget Id=\"5\" /></AudioTrack>"}});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "internal error: id 5 used twice after copying; nothing was changed");
  // An Id the set already used twice may stay so.
  std::string doubled = set;
  doubled.insert(at, "<AudioTrack Id=\"3\"><AutomationTarget Id=\"5\" /></AudioTrack>");
  auto kept = renumber_ids(doubled, {{at, at, "<AudioTrack Id=\"2\" />"}});
  EXPECT_TRUE(kept) << kept.error();
  auto overlap = renumber_ids(set, {{10, 20, "x"}, {15, 25, "y"}});
  ASSERT_FALSE(overlap);
  EXPECT_EQ(overlap.error(), "internal error: two changes of the set overlap; nothing was changed");
  // Two insertions at one point come out in the order given.
  auto ordered = renumber_ids(set, {{at, at, "<!--1-->"}, {at, at, "<!--2-->"}});
  ASSERT_TRUE(ordered) << ordered.error();
  EXPECT_NE(ordered->find("<!--1--><!--2--></Tracks>"), std::string::npos);
}

}  // namespace
}  // namespace dovrel::daw::ableton
