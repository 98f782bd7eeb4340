// Name keys, the set that stands for a project, and which tracks a part's fingerprints cover.
#include <gtest/gtest.h>

#include "stems/stems.h"
#include "stems_fixture.h"

namespace dovrel::stems {
namespace {

namespace fs = std::filesystem;

using records::Part;
using testing::track;

// Only letters and digits survive, in lower case; spaces, underscores, dashes and brackets drop
// out. Leading digits count, so "01 - LEAD VOX (final)" gives "01leadvoxfinal", which doesn't
// match the key "leadvox". Text with neither letters nor digits gives an empty key.
TEST(NameKeys, LettersAndDigitsFullyLowerCased) {
  struct Case {
    std::string text, key;
  } cases[] = {
      {"Lead Vox (2)", "leadvox2"},
      {"Bass_DI", "bassdi"},
      {"01 - LEAD VOX (final)", "01leadvoxfinal"},
      {"Ölgemälde", "ölgemälde"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // capital I with dot: full mapping, two characters
      {"\xE2\x85\xA2 \xC2\xBD", "\xE2\x85\xB2\xC2\xBD"},  // Roman three (Nl) and one half (No)
      {"--!!", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(name_key(c.text), c.key) << c.text;
}

// The result points at a map entry and is null for an empty map. "A/Deep.als" sorts before "B.als"
// bytewise, yet B.als wins because it lies at the top level; a set inside a folder is chosen only
// when no top-level one is left.
TEST(ChooseSet, TopLevelFirstThenSmallestPath) {
  std::map<std::string, records::SetSummary> sets;
  EXPECT_EQ(choose_set(sets), nullptr);
  sets["A/Deep.als"];
  sets["Z.als"];
  sets["B.als"];
  EXPECT_EQ(choose_set(sets)->first, "B.als");
  sets.erase("B.als");
  sets.erase("Z.als");
  EXPECT_EQ(choose_set(sets)->first, "A/Deep.als");
}

// The first two tracks share the key "leadvox" and the third misses it by a digit. Kick sits two
// groups deep, Guitar stands apart from everything, and the last track's name collides with the
// fingerprint entry for the set's tempo.
records::SetSummary band() {
  records::SetSummary s;
  s.tempo = 92.5;
  s.tracks = {track("Lead Vox"),
              track("LEAD-VOX"),
              track("lead vox 2"),
              track("Outer", "group"),
              track("Inner", "group", "Outer"),
              track("Kick", "audio", "Inner"),
              track("Guitar"),
              track("Verb", "return"),
              track("tempo")};
  return s;
}

// The names come out in the map's bytewise order, so expected lists must be written that way:
// "LEAD-VOX" before "Lead Vox", and upper case before "tempo".
std::vector<std::string> keys(const std::map<std::string, std::string>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

// Every non-empty result also holds the return track and the tempo. When a part lists tracks,
// those replace the match by name: the last case finds nothing, although two tracks match its name
// "Lead Vox".
TEST(Fingerprints, WhichTracksAPartCovers) {
  struct Case {
    Part part;
    std::vector<std::string> names;
  } cases[] = {
      // By its own name: spelled any way, but not a longer name.
      {{"Lead Vox", "ana", "Live", {}, false}, {"LEAD-VOX", "Lead Vox", "Verb", "tempo"}},
      // By its tracks only: the group around Kick up to the outermost.
      {{"Drums", "ana", "Live", {"Kick"}, false}, {"Inner", "Kick", "Outer", "Verb", "tempo"}},
      // A selected group brings every track inside it.
      {{"Outer", "ana", "Live", {}, false}, {"Inner", "Kick", "Outer", "Verb", "tempo"}},
      // A track named "tempo" gives way to the set's tempo.
      {{"Tempo", "ana", "Live", {}, false}, {"Verb", "tempo"}},
      {{"Lead Vox", "ana", "Live", {"Nothing here"}, false}, {}},
  };
  for (const auto& c : cases) {
    auto prints = fingerprint_part(band(), c.part);
    EXPECT_EQ(keys(prints), c.names) << c.part.name;
    // Indexing an empty map would insert a blank tempo and fail the check, so the part without
    // tracks is left out.
    if (!prints.empty()) {
      EXPECT_EQ(prints["tempo"], "92.5");
    }
  }
  // A track's print is 16 lower-case hex digits, unlike the tempo, which stays readable text.
  auto lead = fingerprint_part(band(), {"Lead Vox", "ana", "Live", {}, false});
  EXPECT_EQ(lead["Lead Vox"].size(), 16u);
  EXPECT_EQ(lead["Lead Vox"].find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Fingerprints, ChangesOfASourceTrackChangeItsPrint) {
  Part part{"Guitar", "ana", "Live", {}, false};
  records::SetSummary s;
  s.tracks = {track("Guitar")};
  const std::string before = fingerprint_part(s, part)["Guitar"];
  // Works on a copy of the set, so each change is measured alone against the same starting print.
  auto changed = [&](auto change) {
    records::SetSummary c = s;
    change(c.tracks[0]);
    return fingerprint_part(c, part)["Guitar"];
  };
  EXPECT_NE(changed([](records::Track& t) { t.muted = true; }), before);
  EXPECT_NE(changed([](records::Track& t) { t.volume_db = -6.0; }), before);
  EXPECT_NE(changed([](records::Track& t) { t.pan = 0.25; }), before);
  EXPECT_NE(changed([](records::Track& t) { t.frozen = true; }), before);
  EXPECT_NE(changed([](records::Track& t) { t.devices = {"EQ Eight"}; }), before);
  // The set has no track called Bus, so the difference has to come from Guitar's own print and not
  // from a group added to the map.
  EXPECT_NE(changed([](records::Track& t) { t.group = "Bus"; }), before);
  // Indexing creates the clip if the track has none under that key.
  EXPECT_NE(changed([](records::Track& t) { t.clips["AudioClip:1"].length = 4; }), before);
  // What the fingerprint doesn't cover leaves it alone.
  EXPECT_EQ(changed([](records::Track& t) { t.color = 7; }), before);
}

// A lies in B and B in A, so a walk up the groups that didn't remember where it had been would
// never end. C is related to neither and stays out.
TEST(Fingerprints, GroupLoopsEndTheWalk) {
  records::SetSummary s;
  s.tracks = {track("A", "group", "B"), track("B", "group", "A"), track("C")};
  EXPECT_EQ(keys(fingerprint_part(s, {"A", "ana", "Live", {}, false})),
            (std::vector<std::string>{"A", "B", "tempo"}));
}

TEST(Fingerprints, InASaveOnlyForThePartsDawAndSetsReadInFull) {
  records::Save save;
  save.files = {{"Song.als", std::string(64, 'a'), 1}};
  save.sets["Song.als"].tracks = {track("Bass")};
  // The DAW is matched whatever its case: "LIVE" fits the .als set just as "Live" does.
  Part live{"Bass", "ana", "LIVE", {}, false};
  Part reaper{"Bass", "ana", "Reaper", {}, false};
  EXPECT_FALSE(fingerprint_part_in_save(save, live).empty());
  EXPECT_TRUE(is_part_watched(save, live));
  EXPECT_TRUE(fingerprint_part_in_save(save, reaper).empty());
  EXPECT_FALSE(is_part_watched(save, reaper));
  // The set still holds the Bass track; the coarser detail alone is enough to stop the part being
  // watched.
  save.sets["Song.als"].detail = records::Detail::Coarse;
  EXPECT_FALSE(is_part_watched(save, live));
  // The file stays listed in the save, but without a set read from it there is nothing to
  // fingerprint.
  save.sets.clear();
  EXPECT_TRUE(fingerprint_part_in_save(save, live).empty());
}

}  // namespace
}  // namespace dovrel::stems
