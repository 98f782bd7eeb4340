// Two computers on own lines through the real command line: a real Live set saved on the shared
// version, changed on each line, shared, merged with an answer and brought back in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "daw/daw.h"
#include "lines/live_edits.h"
#include "records/json.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/two_computers.h"

namespace dovrel::cli {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::read_file;
using dovrel::testing::write_file;
using records::JsonValue;
using testing::run_dovrel;

// The set with the first track's own name set, as Live writes a rename.
std::string rename_first_track(std::string text, const std::string& name) {
  const std::string tag = "<UserName Value=\"";
  std::size_t at = text.find(tag, text.find("<Tracks>")) + tag.size();
  return text.replace(at, text.find('"', at) - at, name);
}

std::vector<std::string> track_names(const fs::path& set) {
  auto summary = daw::ableton::summarize_set(read_file(set));
  EXPECT_TRUE(summary) << summary.error();
  std::vector<std::string> names;
  if (summary) {
    for (const auto& track : summary->tracks) names.push_back(track.name);
  }
  return names;
}

class CliLines : public dovrel::testing::TwoComputers {
 protected:
  CliLines() : TwoComputers("cli-lines") {}
  void SetUp() override {
    TwoComputers::SetUp();
    write_file(root_ / "project/Samples/kick.wav", "kick");
  }

  std::string refused(char who, std::vector<std::string> words) {
    auto r = on(who, words);
    EXPECT_NE(r.exit_code, 0) << words[0] << ": " << r.out;
    return r.err;
  }

  // Writes a set the way an editor does: new bytes, a new modification time.
  static void write_set(const fs::path& path, const std::string& text) {
    write_file(path, text);
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(5));
  }

  // The id of the version of a line saved under this message.
  std::string line_save(char who, const std::string& message) {
    const JsonValue view = ok(who, {"view", "Demo"});
    for (const auto& save : view.find("timeline")->as_array()) {
      if (save.find("branch")->as_string() != "main" &&
          save.find("message")->as_string() == message)
        return save.find("id")->as_string();
    }
    ADD_FAILURE() << "no save " << message;
    return "";
  }

  // Ana adds the project, starts her line and saves it with '3-Audio' named Drums: the set as
  // it was, and the id of that save.
  std::pair<std::string, std::string> ana_saves_drums() {
    ok('a', {"add", "Demo", (root_ / "project").string()});
    EXPECT_EQ(ok('a', {"line", "Demo"}).as_string(), "ana's line");
    const fs::path set = root_ / "project/Song.als";
    auto read = daw::ableton::read_live_set_text(read_file(set));
    EXPECT_TRUE(read) << read.error();
    const std::string text = read ? *read : std::string();
    write_set(set, dovrel::testing::live_edits::rename(text, "3-Audio", "Drums"));
    ok('a', {"save", "Demo", "Drums"});
    return {text, line_save('a', "Drums")};
  }

  fs::path ben_folder() {
    for (const auto& entry : fs::directory_iterator(root_ / "b-projects")) return entry.path();
    return {};
  }
};

std::vector<std::string> strings(const JsonValue& list) {
  std::vector<std::string> out;
  for (const auto& v : list.as_array()) out.push_back(v.as_string());
  return out;
}

