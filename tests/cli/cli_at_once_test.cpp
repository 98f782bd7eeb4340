// Two computers acting at once, each on its own copy of the shared folder, the copies joined
// afterwards as a sync client joins them: the turn and the records still tell one story.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/json.h"
#include "support/files.h"
#include "support/two_computers.h"

namespace dovrel::cli {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::files_below;
using dovrel::testing::read_file;
using dovrel::testing::write_file;
using records::JsonValue;

class CliAtOnce : public dovrel::testing::TwoComputers {
 protected:
  CliAtOnce() : TwoComputers("cli-at-once") {}

  // Ana adds the project (its first save) and Ben copies it down.
  std::string start() {
    ok('a', {"add", "Demo", (root_ / "project").string()});
    ok('b', {"import", "Demo", (root_ / "b-projects").string()});
    return ok('a', {"view", "Demo"}).find("base")->as_string();
  }

  fs::path ben_folder() {
    for (const auto& entry : fs::directory_iterator(root_ / "b-projects")) return entry.path();
    return {};
  }

  std::string refused(char who, std::vector<std::string> words) {
    auto r = on(who, words);
    EXPECT_EQ(r.exit_code, 1) << words[0] << ": " << r.out;
    return r.err;
  }

  // The texts of the view's findings.
  std::vector<std::string> findings(char who) {
    std::vector<std::string> out;
    const JsonValue view = ok(who, {"view", "Demo"});
    for (const auto& check : view.find("general")->as_array()) {
      out.push_back(check.find("text")->as_string());
    }
    return out;
  }

  // The one file of a kind of record in a computer's copy of the shared folder.
  fs::path only_record(char who, const std::string& kind) {
    std::vector<std::string> files = files_below(store_of(who) / "Demo" / kind);
    EXPECT_EQ(files.size(), 1u) << kind;
    return files.empty() ? fs::path() : store_of(who) / "Demo" / kind / files.front();
  }

