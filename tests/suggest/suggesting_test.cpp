// Saving as a suggestion, declining and taking in on the real store: Ana made the song and
// takes in, Ben's work on his line waits as a suggestion.
#include <gtest/gtest.h>

#include <algorithm>

#include "backend/record_access.h"
#include "daw/daw.h"
#include "lines/lines_fixture.h"
#include "suggest/suggest.h"
#include "views/views.h"

namespace dovrel::testing {
namespace {

class Suggesting : public SongOnLines {
 protected:
  // Ben's set with these tracks, saved on his line as a suggestion.
  records::Save suggest(const std::vector<std::string>& tracks, const std::string& message) {
    write_new(ben_.folder / "Song.als", live_set(tracks));
    auto saved = ben_.as(
        [&](records::Settings& s) { return suggest::save_as_suggestion(s, "Song", message); });
    EXPECT_TRUE(saved) << saved.error();
    return saved ? *saved : records::Save{};
  }

  records::View view(Computer& c) {
    return c.as([](records::Settings& s) { return suggest::suggest_view(s, "Song"); });
  }
  records::SuggestionEntry entry(Computer& c) {
    records::View v = view(c);
    EXPECT_EQ(v.suggestions.size(), 1u);
    return v.suggestions.empty() ? records::SuggestionEntry{} : v.suggestions[0];
  }
  // The picks that leave out the named parts and take every other part.
  static records::Picks picks(const records::SuggestionEntry& e,
                              const std::vector<std::string>& leave = {}) {
    records::Picks out;
    for (const auto& part : e.parts) {
      const bool left = std::find(leave.begin(), leave.end(), part.name) != leave.end();
      out[part.set][part.key] = left ? records::Pick::Target : records::Pick::Incoming;
    }
    return out;
  }

  Result<records::Save> take_in(Computer& c, const std::string& head, const records::Picks& p) {
    return c.as(
        [&](records::Settings& s) { return suggest::take_in_suggestion(s, "Song", head, p); });
  }
  Status decline(Computer& c, const std::string& head, const std::string& note) {
    return c.as(
        [&](records::Settings& s) { return suggest::decline_suggestion(s, "Song", head, note); });
  }
  records::Mine mine_of(Computer& c) {
    backend::FolderBackend place(store_, "Song");
    return lines::load_mine(place, c.settings);
  }
  void set_roles(bool everyone, std::vector<std::string> who, std::uint32_t wait = 3) {
    auto stored = ana_.as([&](records::Settings& s) {
      return suggest::store_suggest_roles(s, "Song", everyone, who, wait);
    });
    ASSERT_TRUE(stored) << stored.error();
  }
};

TEST_F(Suggesting, ASuggestionWaitsOnTheLineUntilItIsTakenIn) {
  const records::Save drums = suggest({"Bass", "Drums"}, "Drums");
  EXPECT_EQ(drums.branch, "Ben's line");
  EXPECT_EQ(mine_of(ben_).suggested, std::vector<std::string>{drums.id});
  EXPECT_TRUE(ben_.as([](records::Settings& s) { return lines::is_suggesting(s, "Song"); }));
  // Saving again on the line doesn't share either: the line still waits.
  write_new(ben_.folder / "Samples/snare.wav", "snare");
  auto more = ben_.as([](records::Settings& s) {
    return lines::save_on_line(s, "Song", "Snare", std::nullopt, false);
  });
  ASSERT_TRUE(more) << more.error();
  EXPECT_FALSE(more->shared);

  records::SuggestionEntry e = entry(ana_);
  EXPECT_EQ(e.head, more->save.id);
  EXPECT_EQ(e.saves, (std::vector<std::string>{more->save.id, drums.id}));
  EXPECT_FALSE(e.mine);
  EXPECT_TRUE(e.can_take);
  EXPECT_EQ(e.problem, std::nullopt);
  ASSERT_EQ(e.parts.size(), 1u);
  EXPECT_EQ(e.parts[0].name, "Drums");
  EXPECT_EQ(e.parts[0].change, records::Change::Added);
  EXPECT_FALSE(e.parts[0].clash);
  EXPECT_TRUE(entry(ben_).mine);

  auto taken = take_in(ana_, e.head, picks(e));
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken->branch, "main");
  EXPECT_EQ(taken->message, "Took in Ben's suggestion: \u201cSnare\u201d");
  EXPECT_EQ(std::count_if(taken->changes.begin(), taken->changes.end(),
                          [](const std::string& l) { return l.starts_with("note: "); }),
            0);
  const records::Answer answer = mine_of(ana_).answers.at(e.head);
  EXPECT_EQ(answer.user, "Ana");
  EXPECT_TRUE(answer.taken);
  EXPECT_EQ(answer.note, "");
  EXPECT_TRUE(view(ana_).suggestions.empty());
  EXPECT_FALSE(ben_.as([](records::Settings& s) { return lines::is_suggesting(s, "Song"); }));
  EXPECT_EQ(take_in(ana_, e.head, {}).error(),
            "That suggestion changed or was taken in already. Have another look.");
}

TEST_F(Suggesting, ASuggestionSavedOnTheSharedVersionStaysAnOrdinarySave) {
  ana_.settings.projects["Song"].branch = "main";
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Pads"}));
  auto saved =
      ana_.as([](records::Settings& s) { return suggest::save_as_suggestion(s, "Song", "Pads"); });
  EXPECT_EQ(saved.error(), "Suggestions come from your own line.");
  EXPECT_EQ(head_messages(), std::vector<std::string>{"Pads"});
  backend::FolderBackend place(store_, "Song");
  EXPECT_TRUE(place.record_names("suggest").empty());
  // With nothing changed the store's sentence comes back and nothing is written either.
  auto again = ben_.as(
      [](records::Settings& s) { return suggest::save_as_suggestion(s, "Song", "Nothing"); });
  EXPECT_TRUE(again.error().starts_with("Nothing changed since the last save.")) << again.error();
  EXPECT_TRUE(place.record_names("suggest").empty());
}

TEST_F(Suggesting, DecliningKeepsTheTrimmedNoteUntilTheLineMovesOn) {
  const records::Save drums = suggest({"Bass", "Drums"}, "Drums");
  EXPECT_EQ(decline(ben_, drums.id, "x").error(), "That's your own suggestion.");
  EXPECT_EQ(decline(ana_, "20990101T000000000-nobody-00000000", "x").error(),
            "That suggestion changed or was taken in already.");
  EXPECT_TRUE(mine_of(ana_).answers.empty());

  ASSERT_TRUE(decline(ana_, drums.id, "  not yet, too loud \n"));
  EXPECT_EQ(mine_of(ana_).answers.at(drums.id).note, "not yet, too loud");
  EXPECT_FALSE(mine_of(ana_).answers.at(drums.id).taken);
  ASSERT_TRUE(decline(ana_, drums.id, ""));
  EXPECT_EQ(mine_of(ana_).answers.size(), 1u);
  EXPECT_EQ(mine_of(ana_).answers.at(drums.id).note, "");
  EXPECT_EQ(entry(ben_).answer->user, "Ana");

  // A new save on the line is a new head: the old answer no longer belongs to it.
  const records::Save louder = suggest({"Bass", "Drums", "Keys"}, "Keys");
  records::SuggestionEntry e = entry(ana_);
  EXPECT_EQ(e.head, louder.id);
  EXPECT_EQ(e.answer, std::nullopt);
  EXPECT_EQ(decline(ana_, drums.id, "").error(),
            "That suggestion changed or was taken in already.");
}

TEST_F(Suggesting, WhatIsLeftOutIsNamedAndComesBackMarked) {
  // The shared version changes Bass too, so Ben's Bass is a question; Drums and Keys are his.
  write_new(ana_.folder / "Song.als", live_set({"Bass A"}));
  ASSERT_TRUE(ana_.as([](records::Settings& s) {
                    return lines::save_on_line(s, "Song", "Bass A", std::nullopt, false);
                  })
                  ->shared);
  const records::Save b = suggest({"Bass B", "Drums", "Keys"}, "Band");
  records::SuggestionEntry e = entry(ana_);
  std::vector<std::string> names;
  for (const auto& part : e.parts) names.push_back(part.name + (part.clash ? " ?" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"Bass B ?", "Drums", "Keys"}));

