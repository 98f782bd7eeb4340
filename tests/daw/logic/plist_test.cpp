#include "daw/logic/plist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/files.h"

namespace dovrel::daw::logic {
namespace {

std::string xml_plist(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
         std::string(body) + "</dict></plist>";
}

// {big: 2^63, n: -5, r: 1.5, s: "120", u: 2^64 - 1}, as a binary property list.
const std::string kBinary(
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd5\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x53\x62\x69\x67"
    "\x51\x6e\x51\x72\x51\x73\x51\x75\x14\x00\x00\x00\x00\x00\x00\x00\x00\x80\x00\x00\x00\x00\x00"
    "\x00\x00\x13\xff\xff\xff\xff\xff\xff\xff\xfb\x23\x3f\xf8\x00\x00\x00\x00\x00\x00\x53\x31\x32"
    "\x30\x14\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff\x08\x13\x17\x19\x1b"
    "\x1d\x1f\x30\x39\x42\x46\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x0b\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x57",
    130);

TEST(Plist, NumbersFitSignedOrUnsigned64BitAndNumericStringsAreNoNumbers) {
  const std::string xml = xml_plist(
      "<key>n</key><integer>-5</integer><key>u</key><integer>18446744073709551615</integer>"
      "<key>big</key><integer>9223372036854775808</integer><key>r</key><real>1.5</real>"
      "<key>s</key><string>120</string><key>t</key><true/>");
  for (const std::string& bytes : {xml, kBinary}) {
    auto p = read_plist(bytes);
    ASSERT_TRUE(p) << bytes.substr(0, 8);
    struct Case {
      const char* key;
      std::optional<double> number;
    };
    const Case cases[] = {
        {"n", -5.0}, {"u", 18446744073709551615.0}, {"big", 9223372036854775808.0},
        {"r", 1.5},  {"s", std::nullopt},           {"missing", std::nullopt}};
    for (const auto& c : cases) {
      const PlistValue* v = p->find(c.key);
      EXPECT_EQ(v ? v->as_number() : std::nullopt, c.number) << c.key;
    }
    ASSERT_TRUE(p->find("s") && p->find("s")->as_string());
    EXPECT_EQ(*p->find("s")->as_string(), "120");
  }
}

TEST(Plist, KeysWithZeroBytesAndExactReals) {
  auto pi = read_plist(xml_plist("<key>pi</key><real>3.141592653589793</real>"));
  ASSERT_TRUE(pi);
  EXPECT_EQ(pi->find("pi")->as_number(), 3.141592653589793);
  // A key with a zero byte inside is refused or cut there, never the end of the program.
  auto zero = read_plist(xml_plist("<key>a&#0;b</key><integer>1</integer>"));
  if (zero) {
    EXPECT_EQ(zero->keys, std::vector<std::string>{"a"});
  }
}

TEST(Plist, DamagedInputIsNoPlist) {
  const std::string good = xml_plist("<key>a</key><string>b</string>");
  const std::string cases[] = {"",
                               "garbage",
                               good.substr(0, good.size() / 2),
                               kBinary.substr(0, 60),
                               kBinary.substr(0, 8),
                               "bplist00" + std::string(200, '\xff')};
  for (const auto& bytes : cases) EXPECT_FALSE(read_plist(bytes)) << bytes.size();
}

TEST(Plist, DeepNestingIsCutOffNotFollowed) {
  std::string body;
  for (int i = 0; i < 5000; ++i) body += "<array>";
  for (int i = 0; i < 5000; ++i) body += "</array>";
  auto p = read_plist(xml_plist("<key>deep</key>" + body));
  if (!p) return;  // the parser may refuse it; it must only not crash
  const PlistValue* v = p->find("deep");
  int depth = 0;
  while (v && v->kind == PlistValue::Kind::Array && !v->items.empty()) {
    v = &v->items.front();
    ++depth;
  }
  EXPECT_LT(depth, 100);
}

// A binary list of the objects given, each as its marker and content bytes with references one
// byte wide; the first object is the top.
std::string binary_plist(const std::vector<std::string>& objects) {
  std::string out = "bplist00";
  std::vector<std::size_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  const std::size_t table = out.size();
  for (std::size_t at : offsets) out += {char(at >> 8), char(at & 0xFF)};
  out += std::string(6, '\0') + "\x02\x01";
  auto be64 = [&](std::uint64_t v) {
    for (int i = 7; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xFF));
  };
  be64(objects.size());
  be64(0);
  be64(table);
  return out;
}

// An array of `refs` references to object `to`.
std::string array_of(std::size_t refs, std::uint8_t to) {
  std::string o(1, char(0xA0 | refs));
  if (refs >= 15) o = std::string("\xAF\x10", 2) + char(refs);
  return o + std::string(refs, char(to));
}

// `levels` arrays each holding the next one `refs` times, around a string.
std::string chain(int levels, std::size_t refs) {
  std::vector<std::string> objects;
  for (int i = 0; i < levels; ++i) objects.push_back(array_of(refs, std::uint8_t(i + 1)));
  objects.push_back("\x5A" + std::string(10, 'x'));
  return binary_plist(objects);
}

// `open` is the start tag of each level.
std::string nested_xml(int levels, const std::string& open = "<array>") {
  std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < levels; ++i) text += open;
  text += "<string>in</string><array/><dict/>";
  for (int i = 0; i < levels; ++i) text += "</array>";
  return text + "</plist>";
}

