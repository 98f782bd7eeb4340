// The project view hands line_status the outlines it read; the answer must be the one
// line_status gives reading the history itself, whatever the line holds.
#include "lines/lines_fixture.h"
#include "store/store.h"

namespace dovrel::testing {
namespace {

class LineStatusOutlines : public SongOnLines {
 protected:
  void expect_same_status(Computer& c, const std::string& when) {
    c.as([&](records::Settings& s) {
      backend::FolderBackend place(store_, "Song");
      const auto outlines = store::load_save_outlines(place, false);
      auto read_itself = lines::line_status(s, "Song");
      EXPECT_TRUE(read_itself) << when;
      EXPECT_EQ(lines::line_status(s, "Song", outlines.saves), read_itself) << when;
      return 0;
    });
  }
};

TEST_F(LineStatusOutlines, GivesTheSameStatusAsReadingTheHistoryItself) {
  expect_same_status(ana_, "nothing saved on the lines");
  // Ana's work is shared; Ben hasn't brought it in and has work of his own that waits while Ana
  // holds the set, with both sides changing the same set.
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Drums"}));
  auto shared = ana_.as([](records::Settings& s) {
    return lines::save_on_line(s, "Song", "Drums", std::nullopt, false);
  });
  ASSERT_TRUE(shared) << shared.error();
  {
    ScopedEnv env{{{"DOVREL_CONFIG_DIR", ana_.config.string()}}};
    backend::FolderBackend place(store_, "Song");
    ASSERT_TRUE(store::write_turn(ana_.settings, place, true));
  }
  save_set(ben_, {"Bass", "Keys"}, "Keys");
  expect_same_status(ben_, "work waiting on both sides");
  expect_same_status(ana_, "the side that shared");
  // Outside a line there is no status either way.
  ana_.settings.projects["Other"] = {dir_ / "Other", std::nullopt, "main", false, false, {}};
  ana_.as([](records::Settings& s) {
    EXPECT_FALSE(lines::line_status(s, "Other", {}));
    EXPECT_FALSE(lines::line_status(s, "Nowhere", {}));
    return 0;
  });
}

}  // namespace
}  // namespace dovrel::testing
