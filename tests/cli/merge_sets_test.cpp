// merge-sets on three set files: the plan form prints the plan and writes nothing, the merge
// form reads the answers first, merges and writes the output set, which reads back.
#include "cli/merge_sets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/fixture.h"
#include "daw/ableton/merge/merge.h"
#include "records/json.h"
#include "support/temp_dir.h"

namespace dovrel::cli {
namespace {

namespace fs = std::filesystem;
namespace live = daw::ableton;
using live::test::live_set;
using live::test::track;

class MergeSets : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "out"); }

  // Writes the three sets as Live writes them, gzip-compressed.
  void sets(const std::string& base, const std::string& target, const std::string& incoming) {
    base_ = base;
    target_ = target;
    incoming_ = incoming;
    for (auto [name, text] :
         {std::pair{"base.als", &base}, {"target.als", &target}, {"incoming.als", &incoming}}) {
      ASSERT_TRUE(live::write_set_file(dir_ / name, *text));
    }
  }

  Result<records::JsonValue> run(std::vector<std::string> more) {
    std::vector<std::string> args{"merge-sets", path("base.als"), path("target.als"),
                                  path("incoming.als")};
    args.insert(args.end(), more.begin(), more.end());
    return merge_sets(settings_, args);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::size_t files_in(const fs::path& d) const {
    return std::size_t(std::distance(fs::directory_iterator(d), fs::directory_iterator()));
  }

  dovrel::testing::TempDir temp_{"merge-sets"};
  fs::path dir_ = temp_.path();
  records::Settings settings_;
  std::string base_, target_, incoming_;
};

std::string band(const std::string& bass, const std::string& extra = "") {
  return live_set(
      {track("AudioTrack", "1", "Bass", bass) + track("MidiTrack", "2", "Keys") + extra});
}

TEST_F(MergeSets, PlanFormPrintsThePlanAndWritesNothing) {
  sets(band("<V Value=\"1\" />"), band("<V Value=\"2\" />"), band("<V Value=\"3\" />"));
  auto plan = run({});
  ASSERT_TRUE(plan) << plan.error();
  auto expected = live::plan_merge(base_, target_, incoming_, {});
  ASSERT_TRUE(expected);
  EXPECT_EQ(*plan, *records::to_json_value(*expected));
  const records::JsonValue* items = plan->find("items");
  ASSERT_TRUE(items);
  EXPECT_EQ(files_in(dir_), 4u);  // the three sets and the empty output folder

  auto missing = merge_sets(settings_, {"merge-sets", path("base.als"), path("target.als")});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing argument");
  // The first file is read before the second word is looked at.
  auto unreadable = merge_sets(settings_, {"merge-sets", path("nothing.als")});
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with(path("nothing.als") + ": ")) << unreadable.error();
}

TEST_F(MergeSets, MergeFormWritesTheMergedSet) {
  // The incoming side adds a track that plays a sample of the project.
  const std::string sampler =
      track("AudioTrack", "5", "Loop",
            "<SampleRef><FileRef><RelativePathType Value=\"3\" /><RelativePath "
            "Value=\"Samples/loop.wav\" /><Path Value=\"/elsewhere/Samples/loop.wav\" />"
            "</FileRef></SampleRef>");
  sets(band("<V Value=\"1\" />"), band("<V Value=\"2\" />"), band("<V Value=\"3\" />", sampler));
  const std::string out = (dir_ / "out" / "Merged.als").string();

  // A question without an answer: nothing is written.
  auto unanswered = run({out});
  ASSERT_FALSE(unanswered);
  EXPECT_EQ(unanswered.error(), "'Bass' was changed on both sides and needs an answer.");
  EXPECT_FALSE(fs::exists(out));

  auto report = run({out, "1=both"});
  ASSERT_TRUE(report) << report.error();
  auto expected = live::three_way_merge({.base = base_,
                                         .target = target_,
                                         .incoming = incoming_,
                                         .answers = {{"1", records::Pick::Both}},
                                         .folder = dir_ / "out",
                                         .suffix = " (merged)"});
  ASSERT_TRUE(expected) << expected.error();
  EXPECT_EQ(*report, *records::to_json_value(expected->report));
  // The file is the merged text, compressed; it reads back with the tracks of both sides.
  auto written = live::read_set_text(out);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, expected->text);
  auto summary = live::summarize_set(*written);
  ASSERT_TRUE(summary) << summary.error();
  std::vector<std::string> names;
  for (const auto& t : summary->tracks) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Bass", "Bass (merged)", "Keys", "Loop", "Main"}));
  // Samples of added tracks point into the folder that holds the merged set.
  EXPECT_NE(
      written->find("<Path Value=\"" + (dir_ / "out" / "Samples" / "loop.wav").string() + "\" />"),
      std::string::npos);
}

TEST_F(MergeSets, AnswersAreReadBeforeAnySet) {
  // No set file exists: the answer word is refused first.
  auto bad = merge_sets(settings_, {"merge-sets", path("a.als"), path("b.als"), path("c.als"),
                                    path("out.als"), "1=target", "oops"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "answers look like key=target");
  EXPECT_FALSE(fs::exists(path("out.als")));

  // With no answers at all and no question, four words after the name merge.
  sets(band("<V Value=\"1\" />"), band("<V Value=\"1\" />"), band("<V Value=\"3\" />"));
  auto merged = run({path("out.als")});
  ASSERT_TRUE(merged) << merged.error();
  auto written = live::read_set_text(path("out.als"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_NE(written->find("<V Value=\"3\" />"), std::string::npos);
}

}  // namespace
}  // namespace dovrel::cli
