/*
 * Tests how naming rules are stored and agreed on, and how track and clip names are judged. The
 * StoredRules tests use a folder store in a temporary directory under a fixed clock; records go in
 * through store_naming_rules or straight through the backend. The NamingCheck tests need no store:
 * they build set summaries in memory and compare the findings as whole lists, so level, wording
 * and order all count.
 */
#include "naming/naming.h"

#include <gtest/gtest.h>

#include <chrono>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dovrel::naming {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using records::Check;
using records::Level;

class StoredRules : public ::testing::Test {
 protected:
  StoredRules() {
    me_.user = "Ana";
    me_.machine = "Ana PC";
    me_.store_root = temp_ / "store";
    me_.projects["Song"] = {temp_ / "Song Project", std::nullopt, "main", false, false, {}};
  }
  backend::FolderBackend place() { return backend::FolderBackend(temp_ / "store", "Song"); }
  // Writes a record under any name, without the cleaning and dating that store_naming_rules does,
  // so a test picks the date itself. A failed ASSERT leaves only this helper, not the calling
  // test.
  void put(std::string_view name, const records::Rules& r) {
    auto p = place();
    ASSERT_TRUE(backend::put_record(p, "rules", name, r));
  }

  testing::TempDir temp_{"naming"};
  records::Settings me_;
  std::chrono::system_clock::time_point now_ =
      std::chrono::sys_days{std::chrono::year{2025} / 3 / 10} + 12h;
  // Reads now_ through this, so it is declared after now_: members are destroyed in reverse order,
  // and the clock is put back first.
  platform::ScopedClock clock_{[this] { return now_; }};
};

TEST_F(StoredRules, StoresCleanedPrefixesUnderThisComputersName) {
  // "drm" repeats "DRM" apart from case, so the first spelling stays. Outer spaces and trailing
  // separators go, which turns "VOX-" into "VOX" and "Gtr -_" into "Gtr". The empty entry, the
  // 14-letter one and the one with a control character are dropped without failing the call.
  auto stored = store_naming_rules(
      me_, "Song", {"DRM", "drm", " BAS ", "VOX-", "", "Fourteenletter", "Ke\x01y", "Gtr -_"});
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->prefixes, (std::vector<std::string>{"DRM", "BAS", "VOX", "Gtr"}));
  EXPECT_EQ(stored->updated, "2025-03-10T12:00:00+00:00");
  auto p = place();
  // Without an install id the record is named for the machine.
  auto back = backend::get_record<records::Rules>(p, "rules", "Ana-PC");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *stored);

  me_.install = "i-ana";
  // An empty list is stored as a record too, now under the install id.
  auto empty = store_naming_rules(me_, "Song", {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->prefixes.empty());
  EXPECT_TRUE(p.read_record("rules", "i-ana"));
}

TEST_F(StoredRules, TheNewestRecordIsAgreedAndOthersDiffer) {
  EXPECT_EQ(load_rules_view(me_, "Song"), records::RulesView{});
  // By date b is the newest, so it is the agreed one. a has another list and is reported; d is
  // older but has the same list, so it isn't. c has no prefixes and is left out of the differing
  // ones.
  put("a", {{"DRM"}, "Old", "", "", "2025-01-01T00:00:00+00:00"});
  put("b", {{"DRM", "BAS"}, "New", "", "", "2025-02-01T00:00:00+00:00"});
  put("c", {{}, "Off", "", "", "2024-01-01T00:00:00+00:00"});
  put("d", {{"DRM", "BAS"}, "Same", "", "", "2024-06-01T00:00:00+00:00"});
  auto p = place();
  // A record that can't be parsed is passed over, and the view is built from the others.
  ASSERT_TRUE(p.write_record("rules", "e", "not json"));
  auto view = load_rules_view(me_, "Song");
  ASSERT_TRUE(view.rules);
  EXPECT_EQ(view.rules->user, "New");
  EXPECT_EQ(view.differ, std::vector<std::string>{"Old"});
}

records::Track track(std::string name, bool named = true, std::string kind = "audio") {
  records::Track t;
  t.name = std::move(name);
  t.named = named;
  t.kind = std::move(kind);
  return t;
}

records::SetSummary set_of(std::vector<records::Track> tracks) {
  records::SetSummary s;
  s.tracks = std::move(tracks);
  return s;
}

