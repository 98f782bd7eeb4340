// The stem contract: every check with its sentence, the time signature's reader, versions and
// the one in force, and the draft made from the newest save.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/platform.h"
#include "stems/stems.h"
#include "stems_fixture.h"

namespace dovrel::stems {
namespace {

namespace fs = std::filesystem;

using records::Contract;
using records::Part;
using testing::contract;
using testing::StemsProject;
using testing::track;

// A part that passes every check, so a contract built from it alone is accepted and a case's
// sentence can only come from what that case changed.
const Part kBass{"Bass", "ben", "Live", {}, false};

// Each reading of the clock is a millisecond later, so contracts agreed one after another get ids
// in that order however fast the test runs.
class Contracts : public StemsProject {
  // Stands before clock_ because the clock's function reads it through this. Members are destroyed
  // in reverse order, so the time outlives the clock that uses it.
  std::chrono::system_clock::time_point tick_ = std::chrono::system_clock::now();
  platform::ScopedClock clock_{[this] { return tick_ += std::chrono::milliseconds(1); }};
};

// Each case changes one fresh, valid contract and compares the whole error text, so a missing
// sentence fails the case and so does an extra one.
TEST_F(Contracts, EveryCheckHasItsSentenceAndAllAreCollected) {
  struct Case {
    const char* what;
    std::function<void(Contract&)> change;
    std::string message;
  } cases[] = {
      {"blank song, tempo 5, no parts",
       [](Contract& c) {
         // Three faults at once: the sentences come joined by single blanks in the order song,
         // tempo, parts. A check that stopped at the first fault would give only the first of
         // them.
         c.song = "  ";
         c.tempo = 5;
         c.parts.clear();
       },
       "Give the song a name. A tempo of 5 isn't one a DAW can play. Add at least one part."},
      {"tempo 10", [](Contract& c) { c.tempo = 10; }, "A tempo of 10 isn't one a DAW can play."},
      {"tempo 1000", [](Contract& c) { c.tempo = 1000; },
       "A tempo of 1000 isn't one a DAW can play."},
      {"tempo 92.5 out of range too", [](Contract& c) { c.tempo = 1092.5; },
       "A tempo of 1092.5 isn't one a DAW can play."},
      {"time signature", [](Contract& c) { c.time_signature = "4/3"; },
       "The time signature '4/3' should look like 4/4."},
      {"rate", [](Contract& c) { c.sample_rate = 22050; },
       "22050 Hz isn't a sample rate DAWs export (44100, 48000, 88200, 96000\u2026)."},
      {"bits", [](Contract& c) { c.bit_depth = 8; }, "Stems are 16, 24 or 32 bit, not 8."},
      {"from bar 0", [](Contract& c) { c.from_bar = 0; },
       "Stems should run forwards from bar 1 or later (now 0 to 65)."},
      {"bars 9 to 9",
       [](Contract& c) {
         // Equal bars would leave a stretch of no bars at all, so the last bar has to lie beyond
         // the first, not merely not before it.
         c.from_bar = 9;
         c.to_bar = 9;
       },
       "Stems should run forwards from bar 1 or later (now 9 to 9)."},
      {"tail", [](Contract& c) { c.tail_seconds = 120.5; },
       "A tail of up to two minutes is allowed."},
      {"negative tail", [](Contract& c) { c.tail_seconds = -1; },
       "A tail of up to two minutes is allowed."},
      {"case twins after trimming",
       [](Contract& c) {
         // The names are equal only once the blanks are trimmed and case is ignored. The sentence
         // quotes the later of the two, 'bass'.
         c.parts = {{" Bass ", "ben", "Live", {}, false}, {"bass", "ana", "Live", {}, false}};
       },
       "There are two parts called 'bass'."},
      {"three of one name",
       [](Contract& c) {
         // One sentence for each part that repeats an earlier name: the second and the third give
         // two. Counting pairs would give three.
         c.parts = {{"Keys", "a", "L", {}, false},
                    {"Keys", "a", "L", {}, false},
                    {"Keys", "a", "L", {}, false}};
       },
       "There are two parts called 'Keys'. There are two parts called 'Keys'."},
      {"slash in third place",
       [](Contract& c) {
         // The sentence counts parts from one, so the part at index 2 is "Part 3".
         c.parts = {kBass, {"Keys", "a", "L", {}, false}, {"Vox/Lead", "a", "L", {}, false}};
       },
       "Part 3 needs a name without slashes."},
      {"backslash",
       [](Contract& c) {
         // The literal holds a single backslash, which gets the same sentence as a slash.
         c.parts = {{"a\\b", "a", "L", {}, false}};
       },
       "Part 1 needs a name without slashes."},
      {"blank name and owner",
       [](Contract& c) {
         // A blank name shares the sentence about slashes, and an owner of only a tab counts as
         // nobody. The second sentence quotes the name after trimming, hence the empty quotes.
         c.parts = {{" ", "\t", "Live", {}, false}};
       },
       "Part 1 needs a name without slashes. Who makes ''?"},
  };
  // Without this the proposals below would all get the sentence about a missing project, because
  // set_contract looks for saves before it checks anything else.
  agree(contract({kBass}));
  for (const auto& c : cases) {
    Contract proposed = contract({kBass});
    c.change(proposed);
    auto stored = set_contract(me_, "Demo", proposed);
    ASSERT_FALSE(stored) << c.what;
    EXPECT_EQ(stored.error(), c.message) << c.what;
  }
  // Only the contract agreed at the start is there: none of the refused proposals left a record.
  EXPECT_EQ(load_contract_versions(me_, "Demo").size(), 1u);
}

// The tempos are the near side of limits that are themselves refused: 10 and 1000 fail in the test
// above, 10.01 and 999.99 pass here. For the tail the limits 0 and 120 belong to the range.
TEST_F(Contracts, BoundsThatPass) {
  agree(contract({kBass}));
  for (double tempo : {10.01, 999.99}) {
    Contract c = contract({kBass});
    c.tempo = tempo;
    EXPECT_TRUE(set_contract(me_, "Demo", c)) << tempo;
  }
  for (double tail : {0.0, 120.0}) {
    Contract c = contract({kBass});
    c.tail_seconds = tail;
    EXPECT_TRUE(set_contract(me_, "Demo", c)) << tail;
  }
  // Rates above the four that the refusal sentence names are accepted too, which is what its
  // ellipsis stands for.
  for (std::uint32_t rate : {176400u, 192000u}) {
    Contract c = contract({kBass});
    c.sample_rate = rate;
    EXPECT_TRUE(set_contract(me_, "Demo", c)) << rate;
  }
}

TEST_F(Contracts, TimeSignatures) {
  struct Case {
    std::string text;
    // Numerator and denominator in that order, or nothing when the text must be refused.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> read;
  } cases[] = {
      {" 6 / 8 ", std::pair{6u, 8u}},
      {"7/8", std::pair{7u, 8u}},
      {"+3/4", std::pair{3u, 4u}},
      {"13/16", std::pair{13u, 16u}},
      {"4/32", std::pair{4u, 32u}},
      {"4/0", {}},
      {"4/3", {}},
      {"4/64", {}},
      {"0/4", {}},
      {"4", {}},
      {"4/4/4", {}},
      {"-3/4", {}},
      {"", {}},
      {"+/4", {}},
      {"4294967296/4", {}},
  };
  // A contract without parts would be refused by set_contract, but the reader looks at the time
  // signature alone. Blanks around the numbers and a leading plus are accepted; 4294967296 is 2 to
  // the power of 32, one more than the numerator's type can hold, and is refused.
  for (const auto& c : cases) {
    Contract k = contract({});
    k.time_signature = c.text;
    auto read = parse_time_signature(k);
    if (c.read) {
      ASSERT_TRUE(read) << c.text;
      EXPECT_EQ(*read, *c.read) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error(), "The time signature '" + c.text + "' should look like 4/4.");
    }
  }
}

// The contract has two faults, no parts and a tempo of 0, yet the answer names neither: the
// missing project is reported alone.
TEST_F(Contracts, NoSavesComesBeforeEveryCheck) {
  Contract bad = contract({});
  bad.tempo = 0;
  auto stored = set_contract(me_, "Demo", bad);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "There's no shared project called 'Demo'.");
  EXPECT_TRUE(place().record_names("contract").empty());
}