  static void copy_as_conflicted(const fs::path& record) {
    fs::copy_file(record,
                  record.parent_path() / (record.stem().string() + " (conflicted copy).json"));
  }
};

bool has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(CliAtOnce, ATakeWaitsForTheSaveTheHandBackNames) {
  start();
  apart();
  ok('b', {"take", "Demo"});
  write_file(ben_folder() / "Samples/bass.wav", "bass");
  ok('b', {"save", "Demo", "Bass"});
  const std::string bass = ok('b', {"view", "Demo"}).find("base")->as_string();
  ok('b', {"handback", "Demo"});

  // Ben's turn and files reach Ana before his save record does: neither taking the set nor
  // saving on the shared version may start from the version before his.
  join([](const std::string& rel) { return !rel.starts_with("saves/"); });
  EXPECT_EQ(refused('a', {"take", "Demo"}),
            "error: Waiting for ben's last save to sync. Try again in a bit.\n");
  write_file(root_ / "project/Samples/keys.wav", "keys");
  EXPECT_EQ(refused('a', {"save", "Demo", "Keys"}),
            "error: Waiting for ben's last save to sync. Try again in a bit.\n");

  // Once it has arrived, the take brings it in first.
  join();
  fs::remove(root_ / "project/Samples/keys.wav");
  EXPECT_EQ(ok('a', {"take", "Demo"}).as_string(), bass);
  EXPECT_TRUE(fs::exists(root_ / "project/Samples/bass.wav"));
}

TEST_F(CliAtOnce, TheOneWhoseTakeDidntCountIsToldAndCantHandBack) {
  start();
  EXPECT_EQ(refused('a', {"handback", "Demo"}),
            "error: Nobody has the set right now, so there's nothing to hand back.\n");
  apart();
  ok('a', {"take", "Demo"});
  ok('b', {"take", "Demo"});
  join();

  const std::string lost =
      "ben took the set at the same moment as you, and that take counts: ben has the set now.";
  EXPECT_TRUE(has(findings('a'), lost));
  EXPECT_FALSE(has(findings('b'), lost));
  EXPECT_EQ(refused('a', {"handback", "Demo"}),
            "error: ben took the set at the same moment as you and has it, so there was nothing "
            "to hand back.\n");
  EXPECT_FALSE(has(findings('a'), lost));
  EXPECT_EQ(refused('a', {"handback", "Demo"}),
            "error: ben has the set, not you, so there's nothing to hand back.\n");

  // Ana's take was withdrawn, so Ben's hand-back leaves nobody holding the set.
  ok('b', {"handback", "Demo"});
  join();
  EXPECT_TRUE(ok('a', {"view", "Demo"}).find("holder")->is_null());
  // Handing back again what one handed back changes nothing.
  EXPECT_TRUE(ok('b', {"handback", "Demo"}).is_null());
  EXPECT_TRUE(ok('a', {"view", "Demo"}).find("holder")->is_null());
}

TEST_F(CliAtOnce, ASyncClientsConflictedCopiesSpeakForNobody) {
  const std::string first = start();
  ok('a', {"take", "Demo"});
  copy_as_conflicted(only_record('a', "turns"));
  copy_as_conflicted(store_of('a') / "Demo/saves" / (first + ".json"));
  ok('a', {"note", "Demo", first, "12", "Kick too loud"});
  copy_as_conflicted(only_record('a', "listen"));
  ok('a', {"handback", "Demo"});

  // The copy of Ana's holding turn holds nothing, and the copy of the first save neither stops
  // the take nor shows as damaged; the note counts once.
  ok('b', {"take", "Demo"});
  JsonValue view = ok('b', {"view", "Demo"});
  EXPECT_EQ(view.find("holder")->find("user")->as_string(), "ben");
  for (const auto& check : view.find("general")->as_array()) {
    EXPECT_EQ(check.find("text")->as_string().find("record"), std::string::npos)
        << check.find("text")->as_string();
  }
  ASSERT_EQ(view.find("timeline")->as_array().size(), 1u);
  EXPECT_EQ(view.find("timeline")->as_array()[0].find("open_notes")->as_uint(), 1u);
  EXPECT_EQ(ok('b', {"listen", "Demo", first}).find("notes")->as_array().size(), 1u);

  // A file under a name Dovrel doesn't write, of no record that is there, is named so that it
  // can be removed; it still stops nothing.
  write_file(store_of('b') / "Demo/saves/notes (1).json", "{\"id\": \"x\"}");
  const std::string ana_install = records::parse_json(read_file(root_ / "a-config/settings.json"))
                                      ->find("install")
                                      ->as_string();
  fs::remove(store_of('a') / "Demo/listen" / (ana_install + ".json"));
  std::vector<std::string> texts = findings('b');
  for (const std::string& file :
       {std::string("saves/notes (1).json"), "listen/" + ana_install + " (conflicted copy).json"}) {
    EXPECT_TRUE(has(texts, file + " in the shared folder isn't a record Dovrel wrote (a sync "
                                  "client may have kept it as a copy), so Dovrel ignores it."))
        << file;
  }
  ok('b', {"handback", "Demo"});
  ok('a', {"take", "Demo"});
}

TEST_F(CliAtOnce, AReplyOnASaveStillSyncingSaysItHasntArrived) {
  start();
  apart();
  write_file(root_ / "project/Samples/keys.wav", "keys");
  ok('a', {"save", "Demo", "Keys"});
  const std::string keys = ok('a', {"view", "Demo"}).find("base")->as_string();
  const std::string note =
      ok('a', {"note", "Demo", keys, "3", "Too loud?"}).find("id")->as_string();
  join([](const std::string& rel) { return !rel.starts_with("saves/"); });
  EXPECT_EQ(refused('b', {"note", "Demo", keys, "3", "A bit", "--reply", note}),
            "error: That version isn't on this computer yet: it may still be syncing, or Dovrel "
            "can't reach Dovrel Sync right now. Try again in a bit.\n");
  EXPECT_EQ(refused('b', {"note", "Demo", "nope", "3", "Hello"}),
            "error: There's no save nope in this project.\n");
}

// The id of the version with this message, as a computer's view lists it.
std::string id_of(const JsonValue& view, const std::string& message) {
  for (const auto& row : view.find("timeline")->as_array()) {
    if (row.find("message")->as_string() == message) return row.find("id")->as_string();
  }
  ADD_FAILURE() << "no version " << message;
  return {};
}

TEST_F(CliAtOnce, TheMakerOfTheVersionSetAsideIsToldHowToGetItBack) {
  start();
  apart();
  write_file(root_ / "project/Samples/a.wav", "a");
  ok('a', {"save", "Demo", "A one"});
  write_file(ben_folder() / "Samples/b.wav", "b");
  ok('b', {"save", "Demo", "B one"});
  join();
  JsonValue view = ok('a', {"view", "Demo"});
  EXPECT_EQ(view.find("forked")->as_array().size(), 2u);
  ok('a', {"resolve", "Demo", id_of(view, "A one")});
  join();

  const std::string aside =
      "ana settled the fork by keeping their version, so yours (\"B one\") was set aside.";
  EXPECT_TRUE(has(findings('b'), aside));
  EXPECT_FALSE(has(findings('a'), aside));
  // Once Ben's folder is on Ana's version, there's nothing more to say.
  const std::string kept = id_of(ok('b', {"view", "Demo"}), "Continued with ana's \"A one\"");
  ok('b', {"restore", "Demo", kept, "--discard"});
  EXPECT_FALSE(has(findings('b'), aside));
}

TEST_F(CliAtOnce, TwoContractChangesAtOnceSayWhichChangeWasReplaced) {
  start();
  apart();
  const std::string draft = records::to_pretty_json(ok('a', {"contract-draft", "Demo"})).value();
  const std::string bits = "\"bit_depth\": 24", rate = "\"sample_rate\": 48000";
  // The draft with some of its values changed, as a contract file.
  auto changed = [&](const std::vector<std::pair<std::string, std::string>>& edits,
                     const std::string& file) {
    std::string text = draft;
    for (const auto& [from, to] : edits) text.replace(text.find(from), from.size(), to);
    write_file(root_ / file, text);
    return (root_ / file).string();
  };
  ok('a', {"contract", "Demo", changed({{bits, "\"bit_depth\": 16"}}, "ana.json")});
  ok('b', {"contract", "Demo", changed({{rate, "\"sample_rate\": 44100"}}, "ben.json")});
  join();

  // Ben's is newer and in force on both computers, and both say what Ana's had.
  for (char who : {'a', 'b'}) {
    JsonValue stems = ok(who, {"stems-view", "Demo"});
    EXPECT_EQ(stems.find("contract")->find("contract")->find("bit_depth")->as_uint(), 24u);
    ASSERT_NE(stems.find("replaced"), nullptr) << who;
    EXPECT_EQ(stems.find("replaced")->as_array(),
              (records::JsonArray{"ben changed the contract at the same time as ana, and ben's "
                                  "version is in force: ana's change (16-bit) isn't in it."}))
        << who;
  }
  // A change made on top of the one in force replaces nothing.
  ok('a', {"contract", "Demo",
           changed({{bits, "\"bit_depth\": 16"}, {rate, "\"sample_rate\": 44100"}}, "both.json")});
  EXPECT_EQ(ok('a', {"stems-view", "Demo"}).find("replaced"), nullptr);
}

}  // namespace
}  // namespace dovrel::cli
