// Suggestions between computers through the real command line: Ana shared the song and makes
// Ben a suggester; his work waits, she declines one suggestion with a note and takes the next one
// in, track by track. Work that meets in the shared version from computers whose copies of the
// shared folder had not synced yet is never dropped.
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

  // The folder a computer copied the project into.
  fs::path folder_of(char who) {
    if (who == 'a') return root_ / "project";
    for (const auto& entry : fs::directory_iterator(root_ / (std::string(1, who) + "-projects")))
      return entry.path();
    return {};
  }

  // Ana made the project; Ben (and Cleo, with `cleo`) copied it down; everyone is on a line.
  void everyone_on_lines(bool cleo = false) {
    ok('a', {"add", "Demo", (root_ / "project").string()});
    ok('a', {"line", "Demo"});
    for (char w : cleo ? std::string("bc") : std::string("b")) {
      ok(w, {"import", "Demo", (root_ / (std::string(1, w) + "-projects")).string()});
      ok(w, {"line", "Demo"});
    }
  }

  // The computer's set with the track of that Live id renamed, saved on its line.
  JsonValue rename_and_save(char who, const std::string& id, const std::string& name,
                            const std::string& message) {
    const fs::path set = folder_of(who) / "Song.als";
    auto text = daw::ableton::read_live_set_text(read_file(set));
    EXPECT_TRUE(text) << text.error();
    write_set(set, rename_track(text ? *text : std::string(), id, name));
    return ok(who, {"save", "Demo", message});
  }

  std::vector<std::string> track_names(char who) {
    auto summary = daw::ableton::summarize_set(read_file(folder_of(who) / "Song.als"));
    EXPECT_TRUE(summary) << summary.error();
    std::vector<std::string> names;
    if (summary) {
      for (const auto& track : summary->tracks) names.push_back(track.name);
    }
    return names;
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

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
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

TEST_F(CliSuggest, TwoSharesMadeAtOnceAreBroughtTogether) {
  everyone_on_lines();
  // Each shares before the sync clients exchange: both merge into the same shared version.
  split();
  rename_and_save('a', "12", "Ana drums", "Ana: drums");
  rename_and_save('b', "8", "Ben keys", "Ben: keys");
  rejoin();

  JsonValue waiting = ok('b', {"line-status", "Demo"});
  ASSERT_EQ(waiting.find("shared_heads")->as_array().size(), 2u)
      << records::to_pretty_json(waiting).value();
  ok('b', {"bring-in", "Demo"});
  EXPECT_TRUE(has(track_names('b'), "Ana drums") && has(track_names('b'), "Ben keys"));
  JsonValue after = ok('b', {"line-status", "Demo"});
  EXPECT_EQ(after.find("shared_heads"), nullptr);
  EXPECT_TRUE(ok('a', {"line-status", "Demo"}).find("not_shared")->as_array().empty());
  ok('a', {"bring-in", "Demo"});
  EXPECT_TRUE(has(track_names('a'), "Ana drums") && has(track_names('a'), "Ben keys"));
}

// The parts of the only suggestion, by name: name -> "Song.als|key".
std::map<std::string, std::string> part_keys(const JsonValue& suggestion) {
  std::map<std::string, std::string> keys;
  for (const auto& part : suggestion.find("parts")->as_array()) {
    keys[text(part.find("name"))] = text(part.find("set")) + "|" + text(part.find("key"));
  }
  return keys;
}

TEST_F(CliSuggest, TwoTakeInsOfOneSuggestionAtOnceKeepBothPicks) {
  everyone_on_lines(true);
  ok('a', {"roles", "Demo", "people", "ben"});
  rename_and_save('b', "12", "Keys", "Ben: names");
  const fs::path set = folder_of('b') / "Song.als";
  auto named = daw::ableton::read_live_set_text(read_file(set));
  ASSERT_TRUE(named) << named.error();
  write_set(set, rename_track(*named, "8", "Drums"));
  ok('b', {"save", "Demo", "Ben: names"});
  JsonValue suggestion = only_suggestion('a');
  const std::string head = text(suggestion.find("head"));
  auto keys = part_keys(suggestion);
  ASSERT_TRUE(keys.contains("Keys") && keys.contains("Drums"));

  // Ana takes the keys and leaves the drums; Cleo, on her copy, the other way round.
  split();
  ok('a', {"take-in", "Demo", head, keys["Keys"] + "=take", keys["Drums"] + "=leave"});
  ok('c', {"take-in", "Demo", head, keys["Keys"] + "=leave", keys["Drums"] + "=take"});
  rejoin();

  // Ben brings in: both picks are in the shared version, and it says who decided what.
  ok('b', {"bring-in", "Demo"});
  EXPECT_TRUE(has(track_names('b'), "Keys") && has(track_names('b'), "Drums"));
  ok('a', {"bring-in", "Demo"});
  EXPECT_TRUE(has(track_names('a'), "Keys") && has(track_names('a'), "Drums"))
      << ::testing::PrintToString(track_names('a'));
  std::string said;
  const JsonValue view = ok('a', {"view", "Demo"});
  for (const auto& row : view.find("timeline")->as_array()) {
    for (const auto& line : row.find("changes")->as_array()) {
      if (line.as_string().find("at the same time") != std::string::npos) said = line.as_string();
    }
  }
  EXPECT_NE(said.find("ana left out Drums and cleo took it in at the same time"), std::string::npos)
      << said;
  EXPECT_NE(said.find("cleo left out Keys and ana took it in at the same time"), std::string::npos)
      << said;
}

TEST_F(CliSuggest, ANotThisTimeBesideATakeInAtOnceIsToldToEveryone) {
  everyone_on_lines(true);
  ok('a', {"roles", "Demo", "people", "ben"});
  rename_and_save('b', "12", "Keys", "Ben: keys");
  const std::string head = text(only_suggestion('a').find("head"));

  split();
  EXPECT_TRUE(ok('a', {"not-this-time", "Demo", head, "keep 3-Audio name"}).is_null());
  ok('c', {"take-in", "Demo", head});
  rejoin();

  for (char who : {'a', 'b', 'c'}) {
    SCOPED_TRACE(std::string(1, who));
    std::vector<std::string> told;
    const JsonValue state = ok(who, {"state"});
    for (const auto& project : state.find("projects")->as_array()) {
      for (const auto& e : project.find("recent")->as_array()) {
        told.push_back(text(e.find("user")) + " " + text(e.find("text")));
      }
    }
    EXPECT_TRUE(has(told, "ana said not this time: \u201ckeep 3-Audio name\u201d"))
        << ::testing::PrintToString(told);
    EXPECT_TRUE(has(told, "cleo Took in ben's suggestion: \u201cBen: keys\u201d"))
        << ::testing::PrintToString(told);
  }
}

TEST_F(CliSuggest, AMissingWordOrPickIsNamed) {
  everyone_on_lines();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"take-in", "Demo"},
       "error: take-in needs the suggestion's head (its \"head\" in: dovrel cli suggestions "
       "Demo), as in: take-in Demo <head> Song.als|<key>=take (or leave, or both)\n"},
      {{"not-this-time", "Demo"},
       "error: not-this-time needs the suggestion's head (its \"head\" in: dovrel cli "
       "suggestions Demo), as in: not-this-time Demo <head> \"a note for them\"\n"},
      {{"roles", "Demo"},
       "error: roles needs who suggests, \"everyone\" or \"people\" with their names, as in: "
       "roles Demo people ben,cleo 3\n"},
  };
  for (const auto& [words, sentence] : cases) EXPECT_EQ(refused('a', words), sentence);

  // A question without a pick names the pick to give.
  ok('a', {"roles", "Demo", "people", "ben"});
  rename_and_save('a', "12", "Ana keys", "Ana: keys");
  rename_and_save('b', "12", "Ben keys", "Ben: keys");
  JsonValue suggestion = only_suggestion('a');
  const std::string key = part_keys(suggestion)["Ben keys"];
  ASSERT_FALSE(key.empty()) << records::to_pretty_json(suggestion).value();
  EXPECT_EQ(refused('a', {"take-in", "Demo", text(suggestion.find("head"))}),
            "error: 'Ben keys' was changed on both sides and needs an answer: add " + key +
                "=take, leave or both.\n");
}

}  // namespace
}  // namespace dovrel::cli
