// Plug-ins and naming rules through the command line: two configuration folders on one shared
// folder play two computers, each with plug-in folders of its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "records/json.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace dovrel::cli {
namespace {

namespace fs = std::filesystem;
using records::JsonValue;

// Runs the real program as Ana's computer ('a') or Ben's ('b'). Each has its own configuration and
// plug-in folders, and the store folder is all they share, so whatever one learns of the other has
// passed through it.
class CliAdapters : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ana's project lives in "project"; "b-projects" starts empty and receives Ben's imported
    // copy.
    for (const char* d : {"store", "a-config", "b-config", "project", "b-projects"})
      fs::create_directories(root_ / d);
    // A Live 9 set with four Audio Unit plug-ins: FF Pro-L, FF Pro-Q 2, FF Saturn and iZotope
    // Ozone 7.
    fs::copy_file(testing::corpus_file("als/dawtool/live9-live9-patch-2-0point.als"),
                  root_ / "project/Song.als");
    // Each plug-in is just a folder with an empty file inside, so only the folder's name can
    // identify it. Ben has FF Saturn alone, which leaves him three short of what the set uses.
    testing::make_tree(root_ / "a-plugins", {{"FF Pro-L.component/Contents/x", ""},
                                             {"FF Saturn.component/Contents/x", ""},
                                             {"FF Pro-Q 2.component/Contents/x", ""},
                                             {"iZotope Ozone 7.component/Contents/x", ""}});
    testing::make_tree(root_ / "b-plugins", {{"FF Saturn.component/Contents/x", ""}});
  }

  // Runs one command that must succeed and returns its output as JSON. The checks are EXPECTs
  // because ASSERT can't be used in a function that returns a value; output that doesn't parse
  // fails the test and comes back as a default JsonValue.
  JsonValue ok(char who, std::vector<std::string> words) {
    words.insert(words.begin(), "cli");
    std::string w(1, who);
    auto r =
        testing::run_dovrel(words, {{"DOVREL_CONFIG_DIR", (root_ / (w + "-config")).string()},
                                    {"DOVREL_STORE", (root_ / "store").string()},
                                    {"DOVREL_MACHINE", w == "a" ? "Studio A" : "Laptop B"},
                                    {"DOVREL_USER", w == "a" ? "ana" : "ben"},
                                    {"DOVREL_LIVE", "12.0 Suite"},
                                    {"DOVREL_PLUGIN_DIRS_ONLY", ""},
                                    {"DOVREL_PLUGIN_DIRS", (root_ / (w + "-plugins")).string()},
                                    {"DOVREL_SYNC_URL", std::nullopt},
                                    {"DOVREL_SYNC_TOKEN", std::nullopt}});
    // With "cli" put in front, words[1] is the command itself, which names the failing step.
    EXPECT_EQ(r.exit_code, 0) << words[1] << ": " << r.err;
    auto v = records::parse_json(r.out);
    EXPECT_TRUE(v.ok()) << r.out;
    return v.ok() ? *v : JsonValue();
  }

  // Must stay above root_: members are initialized in the order they are declared, and root_ takes
  // its path from this one.
  testing::TempDir temp_{"cli-adapters"};
  fs::path root_ = temp_.path();
};

TEST_F(CliAdapters, OneComputersMissingPluginsShowInTheOthersView) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  // Ben's import has to come before Ana's view, since the view can show his plug-ins only once his
  // computer has written to the store.
  ok('b', {"import", "Demo", (root_ / "b-projects").string()});
  JsonValue view = ok('a', {"view", "Demo"});

  // One row per plug-in the set uses, with a column per computer, this one first.
  std::map<std::string, std::vector<std::string>> have;
  for (const auto& row : view.find("plugins")->as_array()) {
    for (const auto& cell : row.find("have")->as_array())
      have[row.find("name")->as_string()].push_back(cell.as_string());
  }
  // The cells keep the order of the columns, so {"yes", "no"} means Ana has the plug-in and Ben
  // doesn't.
  EXPECT_EQ(have,
            (std::map<std::string, std::vector<std::string>>{{"FF Pro-L", {"yes", "no"}},
                                                             {"FF Pro-Q 2", {"yes", "no"}},
                                                             {"FF Saturn", {"yes", "yes"}},
                                                             {"iZotope Ozone 7", {"yes", "no"}}}));
  // All of Ben's check texts are joined, one to a line, so the searches below don't depend on
  // which check names a plug-in.
  std::string ben_checks;
  for (const auto& card : view.find("ready")->as_array()) {
    if (card.find("user")->as_string() != "ben") continue;
    for (const auto& check : card.find("checks")->as_array())
      ben_checks += check.find("text")->as_string() + "\n";
  }
  EXPECT_NE(ben_checks.find("FF Pro-Q 2 (AU)"), std::string::npos) << ben_checks;
  EXPECT_NE(ben_checks.find("iZotope Ozone 7 (AU)"), std::string::npos) << ben_checks;
  // Both computers have FF Saturn, so naming it would be a false alarm.
  EXPECT_EQ(ben_checks.find("FF Saturn"), std::string::npos) << ben_checks;
  EXPECT_NE(ben_checks.find("which ben doesn't have"), std::string::npos) << ben_checks;
  EXPECT_EQ(ok('a', {"state"}).find("plugin_count")->as_number(), 4);
}

