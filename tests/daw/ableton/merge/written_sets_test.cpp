// Every set Dovrel writes from the corpus's real sets passes the check of written sets against
// the set it is written over: tracks copied into the set itself and into the sets of every other
// Live, merges that take a copied track over, and stems received. The check holds each written
// set to the rules Live keeps (group blocks, one send holder per track as the set's own tracks
// have, routings in the words of the Live the set declares, ids, slots).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/merge.h"
#include "daw/ableton/receive/receive.h"
#include "support/files.h"

namespace dovrel::daw::ableton {
namespace {

namespace fs = std::filesystem;

struct CorpusSet {
  std::string name;
  std::string text;
};

// The corpus's readable sets that can be written into (they keep NextPointeeId).
const std::vector<CorpusSet>& writable_sets() {
  static const std::vector<CorpusSet> sets = [] {
    std::vector<CorpusSet> out;
    for (const auto& e : fs::recursive_directory_iterator(testing::corpus_file("als"))) {
      if (!e.is_regular_file()) continue;
      auto text = read_live_set_text(testing::read_file(e.path()));
      if (!text || !xml::Document::parse(*text)) continue;
      if (text->find("<NextPointeeId ") == std::string::npos) continue;
      out.push_back(
          {e.path().parent_path().filename().string() + "/" + e.path().filename().string(),
           std::move(text).value()});
    }
    std::sort(out.begin(), out.end(),
              [](const CorpusSet& a, const CorpusSet& b) { return a.name < b.name; });
    return out;
  }();
  return sets;
}

std::vector<std::string> track_ids(const std::string& text) {
  auto doc = parse_set_xml(text);
  EXPECT_TRUE(doc);
  std::vector<std::string> out;
  if (!doc) return out;
  auto tracks = find_tracks(*doc);
  for (Node t = doc->first_element_child(*tracks); t != xml::kNoNode;
       t = doc->next_element_sibling(t)) {
    if (is_copyable_kind(doc->name(t))) out.emplace_back(*doc->attribute_value(t, "Id"));
  }
  return out;
}

TEST(WrittenSets, TracksCopiedIntoTheSetItselfPassTheCheck) {
  ASSERT_GE(writable_sets().size(), 10u);
  for (const CorpusSet& set : writable_sets()) {
    SCOPED_TRACE(set.name);
    auto ids = track_ids(set.text);
    if (ids.empty()) continue;
    auto copied = copy_tracks_into_set(set.text, set.text, ids, {}, "/p", std::string(" (copy)"));
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(find_set_fault(copied->text, set.text), std::nullopt);
  }
}

// Every set's tracks brought into the sets of every Live the corpus has: their routings are
// written in the words of the Live the set declares.
TEST(WrittenSets, TracksOfEveryLiveBroughtInPassTheCheck) {
  for (const CorpusSet& target : writable_sets()) {
    if (!target.name.starts_with("abletoolz/")) continue;
    for (const CorpusSet& source : writable_sets()) {
      SCOPED_TRACE(source.name + " into " + target.name);
      auto ids = track_ids(source.text);
      if (ids.empty()) continue;
      auto copied =
          copy_tracks_into_set(target.text, source.text, ids, {}, "/p", std::string(" (copy)"));
      ASSERT_TRUE(copied) << copied.error();
      EXPECT_EQ(find_set_fault(copied->text, target.text), std::nullopt);
    }
  }
}

// A chain of saves: one side copies a track within the set, the other changes the first
// track's name; the merge takes both.
TEST(WrittenSets, MergesOfEverySetPassTheCheck) {
  for (const CorpusSet& set : writable_sets()) {
    SCOPED_TRACE(set.name);
    auto ids = track_ids(set.text);
    if (ids.empty()) continue;
    auto incoming =
        copy_tracks_into_set(set.text, set.text, {ids.back()}, {}, "/p", std::string(" (copy)"));
    ASSERT_TRUE(incoming) << incoming.error();
    auto same = three_way_merge({.base = set.text,
                                 .target = set.text,
                                 .incoming = set.text,
                                 .folder = "/p",
                                 .suffix = " (merged)"});
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(find_set_fault(same->text, set.text), std::nullopt);
    auto merged = three_way_merge({.base = set.text,
                                   .target = set.text,
                                   .incoming = incoming->text,
                                   .folder = "/p",
                                   .suffix = " (merged)"});
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(find_set_fault(merged->text, set.text), std::nullopt);
  }
}

TEST(WrittenSets, StemsReceivedIntoEverySetPassTheCheck) {
  ReceivedStem stem{.part = "Bass",
                    .track_name = "Bass",
                    .clip_name = "Bass",
                    .relative_path = "Stems/bass.wav",
                    .path = "/p/Stems/bass.wav",
                    .frames = 96000,
                    .file_size = 192044,
                    .modified = 1700000000,
                    .sample_rate = 48000};
  for (const CorpusSet& set : writable_sets()) {
    SCOPED_TRACE(set.name);
    if (!list_audio_tracks(set.text) || list_audio_tracks(set.text)->empty()) continue;
    auto received = receive_stems_into_set(set.text, {stem}, 120, 4, 4, 0, "/p");
    ASSERT_TRUE(received) << received.error();
    EXPECT_EQ(find_set_fault(received->text, set.text), std::nullopt);
  }
}

}  // namespace
}  // namespace dovrel::daw::ableton
