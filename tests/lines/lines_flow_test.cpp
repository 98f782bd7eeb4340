// Own lines end to end on the store: starting a line, saving and sharing, bringing in, taking
// the set, and what the line status and the waiting count say at each step.
#include <gtest/gtest.h>

#include "lines/lines_fixture.h"

namespace dovrel::testing {
namespace {

records::Save outline(const std::string& id, const std::string& branch,
                      std::optional<std::string> parent = std::nullopt) {
  records::Save s;
  s.id = id;
  s.branch = branch;
  s.parent = std::move(parent);
  return s;
}

TEST(LineHistory, OnlyTheLinesOwnWorkWaits) {
  std::vector<records::Save> saves = {
      outline("01", "main"),    outline("02", "L", "01"),    outline("03", "L", "02"),
      outline("04", "L", "03"), outline("05", "main", "01"), outline("06", "L", "01"),
      outline("07", "L", "06"), outline("08", "L", "99"),    outline("09", "other", "01")};
  saves[2].safety = true;                         // 03: a safety copy
  saves[8].set_aside = {"04"};                    // 04: set aside by another save
  saves[5].merge = records::Merge{"05", {}, {}};  // 06: only brings main in
  saves[6].merge = records::Merge{"05", {}, {}};  // 07: ... on top of 06
  saves[7].merge = records::Merge{"05", {}, {}};  // 08: its parent isn't here
  lines::History history(saves);
  std::vector<std::string> waiting;
  for (const auto* s : history.line_saves_not_in("L", {"01", "05"})) waiting.push_back(s->id);
  EXPECT_EQ(waiting, (std::vector<std::string>{"08", "02"}));
  EXPECT_EQ(history.merge_base("07", "05")->id, "05");
  EXPECT_EQ(history.merge_base("02", "09")->id, "01");
  EXPECT_EQ(history.merge_base("02", "99"), nullptr);
  EXPECT_EQ(lines::branch_label("main"), "the shared version");
  EXPECT_EQ(lines::branch_label("Ana's line"), "Ana's line");
}

// The walk that stops at the head's ancestors answers as the walk over both whole ancestor sets,
// for every pair of ids, however the ids and links run.
TEST(LineHistory, MergeBaseAgainstOneHeadAnswersAsTheFullWalk) {
  auto merged = [](records::Save s, const std::string& from) {
    s.merge = records::Merge{from, {}, {}};
    return s;
  };
  const std::vector<std::pair<const char*, std::vector<records::Save>>> histories = {
      {"a line off a long shared version",
       {outline("01", "main"), outline("02", "main", "01"), outline("03", "main", "02"),
        outline("04", "L", "02"), outline("05", "L", "04"), outline("06", "main", "03")}},
      {"merges both ways",
       {outline("01", "main"), outline("02", "L", "01"), merged(outline("03", "main", "01"), "02"),
        outline("04", "L", "02"), merged(outline("05", "L", "04"), "03"),
        merged(outline("06", "main", "03"), "05"), outline("07", "L", "05")}},
      {"clocks out of step: parents newer than their saves",
       {outline("09", "main"), outline("03", "main", "09"), outline("08", "main", "03"),
        outline("02", "L", "09"), outline("07", "L", "02"),
        merged(outline("01", "main", "08"), "07"), outline("05", "M", "08")}},
      {"parents not here yet",
       {outline("02", "main", "01"), outline("03", "main", "02"), outline("04", "L", "99"),
        merged(outline("05", "L", "04"), "02"), outline("06", "main", "03")}},
      {"links that loop",
       {outline("01", "main", "03"), outline("02", "main", "01"), outline("03", "main", "02"),
        outline("04", "L", "02"), outline("05", "main", "01")}},
  };
  for (const auto& [what, saves] : histories) {
    lines::History history(saves);
    std::vector<std::string> ids{"99", "00"};
    for (const auto& save : saves) ids.push_back(save.id);
    for (const auto& head : ids) {
      lines::History::HeadAncestry ancestry = history.head_ancestry(head);
      for (const auto& b : ids) {
        const records::Save* expected = history.merge_base(head, b);
        if (!history.find(head)) expected = nullptr;  // only heads that name a save are asked
        const records::Save* got = history.merge_base(ancestry, b);
        EXPECT_EQ(got ? got->id : "none", expected ? expected->id : "none")
            << what << ": head " << head << ", version " << b;
      }
    }
  }
}

TEST(LineHistory, KeyMapsFollowSharesAndReversedBringIns) {
  std::vector<records::Save> saves = {outline("01", "L"), outline("02", "main"),
                                      outline("03", "main", "02"), outline("04", "L", "01"),
                                      outline("05", "main", "03")};
  saves[2].merge = records::Merge{"01", {{"s.als", {{"3", "12"}, {"4", "4"}}}}, {}};
  saves[3].merge = records::Merge{"03", {{"s.als", {{"20", "7"}}}}, {}};
  saves[4].merge = records::Merge{"04", {{"s.als", {{"3", "13"}}}}, {}};
  EXPECT_EQ(lines::History(saves).collect_key_maps("L"),
            (lines::KeyMaps{{"s.als", {{"3", "13"}, {"7", "20"}}}}));
}

class LinesFlow : public SongOnLines {};

TEST_F(LinesFlow, StartingALineMovesOnlySetsThatCanBeMerged) {
  EXPECT_EQ(ana_.settings.projects["Song"].branch, "Ana's line");
  EXPECT_TRUE(ana_.settings.projects["Song"].own_line);
  EXPECT_EQ(start_line(ana_), "Ana's line");  // a second time: the same line

  write_file(dir_ / "Tune/Tune.rpp", "reaper");
  ana_.settings.projects["Tune"] = {dir_ / "Tune", std::nullopt, "main", false, false, {}};
  ana_.settings.projects["Empty"] = {dir_ / "Empty", std::nullopt, "main", false, false, {}};
  ana_.settings.projects["Ben's"] = {dir_ / "Empty", std::nullopt, "Ben's line", false, false, {}};
  ana_.as([](records::Settings& s) {
    EXPECT_EQ(lines::projects_on_main(s), (std::vector<std::string>{"Empty", "Tune"}));
    lines::start_lines_on_main(s);
    EXPECT_EQ(lines::start_own_line(s, "Ben's").value(), "Ben's line");
    EXPECT_EQ(lines::start_own_line(s, "Nope").error(), "This project isn't on this computer.");
    return 0;
  });
  EXPECT_EQ(ana_.settings.projects["Tune"].branch, "main");
  EXPECT_FALSE(ana_.settings.projects["Tune"].own_line);
  EXPECT_EQ(ana_.settings.projects["Empty"].branch, "Ana's line");
  EXPECT_TRUE(ana_.settings.projects["Ben's"].own_line);
}

TEST_F(LinesFlow, SavesAreSharedAndBroughtInWithWhatTheStatusSays) {
  auto status = [&](Computer& c) {
    return c.as([](records::Settings& s) { return lines::line_status(s, "Song"); }).value();
  };
  auto waiting = [&](Computer& c) {
    return c.as([](records::Settings& s) { return lines::line_waiting(s, "Song"); });
  };
  // Ana's save goes into the shared version by itself.
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Drums"}));
  auto saved = ana_.as([](records::Settings& s) {
    return lines::save_on_line(s, "Song", "Drums", std::nullopt, false);
  });
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_TRUE(saved->shared);
  EXPECT_EQ(saved->shared->branch, "main");
  EXPECT_EQ(saved->shared->message, "Merged Ana's line: \u201cDrums\u201d");
  EXPECT_EQ(saved->shared->merge->from, saved->save.id);
  EXPECT_TRUE(status(ana_).not_shared.empty());
  EXPECT_EQ(waiting(ana_), 0u);

  // Ben has not brought that in; a save of his own waits while Ana holds the set.
  EXPECT_EQ(status(ben_).new_shared, std::vector<std::string>{saved->shared->id});
  {
    ScopedEnv env{{{"DOVREL_CONFIG_DIR", ana_.config.string()}}};
    backend::FolderBackend place(store_, "Song");
    ASSERT_TRUE(store::write_turn(ana_.settings, place, true));
  }
  write_new(ben_.folder / "Samples/snare.wav", "snare");
  auto bens = ben_.as([](records::Settings& s) {
    return lines::save_on_line(s, "Song", "Snare", std::nullopt, false);
  });
  ASSERT_TRUE(bens) << bens.error();
  EXPECT_FALSE(bens->shared);
  records::LineStatus ben = status(ben_);
  EXPECT_EQ(ben.not_shared, std::vector<std::string>{bens->save.id});
  EXPECT_EQ(ben.held_by, "Ana");
  EXPECT_TRUE(ben.questions.empty());
  EXPECT_FALSE(ben.problem);
  EXPECT_EQ(waiting(ben_), 1u);
  EXPECT_FALSE(status(ana_).held_by);

  // Taking the set is refused while Ana has it; once she hands it back, Ben's take brings the
  // shared version in first.
  EXPECT_EQ(ben_.as([](records::Settings& s) { return lines::take_set(s, "Song"); }).error(),
            "Ana has the set right now. Ask them to hand it back first, or save your parts on a "
            "side branch.");
  ASSERT_TRUE(ana_.as([](records::Settings& s) { return store::hand_back_set(s, "Song"); }));
  auto taken = ben_.as([](records::Settings& s) { return lines::take_set(s, "Song"); });
  ASSERT_TRUE(taken) << taken.error();
  ASSERT_TRUE(*taken);
  EXPECT_EQ((*taken)->message, "Brought in what's new from the shared version");
  EXPECT_EQ((*taken)->branch, "Ben's line");
  auto set = daw::ableton::summarize_set(read_file(ben_.folder / "Song.als"));
  ASSERT_TRUE(set) << set.error();
  ASSERT_EQ(set->tracks.size(), 2u);
  EXPECT_EQ(set->tracks[1].name, "Drums");
  EXPECT_EQ(read_file(ben_.folder / "Samples/snare.wav"), "snare");
  EXPECT_EQ(ben_.settings.projects["Song"].base, (*taken)->id);
  ASSERT_TRUE(ben_.settings.projects["Song"].caught_up);
  EXPECT_EQ(ben_.settings.projects["Song"].caught_up->before, bens->save.id);
  EXPECT_EQ(ben_.settings.projects["Song"].caught_up->tracks.at("Song.als"),
            (std::vector<std::pair<std::string, std::string>>{{"2", "Drums"}}));
  ben = status(ben_);
  EXPECT_TRUE(ben.new_shared.empty());
  // A bring-in on top of work the shared version lacks waits with that work.
  EXPECT_EQ(ben.not_shared, (std::vector<std::string>{(*taken)->id, bens->save.id}));

  // Ben shares, then nothing waits; the shared version holds both people's work.
  auto shared = ben_.as([](records::Settings& s) { return lines::share_line_work(s, "Song", {}); });
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_EQ(shared->merge->from, (*taken)->id);
  EXPECT_EQ(waiting(ben_), 0u);
  std::vector<std::string> paths;
  for (const auto& f : shared->files) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Samples/kick.wav", "Samples/snare.wav", "Song.als"}));
}

// Going back on an own line never leaves it: the next save continues the line, and the newest
// to come back to is the line's own (or, on a line with nothing yet, the shared version's).
TEST_F(LinesFlow, GoingBackAndForthStaysOnTheLine) {
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Drums"}));
  auto saved = ana_.as([](records::Settings& s) {
    return lines::save_on_line(s, "Song", "Drums", std::nullopt, false);
  });
  ASSERT_TRUE(saved && saved->shared) << (saved ? "not shared" : saved.error());
  auto go = [&](Computer& c, const std::string& id) {
    auto went = c.as([&](records::Settings& s) { return store::go_to_save(s, "Song", id, false); });
    ASSERT_TRUE(went) << went.error();
  };
  const struct {
    Computer* who;
    std::string to, line;
    bool went_back;
  } steps[] = {
      {&ana_, start_.id, "Ana's line", true},          {&ana_, saved->save.id, "Ana's line", false},
      {&ana_, saved->shared->id, "Ana's line", true},  {&ben_, start_.id, "Ben's line", true},
      {&ben_, saved->shared->id, "Ben's line", false},
  };
  for (const auto& step : steps) {
    go(*step.who, step.to);
    const records::LocalProject& local = step.who->settings.projects["Song"];
    EXPECT_EQ(local.branch, step.line) << step.to;
    EXPECT_TRUE(local.own_line);
    EXPECT_EQ(local.went_back, step.went_back) << step.line << " at " << step.to;
  }
  // A save from there continues her line: it would fork it, beside her own newest version.
  go(ana_, start_.id);
  write_new(ana_.folder / "Samples/snare.wav", "snare");
  auto forked = ana_.as([](records::Settings& s) {
    return store::save_version(s, "Song", "From the start", std::nullopt, false);
  });
  ASSERT_FALSE(forked);
  EXPECT_TRUE(forked.error().starts_with("FORK: Ana saved a newer version (\"Drums\")"))
      << forked.error();
}

}  // namespace
}  // namespace dovrel::testing
