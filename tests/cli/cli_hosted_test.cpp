// Two computers working on projects through the fake Dovrel Sync with the real program, each
// signed in as a musician is (an e-mail code, the session kept in the Secret Service): a project
// made on the service, a save that goes up and the other computer joining with an invite link
// and taking it; a project moving from the shared folder onto the service and back, with the
// other computer following it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "support/fake_services.h"
#include "support/files.h"
#include "support/two_computers.h"

namespace dovrel::testing {
namespace {

namespace fs = std::filesystem;
using records::JsonValue;
using ::testing::HasSubstr;
using ::testing::Not;

class CliHosted : public TwoComputers {
 protected:
  CliHosted() : TwoComputers("cli-hosted") {
    services_.add_user_token("tok-a", "ana@example.com");
    services_.add_user_token("tok-b", "ben@example.com");
  }

  static std::string email(char who) { return who == 'a' ? "ana@example.com" : "ben@example.com"; }

  RunResult hosted(char who, std::vector<std::string> words) {
    words.insert(words.begin(), "cli");
    const std::string w(1, who);
    auto env = services_.env();
    env["DOVREL_CONFIG_DIR"] = (root_ / (w + "-config")).string();
    env["DOVREL_STORE"] = (root_ / "store").string();
    env["DOVREL_MACHINE"] = w == "a" ? "Studio A" : "Laptop B";
    env["DOVREL_USER"] = w == "a" ? "ana" : "ben";
    if (with_token_) env["DOVREL_SYNC_TOKEN"] = "tok-" + w;
    return run_dovrel(words, env);
  }
  JsonValue hosted_ok(char who, std::vector<std::string> words) {
    auto r = hosted(who, words);
    EXPECT_EQ(r.exit_code, 0) << words[0] << ": " << r.err;
    auto v = records::parse_json(r.out);
    EXPECT_TRUE(v.ok()) << r.out;
    return v.ok() ? *v : JsonValue();
  }
  // The address, then the six digits the service mailed to it, each in a process of its own.
  void sign_in(char who) {
    EXPECT_TRUE(hosted_ok(who, {"sign-in", email(who)}).is_null());
    auto code = services_.code_for(email(who));
    ASSERT_TRUE(code) << "no code was mailed to " << email(who);
    EXPECT_EQ(hosted_ok(who, {"sign-in", email(who), *code}), JsonValue(email(who)));
  }
  std::string save_id(char who, const std::string& project, const std::string& message) {
    JsonValue view = hosted_ok(who, {"view", project});
    for (const auto& row : view.find("timeline")->as_array()) {
      if (row.find("message")->as_string() == message) return row.find("id")->as_string();
    }
    ADD_FAILURE() << "no save " << message;
    return "";
  }
  const JsonValue* state_row(char who, const std::string& project) {
    state_ = hosted_ok(who, {"state"});
    for (const auto& row : state_.find("projects")->as_array()) {
      if (row.find("name")->as_string() == project) return &row;
    }
    return nullptr;
  }
  fs::path only_folder(const fs::path& parent) {
    fs::path found;
    for (const auto& e : fs::directory_iterator(parent)) found = e.path();
    return found;
  }
  static std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
  }

  // Ana's project "Tune", made on the service and added from its folder with its first version;
  // its id. Requests carry the start-up tokens.
  std::string hosted_tune() {
    with_token_ = true;
    const std::string id = hosted_ok('a', {"sync-new", "Tune"}).as_string();
    fs::create_directories(root_ / "tune");
    fs::copy_file(root_ / "project/Song.als", root_ / "tune/Tune.als");
    hosted_ok('a', {"add", "Tune", (root_ / "tune").string()});
    return id;
  }

  // Signing in keeps the session in the Secret Service, which later processes read.
  static bool has_secret_service() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

