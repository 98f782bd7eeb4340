#include "daw/logic/plist.h"

#include <gtest/gtest.h>

#include <cmath>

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
