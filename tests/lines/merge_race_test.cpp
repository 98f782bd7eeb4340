// A merge into the line of this computer writes its folder last: a save made in Live while the
// merge works, or while the files come in, is never lost, and a merged set that fails its check
// is not written.
#include <gtest/gtest.h>

#include "daw/daw.h"
#include "lines/lines_fixture.h"

namespace dovrel::testing {
namespace {

class MergeIntoTheFolder : public SongOnLines {
 protected:
  void SetUp() override {
    SongOnLines::SetUp();
    shared_ = merged(ana_, save_set(ana_, {"Bass", "Drums"}, "A1").id, "main");
    save_set(ben_, {"Bass", "Pads"}, "B1");
  }
  Result<records::Save> bring_in_shared() { return merge(ben_, shared_.id, "Ben's line"); }
  records::Save shared_;
};

TEST_F(MergeIntoTheFolder, ASaveInLiveMeanwhileIsLeftAlone) {
  const fs::path set = ben_.folder / "Song.als";
  const std::string saved = live_set({"Bass", "Pads", "Saved in Live"});
  struct Case {
    const char* when;
    // Whether the rename from -> to is the moment Live saves, just before it.
    std::function<bool(const fs::path& from, const fs::path& to)> at;
  };
  const std::vector<Case> cases = {
      {"while the merge works",
       [&](const fs::path&, const fs::path& to) {
         return to.string().starts_with(store_.string());
       }},
      {"while the files come in",
       [&](const fs::path& from, const fs::path&) { return from == set; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    write_new(set, live_set({"Bass", "Pads"}));
    const records::Settings settings = ben_.settings;
    bool done = false;
    platform::ScopedRename live_saves([&](const fs::path& from, const fs::path& to) {
      if (!done && c.at(from, to)) {
        done = true;
        write_new(set, saved);
      }
      std::error_code ec;
      fs::rename(from, to, ec);
      return ec;
    });
    auto r = bring_in_shared();
    ASSERT_TRUE(done);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Song.als changed while the merge was going in, so Dovrel left your project as it "
              "was. Save in Live, then try again.");
    EXPECT_EQ(read_file(set), saved);
    EXPECT_EQ(ben_.settings.projects["Song"].base, settings.projects.at("Song").base);
    EXPECT_FALSE(fs::exists(ben_.folder / ".dovrel-outgoing/0"));
  }
}

TEST_F(MergeIntoTheFolder, AMergedSetFailingItsCheckIsNotWritten) {
  const auto before = everything();
  daw::ableton::ScopedSetCheckRefusal refusing;
  auto r = bring_in_shared();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Dovrel stopped before writing Song.als: the merge would leave a set refused on "
            "purpose. Nothing was changed.");
  EXPECT_EQ(everything(), before);
}

}  // namespace
}  // namespace dovrel::testing
