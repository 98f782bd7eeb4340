/*
 * Pins down the form of the ids made here, and which names and paths are accepted. The save id
 * tests put a fixed time in place of the clock through platform::ScopedClock, so the stamp and
 * slug can be compared exactly while the random tail is checked only for length and alphabet. The
 * random tests rely on distinct 64-bit draws, within one thread and across two. The slug, name and
 * path rules are tables of UTF-8 input and expected answer, and the failing input is printed with
 * each mismatch.
 */
#include "ids/ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "platform/platform.h"

namespace dovrel::ids {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// True for empty text as well, so callers check the length separately.
bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// 31 January 2024, 15:45:02 UTC plus extra.
system_clock::time_point january_31(system_clock::duration extra) {
  return sys_days{year{2024} / 1 / 31} + 15h + 45min + 2s + extra;
}

TEST(IdsSaveId, StampSlugAndRandomPart) {
  platform::ScopedClock clock([] { return january_31(123900us); });
  std::string id = new_save_id("Studio PC");
  // 18 for the stamp, 9 for "Studio-PC", 8 random hex digits and two hyphens make 37. The assert
  // stops the test here, since substr(29) throws on an id shorter than that.
  ASSERT_EQ(id.size(), 18 + 1 + 9 + 1 + 8) << id;
  EXPECT_EQ(id.substr(0, 29), "20240131T154502123-Studio-PC-") << "milliseconds are cut";
  EXPECT_TRUE(is_lower_hex(id.substr(29)));
}

TEST(IdsSaveId, PunctuationNameLeavesTwoHyphens) {
  // Rounding 999.999 ms up would carry into 15:45:03.000; cutting keeps 02.999.
  platform::ScopedClock clock([] { return january_31(999999us); });
  std::string id = new_save_id("?!");
  // The slug of "?!" is empty but both separators stay: 18 + 1 + 0 + 1 = 20 characters before the
  // random part.
  EXPECT_EQ(id.substr(0, 20), "20240131T154502999--");
  EXPECT_EQ(id.size(), 28u);
}

TEST(IdsSaveId, SameMillisecondDiffersOnlyInRandomPartAndLaterSortsAfter) {
  auto at = january_31(5ms);
  // Captures by reference, so assigning to at below moves the clock.
  platform::ScopedClock clock([&] { return at; });
  std::string a = new_save_id("Mac");
  std::string b = new_save_id("Mac");
  // 23 covers the stamp, "Mac" and both hyphens, leaving just the 8 random digits to differ.
  EXPECT_EQ(a.substr(0, 23), b.substr(0, 23));
  EXPECT_NE(a, b);
  // Days, months and years roll over too: the later id must still sort after.
  for (system_clock::time_point later :
       {at + 1s, at + 10h, system_clock::time_point(sys_days{year{2024} / 2 / 1})}) {
    // The three times were worked out from the first value of at before the loop began. Ten hours
    // on is 01:45:02 on 1 February, so the time digits fall while the date digits rise.
    at = later;
    EXPECT_LT(a, new_save_id("Mac"));
  }
}

TEST(IdsRandom, IdsAndDrawsDiffer) {
  std::string id = new_id();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_TRUE(is_lower_hex(id));
  EXPECT_NE(new_id(), new_id());

  std::set<std::uint64_t> draws;
  for (int i = 0; i < 2000; ++i) draws.insert(random_u64());
  EXPECT_EQ(draws.size(), 2000u);
}

TEST(IdsRandom, ThreadsHaveTheirOwnStreams) {
  std::vector<std::uint64_t> here, there;
  for (int i = 0; i < 64; ++i) here.push_back(random_u64());
  // The join must come before there is read below. A thread starting from the same state as this
  // one would repeat its values, leaving 64 in the set instead of 128.
  std::thread([&] {
    for (int i = 0; i < 64; ++i) there.push_back(random_u64());
  }).join();
  std::set<std::uint64_t> all(here.begin(), here.end());
  all.insert(there.begin(), there.end());
  EXPECT_EQ(all.size(), 128u);
}

TEST(IdsSlug, Cases) {
  struct Case {
    std::string_view name, slug;
  };
  // Literals are split after some \x escapes because a following b or c would be read as another
  // hex digit. Hyphens are trimmed at the ends but not merged inside: " (" gives two, and the
  // closing bracket gives none.
  for (auto c : {
           Case{"Studio PC", "Studio-PC"}, Case{"Ana's MacBook Pro (2)", "Ana-s-MacBook-Pro--2"},
           Case{"J\xC3\xB6rg's Mac", "J\xC3\xB6rg-s-Mac"}, Case{"..!?", ""}, Case{"", ""},
           Case{"my_box.local", "my-box-local"},
           Case{"\xC3\x96l \xC3\xA9t\xC3\xA9", "\xC3\x96l-\xC3\xA9t\xC3\xA9"},  // Öl été
           Case{"PC \xD9\xA3\xD9\xA4", "PC-\xD9\xA3\xD9\xA4"},                  // Arabic digits
           Case{"\xE0\xA4\xB0\xE0\xA5\xA8", "\xE0\xA4\xB0\xE0\xA5\xA8"},        // Devanagari
           Case{"Mix \xE2\x85\xAB \xC2\xBD", "Mix-\xE2\x85\xAB-\xC2\xBD"},      // Ⅻ and ½
           Case{"a\xF0\x9F\x8E\xB9"
                "b",
                "a-b"},  // one emoji, one -
           Case{"a\tb\x7F"
                "c",
                "a-b-c"},
           Case{"a\xFF"
                "b",
                "a-b"},  // not UTF-8
       }) {
    EXPECT_EQ(slug(c.name), c.slug) << c.name;
  }
}

TEST(IdsNames, PlainNames) {
  std::string e_acute = "\xC3\xA9";
  std::string two_hundred_scalars;
  for (int i = 0; i < 200; ++i) two_hundred_scalars += e_acute;
  struct Case {
    // Owns its text, since some cases are built from temporaries that a view could outlive.
    std::string name;
    bool plain;
  };
  for (const auto& c : {
           Case{"", false},
           Case{std::string(201, 'a'), false},
           Case{std::string(200, 'a'), true},
           Case{two_hundred_scalars, true},  // 400 bytes, counted as characters
           Case{two_hundred_scalars + "a", false},
           Case{".hidden", false},
           Case{"Demo.", false},
           Case{"A/B", false},
           Case{"A\\B", false},
           Case{"10:30", false},
           Case{"a*", false},
           Case{"a?", false},
           Case{"<a>", false},
           Case{"a|b", false},
           Case{"say \"hi\"", false},
           Case{"tab\there", false},
           Case{"nel\xC2\x85", false},  // U+0085, a C1 control
           Case{"del\x7F", false},
           Case{"nbsp\xC2\xA0ok", true},  // U+00A0 is past the controls
           Case{"  Song  ", true},
           Case{"S\xC3\xB6ng", true},
           Case{"v1.2 final", true},
           Case{"bad\xFF", false},
       }) {
    EXPECT_EQ(is_plain_name(c.name), c.plain) << c.name;
  }
}

TEST(IdsNames, SafeRelativePaths) {
  struct Case {
    std::string_view path;
    bool safe;
  };
  // Dots are refused only when "." or ".." is a whole segment, so "..." and "b..c" pass. A leading
  // dot is fine here, though is_plain_name refuses ".hidden".
  for (auto c : {
           Case{"", false},
           Case{"/a.wav", false},
           Case{"a/", false},
           Case{"a//b", false},
           Case{"./a", false},
           Case{"a/.", false},
           Case{"a/../b", false},
           Case{"..", false},
           Case{"C:/x", false},
           Case{"Samples\\Kick.wav", false},
           Case{"a\nb", false},
           Case{"a\xC2\x9F"
                "b",
                false},
           Case{"Samples/Kick.wav", true},
           Case{".../x", true},
           Case{"a/.hidden/b..c", true},
           Case{"Samples/Kick \xC3\xB6.wav", true},
       }) {
    EXPECT_EQ(is_safe_relative_path(c.path), c.safe) << c.path;
  }
}

}  // namespace
}  // namespace dovrel::ids