  FakeServices services_;
  bool with_token_ = false;
  JsonValue state_;
};

TEST_F(CliHosted, SignInMakeAProjectOnTheServiceSaveAndTheOtherComputerTakesIt) {
  if (!has_secret_service())
    GTEST_SKIP() << "needs a session bus with a Secret Service (test.sh starts one)";
  sign_in('a');
  sign_in('b');
  const JsonValue id = hosted_ok('a', {"sync-new", "Tune"});
  ASSERT_TRUE(id.is_string());
  EXPECT_EQ(services_.project_id("Tune"), id.as_string());
  fs::create_directories(root_ / "tune");
  fs::copy_file(root_ / "project/Song.als", root_ / "tune/Tune.als");
  hosted_ok('a', {"add", "Tune", (root_ / "tune").string()});
  std::ofstream(root_ / "tune/lyrics.txt") << "second verse\n";
  hosted_ok('a', {"save", "Tune", "Words"});
  EXPECT_EQ(services_.records(id.as_string(), "saves").size(), 2u);
  EXPECT_FALSE(fs::exists(root_ / "store" / "Tune"));  // nothing went to the shared folder

  // Ben isn't in the project yet: his list doesn't show it.
  EXPECT_EQ(state_row('b', "Tune"), nullptr);
  const JsonValue link = hosted_ok('a', {"sync-invite", "Tune"});
  ASSERT_TRUE(link.is_string());
  EXPECT_EQ(hosted_ok('b', {"sync-join", link.as_string()}), JsonValue("Tune"));
  const JsonValue* listed = state_row('b', "Tune");
  ASSERT_NE(listed, nullptr);
  EXPECT_TRUE(listed->find("on_sync")->as_bool());
  EXPECT_EQ(*listed->find("sync_role"), JsonValue("member"));

  const JsonValue copied = hosted_ok('b', {"import", "Tune", (root_ / "b-projects").string()});
  EXPECT_EQ(copied, JsonValue(save_id('b', "Tune", "Words")));
  EXPECT_EQ(first_line(only_folder(root_ / "b-projects") / "lyrics.txt"), "second verse");
  const JsonValue* ben_copy = state_row('b', "Tune");
  ASSERT_NE(ben_copy, nullptr);
  EXPECT_TRUE(ben_copy->find("on_this_computer")->as_bool());
  EXPECT_TRUE(ben_copy->find("on_sync")->as_bool());
}

TEST_F(CliHosted, MoveSaveInviteJoinTakeTheSaveAndFollowTheMoveBack) {
  if (!has_secret_service())
    GTEST_SKIP() << "needs a session bus with a Secret Service (test.sh starts one)";
  sign_in('a');
  sign_in('b');
  hosted_ok('a', {"add", "Song", (root_ / "project").string()});
  hosted_ok('b', {"import", "Song", (root_ / "b-projects").string()});

  EXPECT_TRUE(hosted_ok('a', {"move", "Song", "sync"}).is_null());
  auto id = services_.project_id("Song");
  ASSERT_TRUE(id);
  EXPECT_EQ(services_.records(*id, "saves").size(), 1u);
  auto follow = hosted('b', {"follow", "Song"});
  EXPECT_EQ(follow.exit_code, 1);
  EXPECT_THAT(follow.err, HasSubstr("Ask ana for an invite link to \"Song\" on Dovrel Sync"));

  std::ofstream(root_ / "project/notes.txt") << "bridge in bar 17\n";
  hosted_ok('a', {"save", "Song", "Hosted one"});
  EXPECT_EQ(services_.records(*id, "saves").size(), 2u);
  // The command line sends what it queued before it ends.
  int queued = 0;
  for (const auto& e : fs::recursive_directory_iterator(root_ / "a-config/Sync outbox"))
    queued += e.path().extension() == ".json";
  EXPECT_EQ(queued, 0);

  JsonValue link = hosted_ok('a', {"sync-invite", "Song"});
  ASSERT_TRUE(link.is_string());
  // Ben's copy from the shared folder moved to the service, so joining carries on from it.
  EXPECT_EQ(hosted_ok('b', {"sync-join", link.as_string()}), JsonValue("Song"));
  const std::string saved = save_id('b', "Song", "Hosted one");
  EXPECT_EQ(hosted_ok('b', {"restore", "Song", saved}), JsonValue(saved));
  fs::path ben_folder;
  for (const auto& e : fs::directory_iterator(root_ / "b-projects")) ben_folder = e.path();
  std::ifstream notes(ben_folder / "notes.txt");
  std::string line;
  std::getline(notes, line);
  EXPECT_EQ(line, "bridge in bar 17");

  JsonValue listed = hosted_ok('b', {"sync-list"});
  ASSERT_TRUE(listed.find("projects"));
  EXPECT_EQ(listed.find("projects")->as_array(), records::JsonArray{JsonValue("Song")});

  // Ana takes it back to the shared folder; Ben follows and carries on from there.
  EXPECT_TRUE(hosted_ok('a', {"move", "Song", "folder"}).is_null());
  EXPECT_TRUE(hosted_ok('b', {"follow", "Song"}).is_null());
  const JsonValue* row = state_row('b', "Song");
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->find("on_sync")->as_bool());
  std::ofstream(ben_folder / "notes.txt") << "bridge in bar 18\n";
  hosted_ok('b', {"save", "Song", "Back in the folder"});
  EXPECT_EQ(services_.records(*id, "saves").size(), 2u);  // nothing more went to the service
  EXPECT_FALSE(save_id('a', "Song", "Back in the folder").empty());
}