TEST_F(CliLines, TwoComputersShareMergeWithAnAnswerAndBringIn) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  EXPECT_EQ(ok('a', {"line", "Demo"}).as_string(), "ana's line");
  const std::string start =
      ok('b', {"import", "Demo", (root_ / "b-projects").string()}).as_string();
  EXPECT_EQ(ok('b', {"line", "Demo"}).as_string(), "ben's line");
  const fs::path ben = ben_folder();
  auto base = daw::ableton::read_live_set_text(read_file(root_ / "project/Song.als"));
  ASSERT_TRUE(base) << base.error();

  // Ana renames the first track; her save goes into the shared version on its own.
  write_set(root_ / "project/Song.als", rename_first_track(*base, "Ana's keys"));
  ok('a', {"save", "Demo", "Ana's keys"});
  EXPECT_TRUE(ok('a', {"line-status", "Demo"}).find("not_shared")->as_array().empty());

  // Ben copies a track of the first version into his set and renames the same first track: his
  // share waits for an answer.
  ok('b', {"import", "Demo", "Song.als", "Demo", start, "Song.als", "14"});
  auto copied = daw::ableton::read_live_set_text(read_file(ben / "Song.als"));
  ASSERT_TRUE(copied) << copied.error();
  write_set(ben / "Song.als", rename_first_track(*copied, "Ben's keys"));
  ok('b', {"save", "Demo", "Ben's keys"});
  JsonValue status = ok('b', {"line-status", "Demo"});
  ASSERT_EQ(status.find("not_shared")->as_array().size(), 1u);
  const std::string ben_save = status.find("not_shared")->as_array()[0].as_string();
  ASSERT_EQ(status.find("questions")->as_array().size(), 1u)
      << records::to_pretty_json(status).value();
  const JsonValue& question = status.find("questions")->as_array()[0];
  EXPECT_EQ(question.find("set")->as_string(), "Song.als");
  EXPECT_EQ(question.find("key")->as_string(), "12");
  EXPECT_EQ(question.find("yours")->as_string(), "changed");
  EXPECT_EQ(question.find("theirs")->as_string(), "changed");
  EXPECT_EQ(question.find("by")->as_string(), "ana");
  EXPECT_TRUE(status.find("problem")->is_null());
  EXPECT_EQ(refused('b', {"share", "Demo"}),
            "error: 'Ben's keys' was changed on both sides and needs an answer.\n");

  // The preview shows the question and writes nothing; the answer then merges.
  const auto store_before = dovrel::testing::snapshot(root_ / "store");
  JsonValue plan = ok('b', {"merge", "Demo", ben_save, "--into", "main", "--preview"});
  EXPECT_EQ(dovrel::testing::snapshot(root_ / "store"), store_before);
  const JsonValue* rows = plan.find("sets")->find("Song.als")->find("items");
  std::vector<std::string> asks;
  for (const auto& row : rows->as_array()) {
    if (row.find("action")->as_string() != "keep") asks.push_back(row.find("action")->as_string());
  }
  EXPECT_EQ(asks, (std::vector<std::string>{"ask", "add"}));
  const std::string merged =
      ok('b', {"merge", "Demo", ben_save, "--into", "main", "12=incoming"}).as_string();

  // Ana sees the merge as new shared work and brings it in: her set reads again, with Ben's
  // name for the first track and the track he copied.
  EXPECT_EQ(strings(*ok('a', {"line-status", "Demo"}).find("new_shared")),
            (std::vector<std::string>{merged}));
  const std::string brought = ok('a', {"bring-in", "Demo"}).as_string();
  std::vector<std::string> names = track_names(root_ / "project/Song.als");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "Ben's keys");
  EXPECT_EQ(std::count(names.begin(), names.end(), "Ana's keys"), 0);
  EXPECT_EQ(names.size(), track_names(ben / "Song.als").size());
  JsonValue after = ok('a', {"line-status", "Demo"});
  EXPECT_TRUE(after.find("new_shared")->as_array().empty());
  EXPECT_TRUE(after.find("not_shared")->as_array().empty());
  EXPECT_EQ(refused('a', {"bring-in", "Demo"}),
            "error: Everything in that version is already here.\n");
  EXPECT_NE(brought, merged);
}

// After going back on her line, nothing of her own is offered to Ana as new; Ben's work is.
TEST_F(CliLines, GoingBackOnTheLineOffersOnlyOthersWork) {
  const fs::path set = root_ / "project/Song.als";
  const auto [text, drums] = ana_saves_drums();
  write_set(set, dovrel::testing::live_edits::rename(
                     dovrel::testing::live_edits::rename(text, "3-Audio", "Drums"), "1-MIDI",
                     "New bassline"));
  ok('a', {"save", "Demo", "New bassline"});
  ok('a', {"restore", "Demo", drums});
  JsonValue status = ok('a', {"line-status", "Demo"});
  EXPECT_TRUE(status.find("new_shared")->as_array().empty())
      << records::to_pretty_json(status).value();
  EXPECT_TRUE(status.find("not_shared")->as_array().empty());

  ok('b', {"import", "Demo", (root_ / "b-projects").string()});
  ok('b', {"line", "Demo"});
  const fs::path ben = ben_folder() / "Song.als";
  auto his = daw::ableton::read_live_set_text(read_file(ben));
  ASSERT_TRUE(his) << his.error();
  write_set(ben, dovrel::testing::live_edits::rename(*his, "4-Audio", "Pad"));
  ok('b', {"save", "Demo", "Pad"});
  JsonValue later = ok('a', {"line-status", "Demo"});
  ASSERT_EQ(later.find("new_shared")->as_array().size(), 1u);
  const std::string offered = later.find("new_shared")->as_array()[0].as_string();
  const JsonValue view = ok('a', {"view", "Demo"});
  for (const auto& save : view.find("timeline")->as_array()) {
    if (save.find("id")->as_string() == offered) {
      EXPECT_EQ(save.find("user")->as_string(), "ben");
    }
  }
}

