// The records each installation keeps of its own in a project's exchange place: its agreement to
// a workflow, its presence and its claimed parts, and the views built from everyone's.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "story/story.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dovrel::story {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dovrel::testing::write_file;

class Together : public ::testing::Test {
 protected:
  Together() {
    me_.user = "ana";
    me_.machine = "Ana PC";
    me_.install = "ia";
    me_.store_root = temp_ / "store";
    me_.projects["Song"] = {temp_ / "Song Project", std::nullopt, "ana-line", false, true, {}};
    fs::create_directories(temp_ / "Song Project");
  }

  backend::FolderBackend place() { return backend::FolderBackend(temp_ / "store", "Song"); }
  std::optional<std::string> stored(std::string_view kind, std::string_view name) {
    return place().read_record(kind, name);
  }
  records::Presence my_presence() {
    auto p = place();
    return backend::get_record<records::Presence>(p, "presence", "ia").value();
  }
  void put(std::string_view kind, std::string_view name, const auto& record) {
    auto p = place();
    ASSERT_TRUE(backend::put_record(p, kind, name, record));
  }
  std::string ago(std::chrono::seconds s) { return store::utc_time_text(now_ - s); }

  testing::TempDir temp_{"together"};
  records::Settings me_;
  std::chrono::system_clock::time_point now_ =
      std::chrono::sys_days{std::chrono::year{2025} / 3 / 10} + 12h;
  platform::ScopedClock clock_{[this] { return now_; }};
};

records::Entry entry(std::string time, std::vector<std::string> lines,
                     std::vector<std::string> files) {
  return {std::move(time), std::move(lines), std::move(files)};
}

TEST_F(Together, PresenceIsRewrittenWhenThereIsNewsOrItIsDue) {
  ASSERT_TRUE(update_presence(me_, "Song", std::nullopt, 0));
  records::Presence first = my_presence();
  EXPECT_EQ(first, (records::Presence{"ana",
                                      "Ana PC",
                                      "ia",
                                      "2025-03-10T12:00:00+00:00",
                                      std::nullopt,
                                      {},
                                      0,
                                      "ana-line",
                                      300,
                                      false}));

  // Nothing new within the interval: the exchange place is left alone.
  now_ += 299s;
  ASSERT_TRUE(update_presence(me_, "Song", std::nullopt, 0));
  EXPECT_EQ(my_presence().seen, first.seen);
  // A new entry of the day is told at once: its change lines, then its files, six at most.
  const auto step = entry("2025-03-10T13:04:00+01:00", {"+ Vox", "~ Bass", "- Pad", "~ tempo"},
                          {"+ a.wav", "+ b.wav", "+ c.wav", "+ d.wav", "+ e.wav"});
  ASSERT_TRUE(update_presence(me_, "Song", step, 1));
  records::Presence told = my_presence();
  EXPECT_EQ(told.seen, "2025-03-10T12:04:59+00:00");
  EXPECT_EQ(told.changed, step.time);
  EXPECT_EQ(told.lines, (std::vector<std::string>{"+ Vox", "~ Bass", "- Pad", "~ tempo", "+ a.wav",
                                                  "+ b.wav"}));
  EXPECT_EQ(told.today, 1u);
  // The same entry again within the interval writes nothing; after it, only `seen` moves on.
  now_ += 10s;
  ASSERT_TRUE(update_presence(me_, "Song", step, 1));
  EXPECT_EQ(my_presence(), told);
  now_ += 300s;
  ASSERT_TRUE(update_presence(me_, "Song", step, 1));
  records::Presence due = my_presence();
  EXPECT_EQ(due.seen, "2025-03-10T12:10:09+00:00");
  EXPECT_EQ(due.lines, told.lines);
  // A new day without an entry yet keeps the last one told, and the count drops.
  ASSERT_TRUE(update_presence(me_, "Song", std::nullopt, 0));
  EXPECT_EQ(my_presence().changed, step.time);
  EXPECT_EQ(my_presence().today, 0u);
}

TEST_F(Together, PresenceOfAProjectNotSetUpHereAndAfterADamagedRecord) {
  me_.projects.clear();
  write_file(temp_ / "store/Song/presence/ia.json", "{\"user\":");
  ASSERT_TRUE(update_presence(me_, "Song", std::nullopt, 2));
  EXPECT_EQ(my_presence().branch, "");
  EXPECT_EQ(my_presence().today, 2u);
}

TEST_F(Together, OthersAreListedNewestFirstAndActiveForThreeIntervals) {
  auto presence = [&](std::string user, std::string machine, std::string install, std::string seen,
                      std::int64_t every) {
    records::Presence p;
    p.user = std::move(user);
    p.machine = std::move(machine);
    p.install = std::move(install);
    p.seen = std::move(seen);
    p.every = every;
    p.active = true;  // never read: a record doesn't say by itself that it is active
    return p;
  };
  put("presence", "ia", presence("ana", "Ana PC", "ia", ago(0s), 300));
  // No install id: matched by machine name, so this one is this computer's own too.
  put("presence", "ana-pc", presence("ana", "Ana PC", "", ago(0s), 300));
  put("presence", "ia2", presence("ana", "Ana Laptop", "ia2", ago(179s), 60));
  put("presence", "ib", presence("ben", "Ben PC", "ib", ago(180s), 60));
  put("presence", "ic", presence("cy", "Cy PC", "ic", ago(899s), 0));
  put("presence", "id", presence("dee", "Dee PC", "id", "yesterday-ish", 300));
  write_file(temp_ / "store/Song/presence/broken.json", "not json");

  std::vector<std::string> seen;
  for (const auto& p : build_together_view(me_, "Song").others) {
    seen.push_back(p.user + (p.active ? " active" : " away"));
  }
  // Byte order of `seen` puts the unreadable time first.
  EXPECT_EQ(seen, (std::vector<std::string>{"dee away", "ana active", "ben away", "cy active"}));
}