TEST(NamingCheck, FindingsAndTheirSentences) {
  records::Rules drm{{"DRM", "BAS"}, "", "", "", ""};
  // Only the first clip counts as automatically named: the second lacks the track number and
  // counter, the third the time after its date.
  records::Track take = track("Vox");
  take.clips["AudioClip:1"].name = "1-Audio 0003 [2024-05-01 101502]";
  take.clips["AudioClip:2"].name = "Audio [2024-05-01 101502]";
  take.clips["AudioClip:3"].name = "1-Audio 0003 [2024-05-01]";
  struct Case {
    const char* what;
    daw::SetSummaries sets;
    std::optional<records::Rules> rules;
    std::vector<Check> checks;
  };
  const std::string own_fix =
      "Name them in Live (select the track, \u2318R / Ctrl+R), so your "
      "buddy knows what's what.";
  const std::string same_fix =
      "Give each its own name: Compare and Bring in tracks tell them apart by name.";
  // Same names are compared without case and shown in their first spelling, so Kick, Kick and kick
  // give 'Kick' ×3. Main and return tracks with unchanged names aren't reported. Rules with
  // prefixes raise these findings from Info to Fix. With two sets each finding names its set, and
  // S.logicx comes before Song.als although it is listed second here.
  const Case cases[] = {
      {"own names and same names, no rules",
       {{"Song.als", set_of({track("1-Audio", false), track("Bass"), track("bass"), track("Kick"),
                             track("Kick"), track("kick"), track("Main", false, "main"),
                             track("A-Return", false, "return")})}},
       std::nullopt,
       {{Level::Info, "1 track(s) still have Live's own name: '1-Audio'.", own_fix},
        {Level::Info, "Tracks with the same name: 'Bass' \u00d72, 'Kick' \u00d73.", same_fix}}},
      {"prefixes with rules; own names are not prefix breakers",
       {{"Song.als", set_of({track("drm kick"), track("DRMKick"), track("Kick DRM"), track("BAS_1"),
                             track("2-MIDI", false)})}},
       drm,
       {{Level::Fix, "1 track(s) still have Live's own name: '2-MIDI'.", own_fix},
        {Level::Fix, "2 track(s) don't follow your names (DRM, BAS): 'DRMKick', 'Kick DRM'.",
         "Start each name with one of them, like 'DRM Kick'."}}},
      {"automatic clip names",
       {{"Song.als", set_of({take})}},
       std::nullopt,
       {{Level::Info,
         "1 recorded clip(s) still have Live's automatic name, like '1-Audio 0003 [2024-05-01 "
         "101502]'.",
         "Rename the takes you keep (select the clip, \u2318R / Ctrl+R)."}}},
      {"empty prefixes are no rules",
       {{"Song.als", set_of({track("Kick"), track("x", false)})}},
       records::Rules{},
       {{Level::Info, "1 track(s) still have Live's own name: 'x'.", own_fix}}},
      {"two sets, one of them Logic's",
       {{"Song.als", set_of({track("A", false)})},
        {"S.logicx/Alternatives/000/ProjectData", set_of({track("K"), track("k")})}},
       std::nullopt,
       {{Level::Info,
         "Tracks with the same name in S.logicx/Alternatives/000/ProjectData: 'K' \u00d72.",
         "Give each its own name, so you can tell them apart."},
        {Level::Info, "1 track(s) in Song.als still have Live's own name: 'A'.", own_fix},
        {Level::Info,
         "2 sets in this project: 'S.logicx/Alternatives/000/ProjectData', 'Song.als'.",
         "Dovrel keeps every version, so one set is enough. Delete the old ones from the folder "
         "and save; they stay in the timeline."}}},
      {"a DAW's own names outside Live",
       {{"Beat.flp", set_of({track("Pattern 1", false)})}},
       std::nullopt,
       {{Level::Info, "1 track(s) still have FL Studio's own name: 'Pattern 1'.",
         "Name them in FL Studio, so your buddy knows what's what."}}},
  };
  for (const auto& c : cases) EXPECT_EQ(naming_check(c.sets, c.rules), c.checks) << c.what;
}

TEST(NamingCheck, SmallRules) {
  EXPECT_EQ(format_name_list({"Bass", "Pad"}), "'Bass', 'Pad'");
  EXPECT_EQ(format_name_list({"A", "B", "C", "D", "E"}), "'A', 'B', 'C', 'D', \u2026");
  // A name follows a prefix when it equals it or goes on with a space, hyphen or underscore,
  // whatever the case. "DRMKick" fails for want of that separator.
  for (const char* name : {"DRM Kick", "drm-kick", "DRM_Kick", "DRM", "drm"})
    EXPECT_TRUE(follows_prefixes(name, {"DRM"})) << name;
  for (const char* name : {"DRMKick", "Kick DRM", "DR"})
    EXPECT_FALSE(follows_prefixes(name, {"DRM"})) << name;
  // Lower-casing is Unicode's, not ASCII's.
  EXPECT_TRUE(follows_prefixes("\xc3\x89T\xc3\x89 one", {"\xc3\xa9t\xc3\xa9"}));
  EXPECT_EQ(clean_prefix("  DRM -_ "), "DRM");
  EXPECT_EQ(clean_prefix("-_"), std::nullopt);
  EXPECT_EQ(clean_prefix("abcdefghijkl"), "abcdefghijkl");
  // Twelve letters are the most a prefix may have; this one has thirteen and is refused, not
  // shortened.
  EXPECT_EQ(clean_prefix("abcdefghijklm"), std::nullopt);
  // The two bytes are U+0080, a control character outside ASCII, which refuses the whole prefix.
  EXPECT_EQ(clean_prefix("a\xc2\x80"), std::nullopt);
}

}  // namespace
}  // namespace dovrel::naming