TEST_F(Contracts, VersionsAndTheOneInForce) {
  Part keys{"Keys", "ana", "Live", {}, false};
  auto first = agree(contract({kBass, keys}));
  // The same contract with blanks around the song is the version in force, stored once.
  Contract again = contract({kBass, keys});
  again.song = "  Night Drive ";
  // Proposing what is already in force is no error: it succeeds and answers the earlier version's
  // id.
  auto same = set_contract(me_, "Demo", again);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->id, first.id);
  EXPECT_EQ(place().record_names("contract").size(), 1u);
  // Parts in another order are another contract.
  auto swapped = agree(contract({keys, kBass}));
  EXPECT_NE(swapped.id, first.id);
  // A newer record with text after its JSON is left out, so the swapped one stays in force.
  auto p = place();
  // The nines make this id sort after those taken from the clock. If the record were read, it
  // would be a third version and the one in force, and the checks below would fail.
  ASSERT_TRUE(p.write_record("contract", "99999999T999999999-x-00000000",
                             "{\"id\":\"99999999T999999999-x-00000000\",\"user\":\"u\","
                             "\"machine\":\"m\",\"time\":\"t\",\"contract\":{}} x"));
  auto versions = load_contract_versions(me_, "Demo");
  ASSERT_EQ(versions.size(), 2u);
  // Versions come oldest first, while load_latest_contract answers the last of them.
  EXPECT_EQ(versions[0].id, first.id);
  EXPECT_EQ(load_latest_contract(me_, "Demo")->id, swapped.id);
  EXPECT_EQ(first.user, "ana");
  EXPECT_EQ(first.machine, "Studio A");
}