// Lists made to exhaust the reader, built small, are refused before the library parses them; the
// same kinds of list within the limits read.
// A byte order mark is skipped before the list is told XML: alone, it is no list at all.
TEST(Plist, AByteOrderMarkAloneIsNoList) {
  for (std::string bytes : {std::string("\xEF\xBB\xBF"), std::string("\xEF\xBB\xBF \n")}) {
    auto held = std::make_unique<char[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), held.get());
    EXPECT_FALSE(read_plist(std::string_view(held.get(), bytes.size())));
  }
}

TEST(Plist, ListsThatWouldExhaustTheReaderAreRefusedUnparsed) {
  const std::string deep = "nests deeper than 64 levels";
  const std::string big = "expands to more than any project holds";
  struct Case {
    const char* what;
    std::string bytes;
    std::string refusal;  // "" when it reads
  };
  const std::vector<Case> cases = {
      {"XML 64 deep", nested_xml(64), ""},
      {"XML 65 deep", nested_xml(65), deep},
      {"XML 100,000 deep", nested_xml(100000), deep},
      // A ">" inside a quoted attribute value ends no tag, so these tags are no empty ones.
      {"XML 100,000 deep behind attributes that hold \"/>\"",
       nested_xml(100000, "<array a=\"/>\">"), deep},
      {"and in single quotes", nested_xml(100000, "<dict a='/>'>"), deep},
      {"XML 64 deep behind such attributes", nested_xml(64, "<array a=\"/>\">"), ""},
      {"XML with a million and more elements",
       "<plist><array>" +
           [] {
             std::string many;
             for (int i = 0; i < (1 << 20); ++i) many += "<true/>";
             return many;
           }() +
           "</array></plist>",
       big},
      {"binary 64 deep", chain(64, 1), ""},
      {"binary 65 deep", chain(65, 1), deep},
      {"binary references expanding 16-fold eight times", chain(8, 16), big},
      {"binary references expanding 16-fold four times", chain(4, 16), ""},
      {"binary array holding itself", binary_plist({array_of(1, 0)}), deep},
  };
  for (const Case& c : cases) {
    auto read = read_checked_plist(c.bytes);
    if (c.refusal.empty()) {
      ASSERT_TRUE(read) << c.what << ": " << read.error();
      EXPECT_TRUE(*read) << c.what;
      EXPECT_EQ(read_plist(c.bytes).has_value(), true) << c.what;
    } else {
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error(), c.refusal) << c.what;
      EXPECT_FALSE(read_plist(c.bytes)) << c.what;
    }
  }
  // Only the forms Logic writes reach the library, which reads others nested without limit.
  EXPECT_FALSE(read_plist(std::string(100000, '[') + std::string(100000, ']')));
  EXPECT_FALSE(read_plist(std::string(100000, '(') + std::string(100000, ')')));
}

TEST(Plist, ReadsTheBinaryListsOfALogicPackage) {
  auto meta = read_plist_file(std::string(DOVREL_CORPUS_DIR) +
                              "/logic/LogicProFormatWriter/F1_tempo.logicx/Alternatives/000/"
                              "MetaData.plist");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->kind, PlistValue::Kind::Dict);
  EXPECT_EQ(meta->find("BeatsPerMinute")->as_number(), 137.5);
  EXPECT_EQ(*meta->find("SongKey")->as_string(), "C");
  EXPECT_FALSE(read_plist_file("/nonexistent/MetaData.plist"));
}

}  // namespace
}  // namespace dovrel::daw::logic