// A copy that Ben's own answer "both" made is his: deleting it later asks nothing.
TEST_F(CliLines, ACopyKeptByOnesOwnAnswerIsOnesOwn) {
  namespace edits = dovrel::testing::live_edits;
  ok('a', {"add", "Demo", (root_ / "project").string()});
  ok('a', {"line", "Demo"});
  ok('b', {"import", "Demo", (root_ / "b-projects").string()});
  ok('b', {"line", "Demo"});
  const fs::path set = root_ / "project/Song.als";
  const fs::path ben = ben_folder() / "Song.als";
  auto text = daw::ableton::read_live_set_text(read_file(set));
  ASSERT_TRUE(text) << text.error();
  write_set(set, edits::set_volume(*text, "1-MIDI", "0.5"));
  ok('a', {"save", "Demo", "Keys down"});

  write_set(ben, edits::rename(*text, "1-MIDI", "Keys"));
  ok('b', {"save", "Demo", "Keys"});
  JsonValue status = ok('b', {"line-status", "Demo"});
  ASSERT_EQ(status.find("questions")->as_array().size(), 1u);
  const std::string key = status.find("questions")->as_array()[0].find("key")->as_string();
  ok('b', {"share", "Demo", key + "=both"});
  ok('b', {"bring-in", "Demo"});
  auto brought = daw::ableton::read_live_set_text(read_file(ben));
  ASSERT_TRUE(brought) << brought.error();
  write_set(ben, edits::remove_track(*brought, "Keys"));
  ok('b', {"save", "Demo", "No keys copy"});
  JsonValue after = ok('b', {"line-status", "Demo"});
  EXPECT_TRUE(after.find("questions")->as_array().empty())
      << records::to_pretty_json(after).value();
  EXPECT_TRUE(after.find("not_shared")->as_array().empty());
  ok('a', {"bring-in", "Demo"});
  std::vector<std::string> names = track_names(set);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Keys"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "1-MIDI"), 1);
}

// A line is one person's: after Ana changes her name, her next save goes on the line of her new
// name, from where her folder is, and into the shared version as any save on a line does.
TEST_F(CliLines, AfterAChangeOfNameTheNextSaveGoesOnTheNewNamesLine) {
  const fs::path set = root_ / "project/Song.als";
  const auto [text, drums] = ana_saves_drums();

  auto as_anna = [&](std::vector<std::string> words) {
    words.insert(words.begin(), "cli");
    return run_dovrel(words, {{"DOVREL_CONFIG_DIR", (root_ / "a-config").string()},
                              {"DOVREL_STORE", (root_ / "store").string()},
                              {"DOVREL_MACHINE", "Studio A"},
                              {"DOVREL_USER", "anna"},
                              {"DOVREL_SYNC_URL", std::nullopt},
                              {"DOVREL_SYNC_TOKEN", std::nullopt}});
  };
  write_set(set,
            dovrel::testing::live_edits::rename(
                dovrel::testing::live_edits::rename(text, "3-Audio", "Drums"), "1-MIDI", "Keys"));
  auto saved = as_anna({"save", "Demo", "Keys"});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  auto status = as_anna({"line-status", "Demo"});
  ASSERT_EQ(status.exit_code, 0) << status.err;
  auto line = records::parse_json(status.out);
  ASSERT_TRUE(line.ok()) << status.out;
  EXPECT_EQ(line->find("name")->as_string(), "anna's line");
  EXPECT_TRUE(line->find("not_shared")->as_array().empty()) << status.out;
  JsonValue view = ok('a', {"view", "Demo"});
  for (const auto& save : view.find("timeline")->as_array()) {
    if (save.find("message")->as_string() != "Keys") continue;
    EXPECT_EQ(save.find("branch")->as_string(), "anna's line");
    EXPECT_EQ(save.find("parent")->as_string(), drums);
  }
}

}  // namespace
}  // namespace dovrel::cli
