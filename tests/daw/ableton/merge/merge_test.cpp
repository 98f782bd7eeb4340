// Applying merges: identical sets merge to the target's exact bytes (every corpus set), the
// answers to questions, taken and added tracks, tempo, locators and the checks of the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/fixture.h"
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton::merge {
namespace {

using records::Pick;
using test::live_set;
using test::track;
namespace fs = std::filesystem;

std::vector<std::string> summary_tracks(const std::string& text) {
  auto s = ::dovrel::ableton::summarize_set(text);
  EXPECT_TRUE(s) << (s ? "" : s.error());
  std::vector<std::string> names;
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

class IdenticalMerge : public ::testing::TestWithParam<std::string> {};

// A merge that changes nothing must hand back exactly the bytes Live wrote.
TEST_P(IdenticalMerge, GivesTheTargetsBytes) {
  std::ifstream in(GetParam(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto text = ::dovrel::ableton::read_live_set_text(bytes.str());
  if (!text || !xml::Document::parse(*text)) GTEST_SKIP() << "not a readable set";
  auto plan = plan_merge(*text, *text, *text, {});
  ASSERT_TRUE(plan) << plan.error();
  for (const auto& row : plan->items) EXPECT_EQ(row.action, records::Action::Keep);
  auto result = three_way_merge(*text, *text, *text, {}, {}, {}, "/p", " (merged)");
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->text == *text);
  EXPECT_TRUE(result->report.taken.empty() && result->report.added.empty());
}

INSTANTIATE_TEST_SUITE_P(Corpus, IdenticalMerge, ::testing::ValuesIn(corpus_sets()),
                         [](const auto& info) {
                           std::string n = fs::path(info.param).stem().string();
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

std::string band(const std::string& bass_inner, const std::string& extra = "") {
  return live_set({track("AudioTrack", "1", "Bass", bass_inner) + "\n\t\t\t" +
                   track("MidiTrack", "2", "Keys") + extra});
}

TEST(ThreeWayMerge, QuestionsNeedAnswersWithTheirSentences) {
  auto base = band("<V Value=\"1\" />");
  auto target = band("<V Value=\"2\" />");
  auto incoming = band("<V Value=\"3\" />");
  auto none = three_way_merge(base, target, incoming, {}, {}, {}, "/p", " (merged)");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "'Bass' was changed on both sides and needs an answer.");

  auto keep = three_way_merge(base, target, incoming, {}, {{"1", Pick::Target}}, {}, "/p", "");
  ASSERT_TRUE(keep) << keep.error();
  EXPECT_EQ(keep->text, target);

  auto take = three_way_merge(base, target, incoming, {}, {{"1", Pick::Incoming}}, {}, "/p", "");
  ASSERT_TRUE(take) << take.error();
  EXPECT_EQ(take->report.taken, std::vector<std::string>{"Bass"});
  EXPECT_NE(take->text.find("<V Value=\"3\" />"), std::string::npos);
  EXPECT_EQ(summary_tracks(take->text), (std::vector<std::string>{"Bass", "Keys", "Main"}));

  auto both = three_way_merge(base, target, incoming, {}, {{"1", Pick::Both}}, {}, "/p",
                              " (merged)");
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(both->report.added, std::vector<std::string>{"Bass (merged)"});
  EXPECT_EQ(both->report.report.notes.front(),
            "'Bass' is called 'Bass (merged)' here: this set already has a 'Bass'.");
  EXPECT_EQ(summary_tracks(both->text),
            (std::vector<std::string>{"Bass", "Bass (merged)", "Keys", "Main"}));

  test::SetParts tb{""}, tt{""}, ti{""};
  tt.tempo = "100";
  ti.tempo = "128";
  auto twice = three_way_merge(live_set(tb), live_set(tt), live_set(ti), {},
                               {{"tempo", Pick::Both}}, {}, "/p", "");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "'128' can't be kept twice.");
}

TEST(ThreeWayMerge, AddsRemovesTempoAndLocators) {
  test::SetParts b{track("AudioTrack", "1", "Bass") + track("MidiTrack", "2", "Keys")};
  b.locators = "<Locator Id=\"3\"><Time Value=\"4\" /><Name Value=\"Verse\" /></Locator>";
  test::SetParts t = b;
  test::SetParts i{track("AudioTrack", "1", "Bass") + track("MidiTrack", "5", "Pad &amp; &quot;Strings&quot;")};
  i.tempo = "128";
  i.locators = "<Locator Id=\"1\"><Time Value=\"8\" /><Name Value=\"Chorus\" /></Locator>";
  auto r = three_way_merge(live_set(b), live_set(t), live_set(i), {}, {}, {}, "/p", "");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->report.removed, std::vector<std::string>{"Keys"});
  EXPECT_EQ(r->report.added, std::vector<std::string>{"Pad & \"Strings\""});
  EXPECT_EQ(r->report.locators,
            (std::vector<std::string>{"+ locator 'Chorus'", "- locator 'Verse'"}));
  EXPECT_EQ(r->report.ids.at("5"), "3");
  EXPECT_NE(r->text.find("<Tempo><Manual Value=\"128\" />"), std::string::npos);
  EXPECT_NE(r->text.find("<Locators><Locator Id=\"4\">"), std::string::npos);
  EXPECT_EQ(summary_tracks(r->text),
            (std::vector<std::string>{"Bass", "Pad & \"Strings\"", "Main"}));
}

TEST(ThreeWayMerge, EmptyGroupAndEmptyTracksElement) {
  // A group whose only member goes away.
  auto group = track("GroupTrack", "1", "Drums");
  auto member = track("AudioTrack", "2", "Kick", "", "1");
  auto base = live_set({group + member});
  auto incoming = live_set({group});
  auto r = three_way_merge(base, base, incoming, {}, {}, {}, "/p", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "The group 'Drums' would end up with no tracks in it, which Live can't open. Nothing "
            "was changed.");

  // Live can write an empty Tracks as one tag; new tracks still land inside it.
  std::string empty = live_set({""});
  std::string self_closed = empty;
  self_closed.replace(self_closed.find("<Tracks>"),
                      self_closed.find("</Tracks>") + 9 - self_closed.find("<Tracks>"),
                      "<Tracks />");
  auto added = three_way_merge(self_closed, self_closed, live_set({track("AudioTrack", "4", "New")}),
                               {}, {}, {}, "/p", "");
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(summary_tracks(added->text), (std::vector<std::string>{"New", "Main"}));
}

TEST(RenumberIds, RefusesRepeatedIdsAndOverlaps) {
  auto set = live_set({track("AudioTrack", "1", "A", "<AutomationTarget Id=\"5\" />")});
  std::size_t at = set.find("</Tracks>");
  auto twice = renumber_ids(set, {{at, at, "<AudioTrack Id=\"2\"><AutomationTarget Id=\"5\" /></AudioTrack>"}});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "internal error: id 5 used twice after copying; nothing was changed");
  auto overlap = renumber_ids(set, {{10, 20, "x"}, {15, 25, "y"}});
  ASSERT_FALSE(overlap);
  EXPECT_EQ(overlap.error(), "internal error: two changes of the set overlap; nothing was changed");
}

}  // namespace
}  // namespace dovrel::daw::ableton::merge