TEST_F(Contracts, TheDraftTakesTheNewestSaveThatIsNotASafetyCopy) {
  EXPECT_EQ(draft_contract(me_, "Demo").error(), "There's no shared project called 'Demo'.");
  // Six tracks become two parts: the group Drums stands for Kick and Snare inside it, and the
  // return and main tracks are left out.
  put_save(
      "20250101T000000000-a-00000001",
      {track("Drums", "group"), track("Kick", "audio", "Drums"), track("Snare", "audio", "Drums"),
       track("Bass"), track("Verb", "return"), track("Main", "main")},
      92.5);
  // This id is later than the first save's, so a draft that simply took the newest would have one
  // part, Safety, and a tempo of 100.
  put_save("20250101T000000000-a-00000002", {track("Safety")}, 100, true);
  auto draft = draft_contract(me_, "Demo");
  ASSERT_TRUE(draft) << draft.error();
  EXPECT_EQ(draft->song, "Song");
  EXPECT_EQ(draft->tempo, 92.5);
  ASSERT_EQ(draft->parts.size(), 2u);
  EXPECT_EQ(draft->parts[0], (Part{"Drums", "ana", "Live", {"Drums"}, false}));
  EXPECT_EQ(draft->parts[1].name, "Bass");
  EXPECT_EQ(format_key(*draft), "92.5|4/4|48000|24|1|65");
}

TEST_F(Contracts, TheDraftPrefersASetAtTheTopOfTheFolder) {
  records::Save s = put_save("20250101T000000000-a-00000001", {track("Top")});
  s.id = "20250101T000000000-a-00000003";
  // The second set needs an entry in the file list as well as the summary below, so that the save
  // holds two complete sets, one at the top and one in a folder.
  s.files.push_back({"A/Sub.als", std::string(64, 'b'), 1});
  records::SetSummary sub;
  sub.tracks = {track("Deep")};
  s.sets["A/Sub.als"] = sub;
  auto p = place();
  ASSERT_TRUE(backend::put_record(p, "saves", s.id, s));
  auto draft = draft_contract(me_, "Demo");
  ASSERT_TRUE(draft);
  ASSERT_EQ(draft->parts.size(), 1u);
  EXPECT_EQ(draft->parts[0].name, "Top");

  put_save("20250101T000000000-a-00000004", {}, 120, false, "Sub/Only.als");
  auto p2 = place();
  // A copy of the save with its files but without any set, under the latest id. The draft answers
  // with an error instead of going back to an earlier save that has a set.
  records::Save empty = s;
  empty.id = "20250101T000000000-a-00000005";
  empty.sets.clear();
  ASSERT_TRUE(backend::put_record(p2, "saves", empty.id, empty));
  EXPECT_EQ(draft_contract(me_, "Demo").error(), "The latest save has no set to start from.");
}

}  // namespace
}  // namespace dovrel::stems
