// Suggestions between two computers through the real command line: Ana shared the song and
// makes Ben a suggester; his work waits, she declines one suggestion with a note and takes the
// next one in, track by track.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "daw/daw.h"
#include "records/json.h"
#include "support/files.h"
#include "support/two_computers.h"

namespace dovrel::cli {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::read_file;
using dovrel::testing::write_file;
using records::JsonValue;

// The set with the track of that Live id renamed, as Live writes a rename.
std::string rename_track(std::string text, const std::string& id, const std::string& name) {
  const std::string tag = "<UserName Value=\"";
  std::size_t track = text.find("Id=\"" + id + "\"", text.find("<Tracks>"));
  std::size_t at = text.find(tag, track) + tag.size();
  return text.replace(at, text.find('"', at) - at, name);
}

class CliSuggest : public dovrel::testing::TwoComputers {
 protected:
  CliSuggest() : TwoComputers("cli-suggest") {}

  std::string refused(char who, std::vector<std::string> words) {
    auto r = on(who, words);
    EXPECT_NE(r.exit_code, 0) << words[0] << ": " << r.out;
    return r.err;
  }

  // Writes the set the way an editor does: new bytes, a new modification time.
  static void write_set(const fs::path& path, const std::string& text) {
    static int tick = 0;
    write_file(path, text);
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(++tick * 5));
  }

  fs::path ben_folder() {
    for (const auto& entry : fs::directory_iterator(root_ / "b-projects")) return entry.path();
    return {};
  }

  // The only suggestion of the project as one computer sees it.
  JsonValue only_suggestion(char who) {
    JsonValue view = ok(who, {"suggestions", "Demo"});
    const auto& list = view.find("suggestions")->as_array();
    EXPECT_EQ(list.size(), 1u) << records::to_pretty_json(view).value();
    return list.empty() ? JsonValue() : list[0];
  }
};

std::string text(const JsonValue* v) {
  return v && v->is_string() ? v->as_string() : "(none)";
}

TEST_F(CliSuggest, ASuggesterSuggestsTheOtherDeclinesOneAndTakesInAnotherWithPicks) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  ok('a', {"line", "Demo"});
  ok('b', {"import", "Demo", (root_ / "b-projects").string()});
  ok('b', {"line", "Demo"});

  EXPECT_EQ(refused('b', {"roles", "Demo", "people", "ben"}),
            "error: Only ana can change who suggests: they shared the project.\n");
  // A mode or a number of days that doesn't read changes nothing.
  EXPECT_EQ(refused('a', {"roles", "Demo", "evryone"}),
            "error: Who suggests is \"everyone\" or \"people\" with their names, as in: roles "
            "Demo people ben,cleo 3\n");
  EXPECT_EQ(refused('a', {"roles", "Demo", "people", "ben", "-2"}),
            "error: The days to wait must be a whole number, like 3.\n");
  EXPECT_FALSE(fs::exists(root_ / "store/Demo/roles"));
  JsonValue roles = ok('a', {"roles", "Demo", "people", "ben", "+2"});
  EXPECT_EQ(roles.find("everyone")->as_bool(), false);
  EXPECT_EQ(text(&roles.find("suggest")->as_array()[0]), "ben");
  EXPECT_EQ(roles.find("wait_days")->as_number(), 2);
  EXPECT_EQ(text(roles.find("by")), "ana");

  // Ben suggests a name for the first track; Ana sees it and says "not this time".
  const fs::path ben = ben_folder();
  auto base = daw::ableton::read_live_set_text(read_file(ben / "Song.als"));
  ASSERT_TRUE(base) << base.error();
  write_set(ben / "Song.als", rename_track(*base, "12", "Keys"));
  const std::string first = ok('b', {"suggest", "Demo", "Keys"}).as_string();
  JsonValue seen = only_suggestion('a');
  EXPECT_EQ(text(seen.find("head")), first);
  EXPECT_EQ(text(seen.find("user")), "ben");
  EXPECT_TRUE(seen.find("can_take")->as_bool());
  EXPECT_TRUE(ok('b', {"suggestions", "Demo"}).find("me_suggests")->as_bool());
  EXPECT_EQ(refused('b', {"not-this-time", "Demo", first, "mine"}),
            "error: That's your own suggestion.\n");
  EXPECT_TRUE(ok('a', {"not-this-time", "Demo", first, "  Not now, the keys stay.  "}).is_null());
  JsonValue answered = only_suggestion('b');
  EXPECT_EQ(text(answered.find("answer")->find("note")), "Not now, the keys stay.");
  EXPECT_FALSE(answered.find("answer")->find("taken")->as_bool());
  EXPECT_FALSE(answered.find("can_take")->as_bool());
  EXPECT_EQ(text(answered.find("why")), "Someone else takes it in.");
  EXPECT_EQ(refused('b', {"take-in", "Demo", first}), "error: Someone else takes it in.\n");

  // Ben works on: names two tracks. His save waits by his role alone, and asks again.
  write_set(ben / "Song.als", rename_track(rename_track(*base, "12", "Keys"), "8", "Drums"));
  ok('b', {"save", "Demo", "Keys and drums"});
  JsonValue next = only_suggestion('a');
  const std::string head = text(next.find("head"));
  EXPECT_NE(head, first);
  EXPECT_TRUE(next.find("answer")->is_null());
  std::map<std::string, std::string> keys;  // part name -> key
  for (const auto& part : next.find("parts")->as_array()) {
    EXPECT_EQ(text(part.find("set")), "Song.als");
    EXPECT_FALSE(part.find("clash")->as_bool());
    keys[text(part.find("name"))] = text(part.find("key"));
  }
  ASSERT_EQ(keys.size(), 2u) << records::to_pretty_json(next).value();
  ASSERT_TRUE(keys.contains("Keys") && keys.contains("Drums"));

  // A pick for a track the suggestion doesn't hold changes nothing.
  const auto store_before = dovrel::testing::snapshot(root_ / "store");
  EXPECT_EQ(refused('a', {"take-in", "Demo", head, "Song.als|999=take"}),
            "error: That suggestion doesn't change \u201c999\u201d in Song.als, so there's "
            "nothing to pick there. Have another look.\n");
  EXPECT_EQ(dovrel::testing::snapshot(root_ / "store"), store_before);

  JsonValue changes = ok('a', {"take-in", "Demo", head, "Song.als|" + keys["Keys"] + "=take",
                               "Song.als|" + keys["Drums"] + "=leave"});
  EXPECT_EQ(text(&changes.as_array().back()), "note: Left out: Drums.");
  EXPECT_TRUE(ok('a', {"suggestions", "Demo"}).find("suggestions")->as_array().empty());
  EXPECT_EQ(refused('a', {"take-in", "Demo", head}),
            "error: That suggestion changed or was taken in already. Have another look.\n");

  // The shared version's set, brought into Ana's folder, reads with Ben's keys and not his drums.
  ok('a', {"bring-in", "Demo"});
  auto summary = daw::ableton::summarize_set(read_file(root_ / "project/Song.als"));
  ASSERT_TRUE(summary) << summary.error();
  std::vector<std::string> names;
  for (const auto& track : summary->tracks) names.push_back(track.name);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Keys"), 1) << names.size();
  EXPECT_EQ(std::count(names.begin(), names.end(), "Drums"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "3-Audio"), 1);
}

}  // namespace
}  // namespace dovrel::cli