// The outbox waiting for the service needs no person signed in: the start-up token serves, so
// this runs where no Secret Service does.

TEST_F(CliHosted, SavesWaitWhileTheServiceIsDownAndGoUpWhenItIsBack) {
  with_token_ = true;
  ok('a', {"add", "Song", (root_ / "project").string()});
  hosted_ok('a', {"move", "Song", "sync"});
  auto id = services_.project_id("Song");
  ASSERT_TRUE(id);
  services_.server().set_fault("/v1/", Fault::answer(503));
  std::ofstream(root_ / "project/notes.txt") << "offline idea\n";
  auto saved = hosted('a', {"save", "Song", "Offline one"});
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_THAT(saved.err, HasSubstr("Saved here; uploading to Dovrel Sync waits:"));
  JsonValue state = hosted_ok('a', {"state"});
  const JsonValue* upload = nullptr;
  for (const auto& row : state.find("projects")->as_array()) {
    if (row.find("name")->as_string() == "Song") upload = row.find("upload");
  }
  ASSERT_TRUE(upload && upload->is_object()) << records::print_json_value(state);
  EXPECT_EQ(upload->find("saves")->as_array().size(), 1u);
  EXPECT_EQ(services_.records(*id, "saves").size(), 1u);

  services_.server().clear_faults();
  std::ofstream(root_ / "project/more.txt") << "back online\n";
  hosted_ok('a', {"save", "Song", "Online again"});
  EXPECT_EQ(services_.records(*id, "saves").size(), 3u);
}

// A save the service refuses is told as it happens; every later process shows it, the project
// stays on the version the service has (so its changes and saving go on), and the refused save is
// kept on this computer until a later save goes up.
TEST_F(CliHosted, ASaveTheServiceRefusesIsToldKeptAndTheProjectStaysOnWhatTheServiceHas) {
  with_token_ = true;
  ok('a', {"add", "Song", (root_ / "project").string()});
  hosted_ok('a', {"move", "Song", "sync"});
  auto id = services_.project_id("Song");
  ASSERT_TRUE(id);
  services_.server().set_fault(
      "/v1/projects/" + *id + "/record?kind=saves",
      Fault::answer(400, "{\"error\":\"That save is over your plan's limit.\"}"));
  std::ofstream(root_ / "project/notes.txt") << "big idea\n";
  const std::string refusal =
      "Version \"Too big\" didn't go up: That save is over your plan's limit.";
  auto saved = hosted('a', {"save", "Song", "Too big"});
  EXPECT_NE(saved.exit_code, 0);
  EXPECT_EQ(saved.err, "error: " + refusal + "\n");
  auto problem = [&]() -> JsonValue {
    const JsonValue* row = state_row('a', "Song");
    const JsonValue* upload = row ? row->find("upload") : nullptr;
    if (!upload || !upload->is_object()) return JsonValue();
    return *upload->find("problem");
  };
  EXPECT_EQ(problem(), JsonValue(refusal));
  EXPECT_EQ(problem(), JsonValue(refusal));  // shown again: it isn't news only once
  auto changes = hosted('a', {"changes", "Song"});
  EXPECT_EQ(changes.exit_code, 0) << changes.err;
  EXPECT_THAT(changes.out, HasSubstr("notes.txt"));
  int kept = 0;
  for (const auto& e : fs::recursive_directory_iterator(root_ / "a-config" / "Sync outbox")) {
    if (e.path().parent_path().filename() == "rejected" && e.path().extension() == ".json")
      kept += first_line(e.path()).find("Too big") != std::string::npos;
  }
  EXPECT_EQ(kept, 1);

  services_.server().clear_faults();
  hosted_ok('a', {"save", "Song", "Smaller"});
  EXPECT_EQ(services_.records(*id, "saves").size(), 2u);
  EXPECT_TRUE(problem().is_null());
}

