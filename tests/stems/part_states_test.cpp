// Touched parts and part states: each rule with its why-text, judged from records written
// straight into the exchange place, and the stems view built on them.
#include <gtest/gtest.h>

#include "records/json.h"
#include "stems/stems.h"
#include "stems_fixture.h"
#include "store/store.h"

namespace dovrel::stems {
namespace {

namespace fs = std::filesystem;

using records::Part;
using records::StemState;
using testing::contract;
using testing::track;

// The helpers write records directly through a newly opened place, and state_of reads them back
// through load_stems_state, so a test can set up any history without running a real bounce or
// receive.
class PartStates : public testing::StemsProject {
 protected:
  // Writes the record only; no audio is stored for it. The time is the same "t" in every record,
  // so the timestamp at the start of the id is what puts bounces in order. The key says which
  // contract format the bounce was made for, and the sources are the track fingerprints at that
  // moment.
  records::Bounce put_bounce(std::string id, std::string part, std::string key,
                             std::map<std::string, std::string> sources = {},
                             std::string user = "ben") {
    records::Bounce b;
    b.id = std::move(id);
    b.part = std::move(part);
    b.user = std::move(user);
    b.machine = "Laptop B";
    b.time = "t";
    b.file = {"x.wav", std::string(64, 'c'), 10};
    b.original = "x.wav";
    b.contract = "c";
    b.format_key = std::move(key);
    b.sources = std::move(sources);
    auto p = place();
    EXPECT_TRUE(backend::put_record(p, "stems", b.id, b));
    return b;
  }
  // As with bounces, only the id tells when the parts were touched, so a test places the record
  // before or after a bounce by choosing its id.
  void put_touched(std::string id, std::vector<std::string> parts, std::string user = "cy") {
    records::Touched t{id, user, "m", "t", std::move(parts)};
    auto p = place();
    EXPECT_TRUE(backend::put_record(p, "touched", id, t));
  }
  // Looks the part up by its exact contract spelling. An unknown name fails the test and returns
  // an empty state, so the caller still has something to compare.
  records::PartState state_of(const std::string& name) {
    auto states = load_stems_state(me_, "Demo");
    EXPECT_TRUE(states) << states.error();
    for (const auto& s : *states)
      if (s.name == name) return s;
    ADD_FAILURE() << name;
    return {};
  }
  // The format key of the contracts that contract() builds here. A bounce carrying another key,
  // such as the one starting with 100, counts as made for a different contract.
  const std::string key_ = "120|4/4|48000|24|1|65";
};

TEST_F(PartStates, EachRuleWithItsWhyText) {
  // Bass is watched (a Live set holds it); Keys is made in Reaper, so only its owner can say.
  put_save("20250101T000000000-a-00000001", {track("Bass"), track("Guitar")});
  agree(contract({{"Bass", "ben", "Live", {}, false},
                  {"Keys", "ben", "Reaper", {}, false},
                  {"Guitar", "ben", "Live", {}, false},
                  {"Drums", "ben", "Live", {}, false},
                  {"Vox", "ben", "Live", {}, false}}));
  auto p = place();
  auto main_save = store::latest_on_branch(store::load_saves(p).saves, "main");
  ASSERT_TRUE(main_save);
  // Taken from the same save the state is judged by, so the bounce's sources equal the current
  // prints and Bass has no change to report.
  auto bass_now = fingerprint_part_in_save(*main_save, {"Bass", "ben", "Live", {}, false});
  // The bounce says "bass" and the contract "Bass"; the two still have to meet.
  put_bounce("20250102T000000000-b-00000001", "bass", key_, bass_now);
  put_bounce("20250102T000000000-b-00000002", "Keys", key_);
  // Guitar's sources were different when it was bounced.
  put_bounce("20250102T000000000-b-00000003", "Guitar", key_,
             {{"Guitar", "0000"}, {"tempo", "120"}});
  put_bounce("20250102T000000000-b-00000004", "Drums", "100|4/4|48000|24|1|65");
  put_bounce("20250102T000000000-b-00000005", "Vox", key_);
  // Its id is dated a day before the Vox bounce and the next one a day after. The expected text
  // therefore names dee, not cy, and "VOX" has to find the part Vox.
  put_touched("20250101T000000000-c-00000001", {"Vox"});  // before the bounce: no effect
  put_touched("20250103T000000000-c-00000001", {"VOX"}, "dee");
  // A record from elsewhere whose id could name a path is skipped.
  records::Bounce evil = state_of("Bass").bounce.value();
  evil.id = "../evil";
  evil.time = "later";
  auto p2 = place();
  // Written as raw JSON under a harmless record name, so the bad id is inside the record and has
  // to be noticed on reading.
  ASSERT_TRUE(p2.write_record("stems", "evil", *records::to_pretty_json(evil)));
  // This id is well formed and sorts after all the others, so if the record counted, it would be
  // the newest bounce of Bass and the last check of the test would fail. Only the hash is
  // unusable.
  evil.id = "99999999T000000000-x-00000000";
  evil.file.hash = "../../x";
  ASSERT_TRUE(p2.write_record("stems", "evil2", *records::to_pretty_json(evil)));

  // Vox and Drums are Live parts, yet unwatched, because the saved set holds only Bass and Guitar.
  // Guitar's text leaves out the tempo: its bounce recorded 120, which still holds, so only the
  // track's print differs.
  struct Case {
    std::string part;
    StemState state;
    std::string why;
    bool watched;
  } cases[] = {
      {"Bass", StemState::Bounced, "Bounced by ben.", true},
      {"Keys", StemState::Bounced,
       "Bounced by ben. Dovrel can't see when this part changes, so ben says when it has.", false},
      {"Guitar", StemState::Stale, "Changed since the bounce: Guitar.", true},
      {"Drums", StemState::NeedsBounce, "The contract changed after it was bounced.", false},
      {"Vox", StemState::Stale, "dee changed it after the bounce.", false},
  };
  for (const auto& c : cases) {
    auto s = state_of(c.part);
    EXPECT_EQ(s.state, c.state) << c.part;
    EXPECT_EQ(s.why, c.why) << c.part;
    EXPECT_EQ(s.watched, c.watched) << c.part;
    EXPECT_TRUE(s.bounce) << c.part;
  }
  EXPECT_EQ(state_of("Bass").bounce->id, "20250102T000000000-b-00000001");
}

// The bounces are written newest first, so taking the last one written would give the wrong
// answer; the greatest id must win.
TEST_F(PartStates, TheNewestBounceCountsAndReceiptsFollowIt) {
  agree(contract({{"Bass", "ben", "Reaper", {}, false}, {"Keys", "ana", "Reaper", {}, false}}));
  EXPECT_EQ(state_of("Bass").why, "Not bounced yet.");
  put_bounce("20250102T000000000-b-00000002", "Bass", key_);
  put_bounce("20250102T000000000-b-00000001", "Bass", key_);
  auto p = place();
  records::Received got{"Studio A", "ana", "t", "/x", {{"Bass", "20250102T000000000-b-00000002"}}};
  ASSERT_TRUE(backend::put_record(p, "received", "Studio-A", got));
  // Unlike bounces and touched records, a receipt has to spell the part exactly as the contract
  // does: "bass" doesn't count for Bass, so cy is missing from the list below.
  records::Received other_case{
      "Other", "cy", "t", "/y", {{"bass", "20250102T000000000-b-00000002"}}};
  ASSERT_TRUE(backend::put_record(p, "received", "Other", other_case));
  auto bass = state_of("Bass");
  EXPECT_EQ(bass.bounce->id, "20250102T000000000-b-00000002");
  EXPECT_EQ(bass.received_by, std::vector<std::string>{"ana"});

  // The receipt names the id of the earlier bounce, so a newer one leaves the part received by
  // nobody.
  put_bounce("20250103T000000000-b-00000001", "Bass", key_);
  EXPECT_TRUE(state_of("Bass").received_by.empty());
}

// The missing contract is reported before the names are looked at, and an unknown name is quoted
// just as it was typed, spaces included.
TEST_F(PartStates, TouchingParts) {
  EXPECT_EQ(touch_parts(me_, "Demo", {"Bass"}).error(), "This song has no stem contract yet.");
  agree(contract({{"Bass", "ben", "Reaper", {}, false}, {"Keys", "ana", "Reaper", {}, false}}));
  EXPECT_EQ(touch_parts(me_, "Demo", {}).error(), "Say which parts changed.");
  EXPECT_EQ(touch_parts(me_, "Demo", {"Keys", "  Tuba "}).error(),
            "The contract has no part called '  Tuba '.");
  // Keys was a valid name in the refused call, but one bad name stops the whole call before a
  // record is written.
  EXPECT_TRUE(place().record_names("touched").empty());
  // Names are trimmed, matched without regard to case and stored in the contract's spelling.
  // Naming a part twice keeps both entries, still in a single record.
  auto touched = touch_parts(me_, "Demo", {"  bass ", "Bass"});
  ASSERT_TRUE(touched);
  EXPECT_EQ(touched->parts, (std::vector<std::string>{"Bass", "Bass"}));
  EXPECT_EQ(touched->user, "ana");
  EXPECT_EQ(place().record_names("touched").size(), 1u);
}

TEST_F(PartStates, TheStemsViewForEachSide) {
  // Without a contract: the draft only, even with the project on this computer.
  me_.projects["Demo"].path = dir_ / "here";
  put_save("20250101T000000000-a-00000001", {track("Bass")});
  auto bare = build_stems_view(me_, "Demo");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->contract);
  EXPECT_EQ(bare->versions, 0u);
  ASSERT_TRUE(bare->draft);
  EXPECT_FALSE(bare->receive_to);
  EXPECT_EQ(build_bounce_instructions(me_, "Demo").error(), "This song has no stem contract yet.");

