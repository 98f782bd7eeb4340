// What a merge writes to fit a line's tracks into the shared version (clip slots to its scenes,
// sends to its returns, its ids) is nobody's change: a musician who keeps saving on her line is
// never asked about her own work, and a question names the one person who changed the track.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "daw/ableton/ableton.h"
#include "lines/lines.h"
#include "lines/live_edits.h"
#include "store/versions_fixtures.h"

namespace dovrel::testing {
namespace {

namespace edits = live_edits;
using Edit = std::function<std::string(const std::string&)>;

class OwnWork : public SharedSong {
 protected:
  void SetUp() override {
    SharedSong::SetUp();
    auto set = daw::ableton::read_set_text(corpus_file("als/abletoolz/12.2.6.als"));
    ASSERT_TRUE(set) << set.error();
    write_new(ana_.folder / "Song.als", *set);
    const records::Save start = save(ana_, "Start");
    ben_goes_to(start.id);
    for (Computer* c : {&ana_, &ben_}) {
      auto line = c->as([](records::Settings& s) { return lines::start_own_line(s, "Song"); });
      ASSERT_TRUE(line) << line.error();
    }
  }

  std::string set_of(Computer& c) {
    auto text = daw::ableton::read_set_text(c.folder / "Song.als");
    EXPECT_TRUE(text) << text.error();
    return text ? *text : std::string();
  }
  void edit(Computer& c, const Edit& change) {
    write_new(c.folder / "Song.als", change(set_of(c)));
  }

  // Saves on the line as the save command does; whether the save went into the shared version.
  bool save_and_share(Computer& c, const std::string& message) {
    auto saved = c.as([&](records::Settings& s) {
      return lines::save_on_line(s, "Song", message, std::nullopt, false);
    });
    EXPECT_TRUE(saved) << saved.error();
    return saved && saved->shared;
  }

  records::LineStatus status(Computer& c) {
    auto st = c.as([](records::Settings& s) { return lines::line_status(s, "Song"); });
    EXPECT_TRUE(st);
    return st ? *st : records::LineStatus{};
  }

  // The rows of the preview of the line's newest save going into the shared version that ask.
  std::vector<std::string> asked_in_preview(Computer& c) {
    const std::string branch = c.settings.projects.at("Song").branch;
    auto line_head = store::latest_on_branch(saves(), branch);
    auto plan = c.as([&](records::Settings& s) {
      return lines::merge_preview(s, "Song", line_head->id, "main");
    });
    EXPECT_TRUE(plan) << plan.error();
    std::vector<std::string> asked;
    for (const auto& [set, rows] : plan ? plan->sets : decltype(plan->sets){}) {
      for (const auto& row : rows.items) {
        if (row.action == records::Action::Ask) asked.push_back(row.name);
      }
    }
    return asked;
  }

  std::string shared_set() {
    auto main_head = store::latest_on_branch(saves(), "main");
    backend::FolderBackend place(store_, "Song");
    auto whole = store::load_whole_saves(place, {main_head->id});
    auto text = lines::read_saved_set(place, whole.at(0), "Song.als");
    EXPECT_TRUE(text) << text.error();
    return text ? *text : std::string();
  }