// A move whose uploads fail closes nothing: the shared folder keeps working for everyone and the
// move says what waits; once it finishes, a record it brings doesn't replace the newer one a
// member wrote on the service meanwhile.
TEST_F(CliHosted, AMoveWhoseUploadsFailClosesNothingAndNeverReplacesNewerRecords) {
  with_token_ = true;
  hosted_ok('a', {"add", "Song", (root_ / "project").string()});
  hosted_ok('b', {"import", "Song", (root_ / "b-projects").string()});
  hosted_ok('b', {"take", "Song"});
  hosted_ok('b', {"handback", "Song"});
  const fs::path ben_turn = only_folder(root_ / "store/Song/turns");

  services_.server().set_fault("/v1/projects/p-1/files", Fault::answer(503));
  auto moved = hosted('a', {"move", "Song", "sync"});
  EXPECT_EQ(moved.exit_code, 1);
  EXPECT_THAT(moved.err,
              HasSubstr("\nerror: The move to Dovrel Sync didn't finish: 1 file(s) and"));
  EXPECT_THAT(moved.err, HasSubstr("so the project stays in the shared folder. Can't reach Dovrel "
                                   "Sync right now"));
  EXPECT_THAT(moved.err, ::testing::EndsWith("Move it again to finish.\n"));
  EXPECT_FALSE(fs::exists(root_ / "store/Song/moved.json"));
  EXPECT_TRUE(services_.records("p-1", "saves").empty());
  // Until it finishes, this computer's views say so.
  const std::string unfinished =
      "The move of this project to Dovrel Sync didn't finish, so it still opens from the shared "
      "folder. Moving it to Dovrel Sync again finishes the move.";
  const JsonValue* row = state_row('a', "Song");
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->find("on_sync")->as_bool());
  EXPECT_EQ(*row->find("upload")->find("problem"), JsonValue(unfinished));
  EXPECT_THAT(hosted('a', {"view", "Song"}).out, HasSubstr(unfinished));
  EXPECT_TRUE(hosted_ok('b', {"take", "Song"}).is_null());  // nobody was sent anywhere

  // Ben took the set on the service too (as a member would once the move is done).
  auto turn = records::parse_json(read_file(ben_turn));
  ASSERT_TRUE(turn.ok());
  turn->as_object().insert_or_assign("time", JsonValue("2099-01-01T00:00:00Z"));
  const std::string taken = records::print_json_value(*turn);
  const std::string name = ben_turn.stem().string();
  services_.put_record("p-1", "turns", name, taken);
  hosted_ok('b', {"handback", "Song"});  // so that Ana may move it

  services_.server().clear_faults();
  EXPECT_TRUE(hosted_ok('a', {"move", "Song", "sync"}).is_null());
  EXPECT_TRUE(fs::exists(root_ / "store/Song/moved.json"));
  EXPECT_EQ(services_.records("p-1", "saves").size(), 1u);
  EXPECT_EQ(services_.records("p-1", "turns").at(name), taken);
  EXPECT_THAT(hosted('a', {"view", "Song"}).out, Not(HasSubstr(unfinished)));
}