  // The view is ana's. Each part lands somewhere different: Bass is ben's and current, so it is
  // new for her; Old is ben's but bounced for another format, so it isn't offered; Keys is her
  // own, bounced and unwatched, so she is asked about it; Pads and Vox have no bounce yet and need
  // instructions.
  agree(contract({{"Bass", "ben", "Reaper", {"Bass DI", "Bass Amp"}, false},
                  {"Keys", "ana", "Reaper", {}, false},
                  {"Pads", "ana", "reaper", {"Pads"}, false},
                  {"Vox", "ana", "LIVE", {}, false},
                  {"Old", "ben", "Reaper", {}, false}}));
  put_bounce("20250102T000000000-b-00000001", "Bass", key_);
  put_bounce("20250102T000000000-b-00000002", "Old", "100|4/4|48000|24|1|65");
  put_bounce("20250102T000000000-a-00000003", "Keys", key_, {}, "ana");
  auto view = build_stems_view(me_, "Demo");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->versions, 1u);
  EXPECT_FALSE(view->draft);
  EXPECT_EQ(view->new_for_me, std::vector<std::string>{"Bass"});
  EXPECT_EQ(view->to_ask, std::vector<std::string>{"Keys"});
  EXPECT_EQ(view->receive_to, (dir_ / "here").string());
  EXPECT_FALSE(view->package_for);
  // There is one set of instructions for each DAW with parts still to bounce. Keys is made in
  // Reaper too, but already has a current bounce, so it isn't listed beside Pads.
  ASSERT_EQ(view->how_to.size(), 2u);
  EXPECT_EQ(view->how_to[0].daw, "LIVE");  // bytewise: upper case first
  EXPECT_EQ(view->how_to[1].daw, "reaper");
  EXPECT_EQ(view->how_to[1].parts,
            (std::vector<std::pair<std::string, std::string>>{{"Pads", "Not bounced yet."}}));
  EXPECT_EQ(view->how_to[1].steps.back(),
            "Name each file after its part, and give the files to Dovrel: it checks them against "
            "the contract.");

  // The part is given as "bass" and comes out in the contract's spelling, followed by its tracks
  // joined with plus signs.
  auto bass_steps = build_bounce_steps(view->contract->contract, "Reaper", {{"bass", "why"}});
  EXPECT_EQ(bass_steps.steps[1],
            "Export each of these as its own audio file: Bass (Bass DI + Bass Amp).");
  // A receipt of the current bounce takes the part off the list.
  records::Received got{"Studio A", "ana", "t", "/x", {{"Bass", "20250102T000000000-b-00000001"}}};
  auto p = place();
  // The record is named by the slug of the machine's name, "Studio-A" for "Studio A", which is how
  // the view finds this computer's own receipt.
  ASSERT_TRUE(backend::put_record(p, "received", "Studio-A", got));
  auto after = build_stems_view(me_, "Demo");
  EXPECT_TRUE(after->new_for_me.empty());
  EXPECT_EQ(after->received, got);
}

}  // namespace
}  // namespace dovrel::stems