TEST_F(CliAdapters, RulesAreStoredAndShownToTheOtherComputer) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  ok('b', {"import", "Demo", (root_ / "b-projects").string()});
  // Three words store two prefixes: "DRM " loses its space, "drm" then repeats it apart from case
  // and is dropped, and "BAS-" loses its dash.
  JsonValue stored = ok('a', {"rules", "Demo", "DRM ", "drm", "BAS-"});
  EXPECT_EQ(stored.find("prefixes")->as_array(), (records::JsonArray{"DRM", "BAS"}));
  EXPECT_EQ(stored.find("user")->as_string(), "ana");
  // The value is copied out with * because find returns a pointer into the temporary that ok
  // returned, which is gone after this line.
  JsonValue rules = *ok('b', {"view", "Demo"}).find("rules");
  EXPECT_EQ(rules.find("rules")->find("prefixes")->as_array(), (records::JsonArray{"DRM", "BAS"}));
  // With only the project, an empty list switches the rules off.
  EXPECT_TRUE(ok('b', {"rules", "Demo"}).find("prefixes")->as_array().empty());
}

TEST_F(CliAdapters, ALogicProjectIsSavedWithItsSummaryAndChangeLines) {
  // The baseline package, then the same song at another tempo: its project data is the set, its
  // metadata one more changed file.
  const fs::path corpus = testing::corpus_file("logic/LogicProFormatWriter");
  // A Logic package is a folder. The project added is its parent, so the set's path below starts
  // with Song.logicx.
  const fs::path song = root_ / "logic/Song.logicx";
  fs::create_directories(song);
  fs::copy(corpus / "F0_baseline.logicx", song, fs::copy_options::recursive);
  ok('a', {"add", "Logic Song", (root_ / "logic").string()});
  JsonValue sets = ok('a', {"sets", "Logic Song", "latest"});
  const std::string set = "Song.logicx/Alternatives/000/ProjectData";
  // The summaries may sit under "sets" or at the top of the reply, and both are accepted. The
  // ASSERT then stops the test before a null pointer is followed.
  const JsonValue* summary = sets.find("sets") ? sets.find("sets")->find(set) : sets.find(set);
  ASSERT_TRUE(summary) << records::print_json_value(sets);
  EXPECT_EQ(summary->find("tempo")->as_number(), 120);
  EXPECT_EQ(summary->find("detail")->as_string(), "coarse");
  EXPECT_EQ(summary->find("facts")->find("key")->as_string(), "C major");

  // Only these two files are replaced, inside the package already saved. ProjectData gives the
  // tempo line and MetaData.plist is the one changed file counted; counting the set as well would
  // make it two. Without overwrite_existing, copy_file fails on a file that is already there.
  for (const char* file : {"ProjectData", "MetaData.plist"}) {
    fs::copy_file(corpus / "F1_tempo.logicx/Alternatives/000" / file,
                  song / "Alternatives/000" / file, fs::copy_options::overwrite_existing);
  }
  JsonValue lines = ok('a', {"save", "Logic Song", "Faster"});
  // Comparing the printed arrays fixes the order of the lines too: the set's change first, then
  // the file count.
  EXPECT_EQ(records::print_json_value(lines),
            records::print_json_value(
                records::JsonArray{"tempo 120 \u2192 137.5 BPM", "1 changed file(s)"}));
}

// A computer with only Live names it among its DAWs, so that the others' hand-over checks see
// which DAWs it has instead of an empty list.
TEST_F(CliAdapters, TheMachineRecordNamesLiveAmongItsDaws) {
  // Ben never imports here, so the store should hold one machine record, Ana's.
  ok('a', {"add", "Demo", (root_ / "project").string()});
  std::vector<JsonValue> records;
  for (const auto& e : fs::directory_iterator(root_ / "store/Demo/machines")) {
    auto record = records::parse_json(testing::read_file(e.path()));
    ASSERT_TRUE(record.ok()) << e.path();
    records.push_back(*record);
  }
  ASSERT_EQ(records.size(), 1u);
  // The record maps a DAW's name to a list of versions; "12.0 Suite" is what ok passes in
  // DOVREL_LIVE.
  EXPECT_EQ(*records[0].find("daws"),
            JsonValue(records::JsonObject{{"Live", records::JsonArray{"12.0 Suite"}}}));
}

}  // namespace
}  // namespace dovrel::cli