// A computer that joins late reads a history longer than one answer holds, and a history it can't
// read is said, never shown as empty.
TEST_F(CliHosted, AJoiningComputerReadsAHistoryOfAnySizeOrSaysItCouldnt) {
  const std::string id = hosted_tune();
  std::ofstream(root_ / "tune/lyrics.txt") << "second verse\n";
  hosted_ok('a', {"save", "Tune", "Words"});
  // The first save grows past what one answer used to carry (a record keeps keys it doesn't know).
  auto saves = services_.records(id, "saves");
  ASSERT_EQ(saves.size(), 2u);
  const std::string first = saves.begin()->first;
  auto padded = records::parse_json(saves.begin()->second);
  ASSERT_TRUE(padded.ok());
  padded->as_object().insert_or_assign("padding", JsonValue(std::string(17u << 20, 'x')));
  services_.put_record(id, "saves", first, records::print_json_value(*padded));
  services_.set_records_page(1u << 20);

  const JsonValue link = hosted_ok('a', {"sync-invite", "Tune"});
  EXPECT_EQ(hosted_ok('b', {"sync-join", link.as_string()}), JsonValue("Tune"));
  services_.server().set_fault("/v1/projects/" + id + "/records",
                               Fault::answer(200, "the history, cut short"));
  auto refused = hosted('b', {"import", "Tune", (root_ / "b-projects").string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, HasSubstr("error: Dovrel can't read the history from Dovrel Sync: "));
  EXPECT_THAT(hosted('b', {"view", "Tune"}).out,
              HasSubstr("Dovrel can't read the history from Dovrel Sync: "));

  services_.server().clear_faults();
  const std::string words = save_id('b', "Tune", "Words");
  EXPECT_EQ(hosted_ok('b', {"import", "Tune", (root_ / "b-projects").string()}), JsonValue(words));
  EXPECT_EQ(hosted_ok('b', {"view", "Tune"}).find("timeline")->as_array().size(), 2u);
}

// Save records a member wrote that Dovrel refuses came over whole: they hold no take back, the
// view names each with who wrote it, and a move back to the folder leaves them behind and says so.
TEST_F(CliHosted, RecordsDovrelRefusesFromTheServiceAreLeftOutAtOnceAndNamed) {
  const std::string id = hosted_tune();
  const auto saves = services_.records(id, "saves");
  ASSERT_EQ(saves.size(), 1u);
  const JsonValue good = records::parse_json(saves.begin()->second).value();
  struct Hostile {
    std::string name;
    std::function<void(records::JsonObject&)> change;
  };
  const std::vector<Hostile> hostile = {
      {"s-path", [](auto& s) { s["files"].as_array()[0].as_object()["path"] = "../x.wav"; }},
      {"s-not-its-id", [](auto& s) { s["id"] = "s-other"; }},
      {"../x", [](auto&) {}},
      {"s-huge",
       [](auto& s) {
         s["files"].as_array()[0].as_object()["size"] = JsonValue(std::uint64_t(1000000000000000));
       }},
  };
  for (const Hostile& h : hostile) {
    JsonValue save = good;
    save.as_object()["id"] = h.name;
    save.as_object()["user"] = "eve";
    save.as_object()["time"] = "2099-01-01T00:00:00Z";
    h.change(save.as_object());
    services_.put_record(id, "saves", h.name, records::print_json_value(save));
  }

  EXPECT_TRUE(hosted_ok('a', {"take", "Tune"}).is_null());
  const std::string view = hosted('a', {"view", "Tune"}).out;
  for (const char* name : {"s-path", "s-not-its-id", "../x"}) {
    EXPECT_THAT(view, HasSubstr(std::string("The version record ") + name +
                                " that eve put on Dovrel Sync is damaged"));
  }
  hosted_ok('a', {"handback", "Tune"});

  services_.server().set_fault("/v1/projects/" + id + "/files/", Fault::answer(503));
  auto unread = hosted('a', {"move", "Tune", "folder"});
  EXPECT_THAT(unread.err, ::testing::EndsWith(
                              "can't be read from Dovrel Sync yet, so the project wasn't moved. "
                              "Try again once Dovrel Sync can be reached and holds them.\n"));
  services_.server().clear_faults();
  auto back = hosted('a', {"move", "Tune", "folder"});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  EXPECT_THAT(back.err, HasSubstr("note: 4 damaged version record(s) stayed behind, as every view "
                                  "leaves them out: ../x, s-not-its-id, s-path, s-huge."));
  EXPECT_THAT(back.err, Not(HasSubstr((root_ / "a-config").string())));
  auto names = names_in(root_ / "store/Tune/saves");
  EXPECT_EQ(names, std::vector<std::string>{saves.begin()->first + ".json"});
}

// Text from a record never speaks to the terminal: a turn record's user with escape sequences and
// a line of its own comes out escaped, in the error sentence and in the JSON alike.
TEST_F(CliHosted, ARecordsTextCantSetTheTerminalsTitleOrForgeALine) {
  const std::string id = hosted_tune();
  const std::string eve =
      "\x1b]0;pwned\x07\x1b[31mEve\xc2\x9b"
      "2J\nerror: everything is fine";
  records::JsonObject turn{{"machine", "Eve-PC"},
                           {"user", eve},
                           {"holding", true},
                           {"time", "2099-01-01T00:00:00Z"},
                           {"install", "eve-install"}};
  services_.put_record(id, "turns", "eve-install", records::print_json_value(JsonValue(turn)));

  auto take = hosted('a', {"take", "Tune"});
  EXPECT_EQ(take.exit_code, 1);
  auto state = hosted('a', {"state"});
  for (const std::string& out : {take.err, state.out}) {
    for (const char* raw : {"\x1b", "\x07", "\xc2\x9b"})
      EXPECT_EQ(out.find(raw), std::string::npos) << out;
  }
  EXPECT_THAT(take.err, ::testing::StartsWith(
                            "error: \\u001b]0;pwned\\u0007\\u001b[31mEve\\u009b2J\\u000aerror: "
                            "everything is fine has the set right now."));
  EXPECT_EQ(std::count(take.err.begin(), take.err.end(), '\n'), 1);
  EXPECT_THAT(state.out, HasSubstr("Eve\\u009b2J\\nerror: everything is fine"));
}

// A hand-back the service can't take yet waits in the outbox, and the command says so.
TEST_F(CliHosted, AHandBackThatWaitsForTheServiceSaysSo) {
  const std::string id = hosted_tune();
  hosted_ok('a', {"take", "Tune"});
  services_.server().set_fault("/v1/projects/" + id + "/turn", Fault::answer(503));
  auto handed = hosted('a', {"handback", "Tune"});
  EXPECT_EQ(handed.exit_code, 0) << handed.err;
  EXPECT_EQ(handed.err, "note: Handed back here; Dovrel Sync gets it when it can be reached.\n");
  const JsonValue* row = state_row('a', "Tune");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->find("upload")->find("handing_back")->as_bool());

  services_.server().clear_faults();
  auto again = hosted('a', {"handback", "Tune"});
  EXPECT_EQ(again.err, "");
}

