// Every refusal of the version operations, one row each: the sentence the user reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "store/versions_fixtures.h"

namespace dovrel::testing {
namespace {

// Works for anything that tests as true on success and has error() otherwise. An operation that
// unexpectedly succeeds gives "(it worked)", so its row fails with a readable difference.
template <class R>
std::string error_of(const R& result) {
  return result ? std::string("(it worked)") : std::string(result.error());
}

class Refusals : public SharedSong {
 protected:
  records::Save start_;

  // The base fixture has to be set up first, because the save needs its project folder and store.
  void SetUp() override {
    SharedSong::SetUp();
    start_ = save(ana_, "Start");
  }

  // The operation gets Ana's real settings by reference, so what it changes is still there for the
  // next row. Rows that need odd settings change a copy.
  template <class F>
  std::string ana(F&& f) {
    return ana_.as([&](records::Settings& s) { return error_of(f(s)); });
  }
};

// All rows run in order on one project, so each row has to undo whatever would give a later row a
// different sentence.
TEST_F(Refusals, EachSentence) {
  const std::string missing =
      "That version isn't on this computer yet: it may still be syncing, or Dovrel can't reach "
      "Dovrel Sync right now. Try again in a bit.";
  const std::string not_set_up = "'Nope' isn't set up on this computer yet";
  // Changes whichever settings it is given, so rows hand it a copy.
  auto no_base = [&](records::Settings& s) { s.projects["Song"].base.reset(); };
  // A new file is enough to count as unsaved work. Every row that calls this calls clear_unsaved
  // before it returns.
  auto unsaved = [&] { write_new(ana_.folder / "Samples/snare.wav", "snare"); };
  auto clear_unsaved = [&] { fs::remove(ana_.folder / "Samples/snare.wav"); };
  // A folder that exists but holds no set, for the rows that create or relink a project.
  fs::path empty = dir_ / "empty";
  fs::create_directories(empty);

  struct Row {
    std::string what;
    std::function<std::string()> run;
    std::string sentence;
  };
  // Building the list runs none of the operations; the loop at the end does. The rows capture the
  // locals above by reference, which works because those outlive the loop.
  std::vector<Row> rows{
      // saving
      {"save, not set up",
       [&] {
         return ana(
             [](auto& s) { return store::save_version(s, "Nope", "m", std::nullopt, false); });
       },
       not_set_up},
      {"save, nothing changed",
       [&] {
         // Without a branch argument an unchanged folder is refused; the moved-away row below
         // passes one to get past this check.
         return ana(
             [](auto& s) { return store::save_version(s, "Song", "m", std::nullopt, false); });
       },
       "Nothing changed since the last save. (Did you save in Live?)"},
      {"save, base not here",
       [&] {
         // The unknown base goes into a copy, so Ana's folder keeps its real one for the rows that
         // follow.
         return ana([](auto& s) {
           auto copy = s;
           copy.projects["Song"].base = "X-1";
           return store::save_version(copy, "Song", "m", std::nullopt, false);
         });
       },
       missing},
      {"save, set unreadable",
       [&] {
         // The damaged set has to be gone again before the row returns, or later saves would stop
         // at it too. That is why the text is kept in a variable first.
         write_new(ana_.folder / "Broken.als", "JUNK");
         std::string text =
             ana([](auto& s) { return store::save_version(s, "Song", "m", std::nullopt, false); });
         fs::remove(ana_.folder / "Broken.als");
         return text;
       },
       "Broken.als can't be read (can't read set: syntax error at line 1, column 1): it's damaged, "
       "or Live didn't finish saving it. Save it again in Live, or press Discard to go back to "
       "your last save."},
      {"save, names differ only in case",
       [&] {
         write_new(ana_.folder / "samples/Kick.wav", "other kick");
         std::string text =
             ana([](auto& s) { return store::save_version(s, "Song", "m", std::nullopt, false); });
         // Removes the whole lower-case folder, since writing the file had created that as well.
         fs::remove_all(ana_.folder / "samples");
         return text;
       },
       "Samples/kick.wav and samples/Kick.wav differ only in capital letters, and Windows and "
       "macOS keep them as one file. Rename one of them, then save again."},
      {"save, moved away",
       [&] {
         backend::FolderBackend place(store_, "Song");
         // The marker names no mover, so the sentence starts with "Someone".
         EXPECT_TRUE(place.write_record("", "moved", "{\"to\": \"sync\"}"));
         std::string text =
             ana([](auto& s) { return store::save_version(s, "Song", "m", "side", false); });
         // Deletes the marker straight from the store; left there, it would turn away later rows
         // that work on this project.
         fs::remove(store_ / "Song/moved.json");
         return text;
       },
       "Someone moved this project to Dovrel Sync. Follow it there first."},
      {"safety copy, not set up",
       [&] { return ana([](auto& s) { return store::save_safety_copy(s, "Nope", "x"); }); },
       not_set_up},
      // going back
      {"latest, not set up",
       [&] { return ana([](auto& s) { return store::make_save_latest(s, "Nope"); }); }, not_set_up},
      {"latest, no base",
       [&] {
         // The copy is local to the call, so dropping the base here doesn't reach the rows that
         // need it.
         return ana([&](auto& s) {
           auto copy = s;
           no_base(copy);
           return store::make_save_latest(copy, "Song");
         });
       },
       "There's no save to go back to."},
      {"latest, base not here",
       [&] {
         return ana([](auto& s) {
           auto copy = s;
           copy.projects["Song"].base = "X-1";
           return store::make_save_latest(copy, "Song");
         });
       },
       missing},
      {"latest, already",
       [&] { return ana([](auto& s) { return store::make_save_latest(s, "Song"); }); },
       "This is already the latest version."},
      {"clear catch-up, not here",
       [&] { return ana([](auto& s) { return store::clear_catch_up(s, "Nope"); }); },
       "This project isn't on this computer."},
      // going to a version
      {"go, no such version",
       [&] { return ana([](auto& s) { return store::go_to_save(s, "Song", "X-1", false); }); },
       missing},
      {"go, not set up",
       [&] {
         // The version itself exists. Only the binding to a folder is gone, and so the refusal is
         // about this computer and not about a missing version.
         return ana([&](auto& s) {
           auto copy = s;
           copy.projects.clear();
           return store::go_to_save(copy, "Song", start_.id, false);
         });
       },
       "'Song' isn't set up on this computer yet"},
      {"go, unsaved work",
       [&] {
         unsaved();
         std::string text =
             ana([&](auto& s) { return store::go_to_save(s, "Song", start_.id, false); });
         clear_unsaved();
         return text;
       },
       "You have unsaved changes. Save them, or press Discard next to Save to throw them away."},
      {"resolve, one head",
       [&] { return ana([&](auto& s) { return store::resolve_fork(s, "Song", start_.id); }); },
       "There's nothing to choose between."},
      {"resolve, no such version",
       [&] { return ana([](auto& s) { return store::resolve_fork(s, "Song", "X-1"); }); }, missing},
      // comparing and listing
      {"compare, local not set up",
       [&] {
         // "local" stands for the project's folder instead of a save id, so the project has to be
         // set up here.
         return ana([](auto& s) { return store::compare_saves(s, "Nope", "local", "local"); });
       },
       not_set_up},
      {"compare, no such version",
       [&] {
         // The first id is valid, which shows that the second side is checked too.
         return ana([&](auto& s) { return store::compare_saves(s, "Song", start_.id, "X-1"); });
       },
       missing},
      {"sets, no saves",
       [&] { return ana([](auto& s) { return store::get_save_sets(s, "Empty", "latest"); }); },
       "That project has no saves yet."},
      {"sets, no such version",
       [&] { return ana([](auto& s) { return store::get_save_sets(s, "Song", "X-1"); }); },
       missing},
      {"files, no such version",
       [&] { return ana([](auto& s) { return store::list_version_files(s, "Song", "X-1"); }); },
       "That version isn't there."},
      // creating and copying
      {"create, folder missing",
       [&] {
         // The next row's name contains a colon, yet its refusal is about the empty folder: the
         // set is looked for before the name is judged.
         return ana([&](auto& s) { return store::create_project(s, "New", dir_ / "missing"); });
       },
       "No such file or directory (os error 2)"},
      {"create, no set",
       [&] { return ana([&](auto& s) { return store::create_project(s, "New:", empty); }); },
       "No .als file in " + empty.string() + ". Pick a Live project folder."},
      {"create, name not plain",
       [&] { return ana([&](auto& s) { return store::create_project(s, " a/b ", ana_.folder); }); },
       "Give the project a plain name: no slashes or : * ? \" < > |, and not starting or ending "
       "with a dot."},
      {"create, inside the store",
       [&] {
         // A readable set is put there so that the folder's location is the only thing left to
         // refuse.
         write_file(store_ / "Inside/Song.als", live_set({}));
         return ana([&](auto& s) { return store::create_project(s, "Inside", store_ / "Inside"); });
       },
       "That folder is inside the shared Dovrel folder (or holds it). Keep the project somewhere "
       "else, like Music, so Dropbox doesn't sync while Live is writing."},
      {"create, a set that can't be read, leaving nothing in the shared folder",
       [&] {
         write_file(dir_ / "Broken/Song.als", "not a set");
         auto created =
             ana([&](auto& s) { return store::create_project(s, "Broken", dir_ / "Broken"); });
         // The refusal has to come before anything is written: no project record, no saves and no
         // binding in the settings.
         EXPECT_FALSE(fs::exists(store_ / "Broken" / "project.json"));
         EXPECT_FALSE(fs::exists(store_ / "Broken" / "saves"));
         EXPECT_FALSE(ana_.settings.projects.contains("Broken"));
         // Keeps only the part before the parser's details: "Song.als can't be read (..." becomes
         // "Song.als can't be read". Without a " (" the whole text stays, and the comparison shows
         // it.
         return created.substr(0, created.find(" ("));
       },
       "Song.als can't be read"},
      {"create, already shared",
       [&] { return ana([&](auto& s) { return store::create_project(s, "Song", ana_.folder); }); },
       "There's already a shared project called 'Song'. Use \"Get a copy\" instead."},
      {"copy, no saves",
       [&] {
         return ana([&](auto& s) { return store::copy_project_down(s, "Empty", dir_ / "copies"); });
       },
       "That project has no saves yet (or it's still syncing)."},
      {"copy, folder name",
       [&] {
         // A name of 193 characters is plain, but "{} Project" made from it is too long.
         std::string name(193, 'x');
         // " Project" adds 8 characters, so the folder name would have 201.
         backend::FolderBackend place(store_, name);
         // The place needs a save, or the row would end at the no-saves refusal above. The save's
         // files aren't stored there, as the name is refused before they are needed.
         EXPECT_TRUE(store::put_save(place, start_.id, start_));
         return ana([&](auto& s) { return store::copy_project_down(s, name, dir_ / "copies"); });
       },
       "'" + std::string(193, 'x') +
           "' can't be a folder name. Ask whoever shared it to rename it."},
      {"copy, not empty",
       [&] {
         // Even one hidden, empty file makes the target count as not empty.
         write_file(dir_ / "copies/Song Project/.hidden", "");
         return ana([&](auto& s) { return store::copy_project_down(s, "Song", dir_ / "copies"); });
       },
       (dir_ / "copies/Song Project").string() + " already exists and isn't empty."},
      // project bindings
      {"relink, not set up",
       [&] { return ana([&](auto& s) { return store::relink_project(s, "Nope", empty); }); },
       not_set_up},
      {"relink, no project there",
       [&] { return ana([&](auto& s) { return store::relink_project(s, "Song", empty); }); },
       "No .als file in " + empty.string() + ". Pick a Live project folder."},
      {"relink, inside the store",
       [&] {
         return ana([&](auto& s) { return store::relink_project(s, "Song", store_ / "Song"); });
       },
       "That folder is inside the shared Dovrel folder (or holds it). Keep the project somewhere "
       "else, like Music, so Dropbox doesn't sync while Live is writing."},
      // moving
      {"move, no versions",
       [&] {
         // false asks for a move to the shared folder. No progress callback and no service are
         // passed, because these rows are refused before either is needed.
         return ana(
             [](auto& s) { return store::move_to_backend(s, "Empty", false, nullptr, nullptr); });
       },
       "\"Empty\" has no versions to move yet."},
      {"move, there already",
       [&] {
         return ana(
             [](auto& s) { return store::move_to_backend(s, "Song", false, nullptr, nullptr); });
       },
       "\"Song\" is there already."},
      {"move, not signed in",
       [&] {
         return ana(
             [](auto& s) { return store::move_to_backend(s, "Song", true, nullptr, nullptr); });
       },
       "Sign in to Dovrel Sync first."},
      {"move, no hosted client",
       [&] {
         // The account in the copy gets past the sign-in check of the row above, so the missing
         // service is what stops the move.
         return ana([](auto& s) {
           auto copy = s;
           copy.sync = records::SyncAccount{};
           return store::move_to_backend(copy, "Song", true, nullptr, nullptr);
         });
       },
       "This copy of Dovrel can't move projects to Dovrel Sync yet."},
      {"move, someone holds the set",
       [&] {
         // Ben takes the set through his own settings, as his computer would.
         auto taken = ben_.as([](auto& s) {
           auto place = backend::open_backend(s, "Song");
           return store::write_turn(s, *place, true);
         });
         EXPECT_TRUE(taken);
         // Ana has no account here either, yet the answer names Ben: the holder is checked before
         // the sign-in.
         std::string text =
             ana([](auto& s) { return store::move_to_backend(s, "Song", true, nullptr, nullptr); });
         // Gives the set back, so that his hold doesn't reach the rows after this one.
         auto back = ben_.as([](auto& s) { return store::hand_back_set(s, "Song"); });
         EXPECT_TRUE(back);
         return text;
       },
       "Ben has the set. Move the project when nobody has it, or when you do."},
      {"follow, not moved",
       [&] { return ana([](auto& s) { return store::follow_moved_project(s, "Song"); }); },
       "\"Song\" hasn't moved."},
      {"follow, moved by someone unnamed",
       [&] {
         PlaceAs hosted(dir_ / "hosted", "p-1", "sync");
         // The name is a number, not text, so no mover can be read from it and the sentence falls
         // back to "They".
         EXPECT_TRUE(hosted.write_record("", "moved", "{\"to\": \"folder\", \"by\": 7}"));
         return ana([&](auto& s) {
           auto copy = s;
           // A store without the project brings out the not-in-your-folder sentence; the real
           // store has a project called Song.
           copy.store_root = dir_ / "nowhere";
           return store::follow_from(copy, "Song", hosted);
         });
       },
       "\"Song\" isn't in your shared folder yet. Ask They to share the Dovrel folder with you, "
       "and wait for it to sync."},
      // these two change the history, so they come last
      {"latest, unsaved changes",
       [&] {
         // A second save followed by a return to the first leaves Ana behind the latest version.
         // Without that the answer would be that she is already on it, whatever her unsaved work.
         write_new(ana_.folder / "Song.als", live_set({"Bass", "Keys"}));
         save(ana_, "Keys");
         auto back =
             ana_.as([&](auto& s) { return store::go_to_save(s, "Song", start_.id, false); });
         // Shows why the step back failed, since the sentence checked afterwards depends on it.
         EXPECT_TRUE(back) << back.error();
         unsaved();
         std::string text = ana([](auto& s) { return store::make_save_latest(s, "Song"); });
         clear_unsaved();
         return text;
       },
       "You have unsaved changes. Save or discard them first."},
      {"go, files still syncing",
       [&] {
         backend::FolderBackend place(store_, "Song");
         records::Save late = start_;
         // A new id makes this a version of its own, so start_ and its record stay as they are.
         late.id = "20270101T000000000-Ben-PC-00000001";
         // Neither file's content is ever stored, as when a save's record syncs before its files.
         // The sizes add up to 1,250,000 + 2,150,000 = 3,400,000 bytes, shown as 3.4 MB. The files
         // shared with start_ are already there and don't count.
         late.files.push_back({"Samples/late.wav", std::string(64, 'c'), 1250000});
         late.files.push_back({"Samples/later.wav", std::string(64, 'd'), 2150000});
         EXPECT_TRUE(store::put_save(place, late.id, late));
         // Needs a folder without unsaved work, which the row before leaves behind; otherwise the
         // unsaved-changes refusal would show instead.
         return ana([&](auto& s) { return store::go_to_save(s, "Song", late.id, false); });
       },
       "Waiting for the shared folder: 2 file(s), 3.4 MB still syncing. Try again in a bit."},
  };
  // A failed row doesn't stop the others, and its label tells which one it was. When several fail,
  // start with the first, because a row that didn't clean up can upset those after it.
  for (const Row& row : rows) {
    EXPECT_EQ(row.run(), row.sentence) << row.what;
  }
}

}  // namespace
}  // namespace dovrel::testing