  // Nothing is refused more quietly than a pick for something the suggestion doesn't change.
  const auto before = everything();
  records::Picks wrong = picks(e);
  wrong["Song.als"]["999"] = records::Pick::Incoming;
  EXPECT_EQ(take_in(ana_, b.id, wrong).error(),
            "That suggestion doesn't change \u201c999\u201d in Song.als, so there's nothing to "
            "pick there. Have another look.");
  records::Picks no_answer = picks(e);
  no_answer["Song.als"].erase(e.parts[0].key);
  EXPECT_FALSE(take_in(ana_, b.id, no_answer));  // the merge's own question
  EXPECT_EQ(everything(), before);

  // Leaving out every part takes nothing in and writes nothing.
  EXPECT_EQ(take_in(ana_, b.id, picks(e, {"Bass B", "Drums", "Keys"})).error(),
            "Nothing was taken in: every part of Ben's suggestion was left out. To turn it down, "
            "say not this time.");
  EXPECT_EQ(everything(), before);

  // The question on Bass is answered with the shared version's side: it is left out as much as
  // Drums is, and named.
  auto taken = take_in(ana_, b.id, picks(e, {"Bass B", "Drums"}));
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(mine_of(ana_).answers.at(b.id).note, "Left out: Bass B, Drums.");
  EXPECT_EQ(taken->changes.back(), "note: Left out: Bass B, Drums.");
  EXPECT_EQ(taken->merge->left.at("Song.als").size(), 2u);