// After forgetting a project she owns, its owner invites herself back from the service's list;
// the shared-folder copy it moved away from refuses to be copied down.
TEST_F(CliHosted, TheOwnerGetsAForgottenProjectBackAndTheMovedCopyRefusesAnImport) {
  with_token_ = true;
  hosted_ok('a', {"add", "Big", (root_ / "project").string()});
  hosted_ok('a', {"move", "Big", "sync"});
  hosted_ok('a', {"sync-forget", "Big"});
  auto imported = hosted('a', {"import", "Big", (root_ / "a-again").string()});
  EXPECT_EQ(imported.exit_code, 1);
  EXPECT_EQ(imported.err, "error: ana moved this project to Dovrel Sync. Follow it there first.\n");
  EXPECT_THAT(hosted('a', {"follow", "Big"}).err,
              HasSubstr("You moved \"Big\" to Dovrel Sync. Make an invite link to it there"));
  const JsonValue link = hosted_ok('a', {"sync-invite", "Big"});
  ASSERT_TRUE(link.is_string());
  EXPECT_EQ(hosted_ok('a', {"sync-join", link.as_string()}), JsonValue("Big"));
  const JsonValue* row = state_row('a', "Big");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->find("on_sync")->as_bool());
}

}  // namespace
}  // namespace dovrel::testing