TEST_F(Together, ClaimsAreStoredAsGivenTrimmedAndListedWhileTheyHoldTracks) {
  auto mine = store_claimed_parts(me_, "Song", {"  Drums ", "", " \u00a0", "Bass", "Bass", "Nope"});
  ASSERT_TRUE(mine) << mine.error();
  // No track list is checked against the sets: a claim names tracks by name, in any set.
  EXPECT_EQ(mine->tracks, (std::vector<std::string>{"Drums", "Bass", "Bass", "Nope"}));
  EXPECT_EQ(mine->updated, "2025-03-10T12:00:00+00:00");
  records::Settings ben = me_;
  ben.user = "ben";
  ben.machine = "Ben PC";
  ben.install = "ib";
  // Two people may claim one track; both claims stand side by side.
  ASSERT_TRUE(store_claimed_parts(ben, "Song", {"Drums"}));
  auto parts = build_together_view(me_, "Song").parts;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], *mine);
  EXPECT_EQ(parts[1].tracks, std::vector<std::string>{"Drums"});

  // An empty claim is stored, and takes this computer out of the view.
  auto none = store_claimed_parts(me_, "Song", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(stored("parts", "ia"));
  parts = build_together_view(me_, "Song").parts;
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].user, "ben");
}

TEST_F(Together, AnAgreementNeedsATurnAndIsStoredUnderThisInstallation) {
  records::Doc no_turn = workflow_from_template("remix", "ana", "ben");
  for (auto& step : no_turn.steps) {
    if (step.kind == "turn") step.kind = "Turn";
  }
  EXPECT_EQ(agree_to_workflow(me_, "Song", no_turn).error(), "A workflow needs at least one turn.");
  EXPECT_EQ(agree_to_workflow(me_, "Song", records::Doc{}).error(),
            "A workflow needs at least one turn.");
  EXPECT_FALSE(fs::exists(temp_ / "store/Song/workflow"));

  const records::Doc doc = workflow_from_template("remix", "ana", "ben");
  ASSERT_TRUE(agree_to_workflow(me_, "Song", doc));
  auto p = place();
  auto record = backend::get_record<records::workflow::Record>(p, "workflow", "ia");
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (records::workflow::Record{"ana", "Ana PC", "ia", "2025-03-10T12:00:00+00:00",
                                                doc, workflow_doc_hash(doc)}));
}

TEST_F(Together, TheViewReadsOnlyWhatOtherComputersWroteSoundly) {
  const records::Doc doc = workflow_from_template("ping-pong", "ana", "ben");
  ASSERT_TRUE(agree_to_workflow(me_, "Song", doc));
  // Records that don't read count as absent.
  write_file(temp_ / "store/Song/workflow/ib.json", "{\"user\":\"ben\",\"doc\":");
  write_file(temp_ / "store/Song/workflow/ic.json", "{\"user\":\"cy\",\"machine\":\"Cy\"}");
  records::WorkflowView v = build_workflow_view(me_, "Song");
  EXPECT_EQ(v.agreed_by, std::vector<std::string>{"ana"});
  EXPECT_TRUE(v.mine);

  // A block this computer doesn't know is kept and hashed like any other.
  records::Doc theirs = doc;
  records::Step bridge;
  bridge.kind = "bridge";
  bridge.what = "a key change";
  theirs.steps.push_back(bridge);
  now_ += 1h;
  records::workflow::Record ben{
      "ben", "Ben PC", "ib", store::utc_time_text(now_), theirs, workflow_doc_hash(theirs)};
  put("workflow", "ib", ben);
  v = build_workflow_view(me_, "Song");
  EXPECT_EQ(v.doc, theirs);
  EXPECT_EQ(v.agreed_by, std::vector<std::string>{"ben"});
  EXPECT_EQ(v.waiting_for, std::vector<std::string>{"ana"});
  EXPECT_FALSE(v.mine);
}

TEST_F(Together, TheRhythmWithoutAgreementFollowsTheProjectsDaw) {
  // A folder no adapter recognises is taken as Live's, which copies tracks.
  EXPECT_EQ(build_workflow_view(me_, "Song").rhythm, records::Rhythm::Fernwick);
  write_file(temp_ / "Song Project/Song.rpp", "<REAPER_PROJECT 0.1 \"7.11/linux\">");
  EXPECT_EQ(build_workflow_view(me_, "Song").rhythm, records::Rhythm::Turns);
  // Not set up here and without saves: Live.
  me_.projects.clear();
  EXPECT_EQ(build_workflow_view(me_, "Song").rhythm, records::Rhythm::Fernwick);
}

}  // namespace
}  // namespace dovrel::story
