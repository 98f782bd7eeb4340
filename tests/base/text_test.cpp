// The lower-cased suffix and word tests answer as lower_case itself would, with or without their
// fast path: ASCII ends, non-ASCII ones, a Kelvin sign that lowers to an ASCII letter, bytes that
// aren't UTF-8, and texts shorter than the suffix.
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovrel {
namespace {

TEST(LowerCase, SuffixAndWordTestsAnswerAsTheLowerCasedText) {
  const std::string kelvin = "\xE2\x84\xAA";  // U+212A, lower-cased to "k"
  const std::vector<std::string> texts{"Song.als",
                                       "SONG.ALS",
                                       "Song.AlS",
                                       "Song.als.bak",
                                       "als",
                                       ".als",
                                       "",
                                       "Caf\xC3\xA9.ALS",
                                       "Caf\xC3\xA9",
                                       "Song.\xC3\x81LS",
                                       "\xFF.als",
                                       "Song.al\xFF",
                                       "Thumbs.db",
                                       "THUMBS.DB",
                                       "thumbs.db.x",
                                       "Des" + kelvin + "top.ini",
                                       "DESKTOP.INI",
                                       "Take 1.dovrel-tmp",
                                       "x.DOVREL-TMP",
                                       "Take" + kelvin,
                                       "Bass.ASD",
                                       "Project.LOGICX",
                                       "\xC3\x89T\xC3\x89"};
  const std::vector<std::string> ends{".als", ".asd", ".dovrel-tmp", "k", ".logicx", "\xC3\xA9"};
  const std::vector<std::string> words{"thumbs.db", "desktop.ini", "\xC3\xA9t\xC3\xA9", ""};
  for (const std::string& text : texts) {
    const std::string lowered = lower_case(text);
    for (const std::string& end : ends) {
      EXPECT_EQ(lower_case_ends_with(text, end), lowered.ends_with(end)) << text << " / " << end;
    }
    for (const std::string& word : words) {
      EXPECT_EQ(lower_case_is(text, word), lowered == word) << text << " / " << word;
    }
  }
  EXPECT_TRUE(lower_case_is("Des" + kelvin + "top.ini", "desktop.ini"));
  EXPECT_TRUE(lower_case_ends_with("Take" + kelvin, "k"));
}

}  // namespace
}  // namespace dovrel