  // Ben brings the shared version in: what was left out stays as he has it.
  ASSERT_TRUE(ben_.as([](records::Settings& s) { return lines::bring_in_shared(s, "Song"); }));
  auto kept = daw::ableton::summarize_set(read_file(ben_.folder / "Song.als"));
  ASSERT_TRUE(kept) << kept.error();
  names.clear();
  for (const auto& track : kept->tracks) names.push_back(track.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Bass B", "Drums", "Keys"}));

  // Ben works on his drums again: what was left out comes back marked as left out before.
  suggest({"Bass B", "Drums 2", "Keys"}, "Drums again");
  std::vector<std::string> marked;
  for (const auto& part : entry(ana_).parts) {
    marked.push_back(part.name + (part.left_before ? " (left before)" : ""));
  }
  EXPECT_EQ(marked, (std::vector<std::string>{"Bass B (left before)", "Drums 2 (left before)"}));
}

TEST_F(Suggesting, OwnSuggestionsGoInAfterTheWaitWhenEveryoneSuggests) {
  set_roles(true, {}, 2);
  const records::Save drums = suggest({"Bass", "Drums"}, "Drums");
  EXPECT_EQ(take_in(ben_, drums.id, {}).error(),
            "Someone else takes it in. If nobody answers in 2 days, you may take it in "
            "yourself.");
  *seconds_ += 5 * 24 * 3600;
  const records::SuggestionEntry e = entry(ben_);
  EXPECT_TRUE(e.can_take);
  auto taken = take_in(ben_, drums.id, picks(e));
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken->message, "Took in my suggestion: \u201cDrums\u201d");
  EXPECT_EQ(taken->changes.back(), "note: Nobody answered in 2 days.");
  EXPECT_EQ(mine_of(ben_).answers.at(drums.id).note, "Nobody answered in 2 days.");
}

TEST_F(Suggesting, TakingInRefusesWhatTheViewRefuses) {
  const records::Save drums = suggest({"Bass", "Drums"}, "Drums");
  const auto before = everything();
  // Ben's own suggestion under the default roles; then someone else holding the set.
  EXPECT_EQ(take_in(ben_, drums.id, {}).error(), "Someone else takes it in.");
  {
    ScopedEnv env{{{"DOVREL_CONFIG_DIR", ben_.config.string()}}};
    backend::FolderBackend place(store_, "Song");
    ASSERT_TRUE(store::write_turn(ben_.settings, place, true));
  }
  const auto held = everything();
  EXPECT_EQ(take_in(ana_, drums.id, picks(entry(ana_))).error(),
            "Ben has the set: it can go in once they hand back.");
  EXPECT_EQ(everything(), held);
  EXPECT_NE(held, before);  // only the turn record changed
  // A save that heads no suggestion.
  EXPECT_EQ(take_in(ana_, start_.id, {}).error(),
            "That suggestion changed or was taken in already. Have another look.");
}

TEST_F(Suggesting, OnlyTheSharerSetsTheRoles) {
  auto by_ben = ben_.as(
      [](records::Settings& s) { return suggest::store_suggest_roles(s, "Song", true, {}, 3); });
  EXPECT_EQ(by_ben.error(), "Only Ana can change who suggests: they shared the project.");
  backend::FolderBackend place(store_, "Song");
  EXPECT_TRUE(place.record_names("roles").empty());
  auto none = ana_.as(
      [](records::Settings& s) { return suggest::store_suggest_roles(s, "Empty", true, {}, 3); });
  EXPECT_EQ(none.error(), "This project has no versions yet.");

  for (auto [given, stored] : {std::pair{0u, 1u}, std::pair{45u, 45u}}) {
    auto roles = ana_.as([&, given = given](records::Settings& s) {
      return suggest::store_suggest_roles(s, "Song", false, {"Ben", "Ben"}, given);
    });
    ASSERT_TRUE(roles) << roles.error();
    EXPECT_EQ(roles->wait_days, stored);
    EXPECT_EQ(roles->suggest, (std::vector<std::string>{"Ben", "Ben"}));
    EXPECT_EQ(roles->by, "Ana");
    EXPECT_EQ(roles->install, "install-a");
    EXPECT_EQ(view(ben_).roles, *roles);
  }
  EXPECT_EQ(place.record_names("roles"), std::vector<std::string>{"install-a"});
}

TEST_F(Suggesting, TheStateAndTheProjectViewCarryTheSuggestions) {
  const records::Save drums = suggest({"Bass", "Drums"}, "Drums");
  auto row_suggestions = [&](Computer& c) {
    return c.as(
        [](records::Settings& s) { return views::build_app_state(s).projects.at(0).suggestions; });
  };
  EXPECT_EQ(row_suggestions(ana_), std::vector<std::string>{"Ben"});
  EXPECT_TRUE(row_suggestions(ben_).empty());  // his own
  auto project = ana_.as([](records::Settings& s) {
    return views::project_view(s, "Song", views::this_machine_record(s));
  });
  ASSERT_TRUE(project) << project.error();
  EXPECT_EQ(project->suggest, view(ana_));
  EXPECT_EQ(project->suggest.sharer, "Ana");
  EXPECT_TRUE(project->suggest.can_set_roles);
  // Answered: the home list no longer asks Ana about it.
  ASSERT_TRUE(decline(ana_, drums.id, "later"));
  EXPECT_TRUE(row_suggestions(ana_).empty());
}

}  // namespace
}  // namespace dovrel::testing