  // Saves the edit without sharing, finds nothing to ask in the preview or the line status,
  // then shares it with no answers.
  void saves_alone(Computer& c, const Edit& change, const std::string& message) {
    edit(c, change);
    save(c, message);
    EXPECT_TRUE(asked_in_preview(c).empty()) << message;
    records::LineStatus st = status(c);
    EXPECT_TRUE(st.questions.empty()) << message << ": asked about " << st.questions[0].name;
    EXPECT_FALSE(st.problem) << *st.problem;
    auto shared = c.as([](records::Settings& s) { return lines::share_line_work(s, "Song", {}); });
    EXPECT_TRUE(shared) << message << ": " << shared.error();
    EXPECT_TRUE(status(c).not_shared.empty()) << message;
  }
};

Edit scenes(int n) {
  return [n](const std::string& text) {
    std::string out = text;
    for (int i = 0; i < n; ++i) out = edits::add_scene(out);
    return out;
  };
}
Edit renamed(const std::string& from, const std::string& to) {
  return [=](const std::string& text) { return edits::rename(text, from, to); };
}
Edit volume(const std::string& track, const std::string& value) {
  return [=](const std::string& text) { return edits::set_volume(text, track, value); };
}

struct Shape {
  const char* what;
  Edit first;
};
const Shape kShapes[] = {
    {"ScenesAdded", scenes(4)},
    {"AReturnAdded", [](const std::string& t) { return edits::add_return(t, "C-Chorus"); }},
    {"ATrackCopiedIn",
     [](const std::string& t) { return edits::copy_track(t, "4-Oceans of Haze", "Pad"); }},
};

class OwnWorkAfter : public OwnWork, public ::testing::WithParamInterface<std::size_t> {};

// After a first save that makes the line's set differ in shape from the shared version's, every
// following save shares by itself.
TEST_P(OwnWorkAfter, AMusicianAloneIsNeverAskedAboutHerOwnWork) {
  edit(ana_, kShapes[GetParam()].first);
  EXPECT_TRUE(save_and_share(ana_, "Shape"));
  edit(ana_, renamed("3-Audio", "Drums"));
  EXPECT_TRUE(save_and_share(ana_, "Drums"));
  edit(ana_, volume("1-MIDI", "0.5"));
  EXPECT_TRUE(save_and_share(ana_, "Quieter keys"));
  records::LineStatus st = status(ana_);
  EXPECT_TRUE(st.questions.empty());
  EXPECT_TRUE(st.not_shared.empty());
  EXPECT_TRUE(st.new_shared.empty());
  const std::string shared = shared_set();
  EXPECT_EQ(edits::scenes(shared), 8u);  // the shared version keeps its own scenes
  EXPECT_NE(shared.find("\"Drums\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Shapes, OwnWorkAfter, ::testing::Range<std::size_t>(0, 3),
                         [](const auto& info) { return std::string(kShapes[info.param].what); });

TEST_F(OwnWork, ALongChainOfSavesAsksNothing) {
  const std::vector<std::pair<std::string, Edit>> chain = {
      {"Scenes", scenes(4)},
      {"Drums", renamed("3-Audio", "Drums")},
      {"Return", [](const std::string& t) { return edits::add_return(t, "C-Chorus"); }},
      {"Keys down", volume("1-MIDI", "0.5")},
      {"Pad", [](const std::string& t) { return edits::copy_track(t, "4-Oceans of Haze", "Pad"); }},
      {"More scenes", scenes(2)},
      {"Pad down", volume("Pad", "0.25")},
      {"Break", renamed("2-100_SoulShufflebreak_01_SP_4", "Break")},
      {"Drums down", volume("Drums", "0.7")},
      {"Keys", renamed("1-MIDI", "Keys")},
      {"Another return", [](const std::string& t) { return edits::add_return(t, "D-Echo"); }},
      {"Keys up", volume("Keys", "0.9")},
  };
  for (const auto& [message, change] : chain) saves_alone(ana_, change, message);
  const std::string shared = shared_set();
  for (const char* name : {"\"Keys\"", "\"Break\"", "\"Drums\"", "\"Pad\""}) {
    EXPECT_NE(shared.find(name), std::string::npos) << name;
  }
  // Bringing in gives her set back whole: her scenes and returns stay.
  const std::string before = set_of(ana_);
  auto in = ana_.as([](records::Settings& s) { return lines::bring_in_shared(s, "Song"); });
  ASSERT_TRUE(in) << in.error();
  EXPECT_EQ(edits::scenes(set_of(ana_)), edits::scenes(before));
  EXPECT_EQ(edits::scenes(before), 14u);
}

std::string track_text(const std::string& set, const std::string& name) {
  xml::Document doc = edits::parse(set);
  return std::string(doc.raw(edits::find_track(doc, name)));
}

// Two musicians: a track only Ben changed is no question for Ana, the one track both changed is
// one question, credited to him, and bringing his work in leaves her other tracks as she has them.
TEST_F(OwnWork, AQuestionOnlyWhereSomeoneElseChangedTheSameTrack) {
  edit(ana_, scenes(4));
  ASSERT_TRUE(save_and_share(ana_, "Scenes"));
  edit(ana_, renamed("3-Audio", "Drums"));
  ASSERT_TRUE(save_and_share(ana_, "Drums"));
  edit(ben_, volume("1-MIDI", "0.5"));
  ASSERT_TRUE(save_and_share(ben_, "Keys down"));
  edit(ana_, volume("4-Oceans of Haze", "0.75"));
  EXPECT_TRUE(save_and_share(ana_, "Pad up"));
  EXPECT_TRUE(status(ana_).questions.empty());

  const std::string break_track = "2-100_SoulShufflebreak_01_SP_4";
  edit(ben_, volume(break_track, "0.25"));
  ASSERT_TRUE(save_and_share(ben_, "Break down"));
  edit(ana_, volume(break_track, "0.8"));
  EXPECT_FALSE(save_and_share(ana_, "Break up"));
  records::LineStatus st = status(ana_);
  ASSERT_EQ(st.questions.size(), 1u);
  EXPECT_EQ(st.questions[0].name, break_track);
  EXPECT_EQ(st.questions[0].yours, records::Change::Changed);
  EXPECT_EQ(st.questions[0].theirs, records::Change::Changed);
  EXPECT_EQ(st.questions[0].by, "Ben");
  EXPECT_FALSE(st.questions[0].rearranged);
  EXPECT_EQ(asked_in_preview(ana_), std::vector<std::string>{break_track});

  lines::Answers answers;
  answers["Song.als"][st.questions[0].key] = records::Pick::Incoming;
  auto shared =
      ana_.as([&](records::Settings& s) { return lines::share_line_work(s, "Song", answers); });
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_TRUE(status(ana_).not_shared.empty());

  const std::string before = set_of(ana_);
  auto in = ana_.as([](records::Settings& s) { return lines::bring_in_shared(s, "Song"); });
  ASSERT_TRUE(in) << in.error();
  const std::string after = set_of(ana_);
  EXPECT_EQ(edits::scenes(after), 12u);
  for (const std::string& name :
       {std::string("Drums"), std::string("4-Oceans of Haze"), break_track}) {
    EXPECT_EQ(track_text(after, name), track_text(before, name)) << name;
  }
  EXPECT_NE(track_text(after, "1-MIDI"), track_text(before, "1-MIDI"));
  EXPECT_NE(track_text(after, "1-MIDI").find("<Manual Value=\"0.5\" />"), std::string::npos);
}

// Making an older version of her line the newest puts it into the shared version by itself.
TEST_F(OwnWork, MakingAnOlderVersionTheNewestSharesIt) {
  edit(ana_, renamed("3-Audio", "Drums"));
  ASSERT_TRUE(save_and_share(ana_, "Drums"));
  const records::Save drums = *store::latest_on_branch(saves(), "Ana's line");
  edit(ana_, renamed("1-MIDI", "Keys"));
  ASSERT_TRUE(save_and_share(ana_, "Keys"));
  auto gone =
      ana_.as([&](records::Settings& s) { return store::go_to_save(s, "Song", drums.id, false); });
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_TRUE(status(ana_).new_shared.empty());

  auto made = ana_.as([](records::Settings& s) { return lines::make_latest_on_line(s, "Song"); });
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->save.message, "Went back to \"Drums\"");
  ASSERT_TRUE(made->shared);
  EXPECT_TRUE(status(ana_).not_shared.empty());
  const std::string shared = shared_set();
  EXPECT_NE(shared.find("\"Drums\""), std::string::npos);
  EXPECT_EQ(shared.find("\"Keys\""), std::string::npos);
}

}  // namespace
}  // namespace dovrel::testing
