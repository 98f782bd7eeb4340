// The outline reader keeps its buffers from one save to the next; nothing else may carry over.
#include "records/save_outline.h"

#include <gtest/gtest.h>

#include "records/json.h"

namespace dovrel::records {
namespace {

Save plain(std::string id) {
  Save s;
  s.id = std::move(id);
  s.branch = "main";
  s.files = {{"a.wav", std::string(64, 'a'), 1}};
  return s;
}

TEST(SaveOutline, ASaveLeavingFieldsOutDoesntInheritThemFromTheSaveReadBefore) {
  Save full = plain("full");
  full.parent = "p";
  full.set_aside = {"q"};
  full.safety = true;
  full.install = "inst";
  full.merge = Merge{"m", {}, {}};
  full.changes = {"one"};
  full.sets = {{"a.als", SetSummary{}}};
  Save bare = plain("bare");
  SaveOutline outline;
  ASSERT_TRUE(read_save_outline(*to_pretty_json(full), SIZE_MAX, outline));
  ASSERT_TRUE(read_save_outline(*to_pretty_json(bare), SIZE_MAX, outline));
  EXPECT_EQ(save_of_outline(std::move(outline)), [&] {
    Save expected = bare;
    expected.files.clear();
    return expected;
  }());
}

TEST(SaveOutline, CountsEntriesAsTheWholeReaderDoes) {
  Save s = plain("s");
  s.changes = {"a", "b"};  // with the one file: three entries
  std::string bytes = *to_pretty_json(s);
  SaveOutline outline;
  for (std::size_t limit : {2u, 3u}) {
    bool whole = save_from_bytes_within(bytes, limit).ok();
    EXPECT_EQ(read_save_outline(bytes, limit, outline), whole) << limit;
    EXPECT_EQ(whole, limit == 3u) << limit;
  }
}

}  // namespace
}  // namespace dovrel::records
