/*
 * Checks the XML document, the editable element tree, the escaping of values and the UTF-8 check.
 * A parsed document keeps byte ranges into its source beside the decoded values, so the tests cut
 * the ranges out of the original string and compare both. Trees go the whole way round: parsed,
 * changed by path, written out and parsed again. Refusals are compared by their message, with the
 * position where reading stopped, so a changed wording or column fails here.
 */
#include "xml/xml.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace dovrel::xml {
namespace {

// The result is a view into the text, which has to outlive it. substr takes a length, hence size()
// and not the range's end.
std::string_view slice(std::string_view text, Range r) {
  return text.substr(r.begin, r.size());
}

// Raw ranges cover the markup as written, down to the space in "</C >", while value ranges leave
// out the quotes and content ranges the element's own tags.
TEST(XmlDocument, KeepsTheByteRangeOfEveryNodeAndAttributeValue) {
  const std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE A>\n<A Creator=\"Live\">\n\t<B Value=\"1\" />\n"
      "\t<!-- note -->\n\t<C><D Value='x &amp; y'/></C >\n\t<?pi data?>\n</A>\n";
  auto doc = Document::parse(text);
  ASSERT_TRUE(doc) << doc.error();
  NodeId a = doc->root();
  EXPECT_EQ(doc->name(a), "A");
  EXPECT_EQ(doc->raw(a).substr(0, 3), "<A ");
  EXPECT_TRUE(doc->raw(a).ends_with("</A>"));

  NodeId b = doc->child_element(a, "B");
  EXPECT_EQ(doc->raw(b), "<B Value=\"1\" />");
  EXPECT_EQ(doc->content_range(b).size(), 0u);
  auto value = doc->attribute(b, "Value");
  ASSERT_TRUE(value);
  EXPECT_EQ(slice(text, value->value_range), "1");

  // The line break and tab between B and the comment are no stop on the way: the next sibling is
  // the comment itself.
  NodeId comment = doc->next_sibling(b);
  EXPECT_EQ(doc->kind(comment), NodeKind::Comment);
  EXPECT_EQ(doc->raw(comment), "<!-- note -->");

  NodeId c = doc->next_element_sibling(b);
  EXPECT_EQ(doc->raw(c), "<C><D Value='x &amp; y'/></C >");
  EXPECT_EQ(slice(text, doc->content_range(c)), "<D Value='x &amp; y'/>");
  NodeId d = doc->child_at_path(a, "C/D");
  auto dv = doc->attribute(d, "Value");
  ASSERT_TRUE(dv);
  EXPECT_EQ(dv->value, "x & y");
  EXPECT_EQ(slice(text, dv->value_range), "x &amp; y");
  EXPECT_EQ(doc->parent(d), c);
  // Node ids follow document order, so an element's descendants are one unbroken run after it. D
  // is the last inside C, and the end is one past it.
  EXPECT_EQ(doc->descendants_end(c), d + 1);

  NodeId pi = doc->next_sibling(c);
  EXPECT_EQ(doc->kind(pi), NodeKind::ProcessingInstruction);
  EXPECT_EQ(doc->raw(pi), "<?pi data?>");
  EXPECT_EQ(doc->descendants_end(a), doc->node_count());
}

// Where names repeat, a path takes the first match, so "second" isn't found. An empty value is
// still a value, unlike a missing element, and an empty step or path matches nothing.
TEST(XmlDocument, LooksUpByExactNameAndPath) {
  const std::string text =
      "<R><Name><UserName Value=\"\"/><EffectiveName Value=\"Bass\"/></Name>"
      "<Name><UserName Value=\"second\"/></Name><NameX Value=\"no\"/></R>";
  auto doc = Document::parse(text);
  ASSERT_TRUE(doc) << doc.error();
  NodeId r = doc->root();
  EXPECT_EQ(doc->path_value(r, "Name/UserName"), std::optional<std::string_view>(""));
  EXPECT_EQ(doc->path_value(r, "Name/EffectiveName"), std::optional<std::string_view>("Bass"));
  EXPECT_EQ(doc->child_element(r, "Nam"), kNoNode);
  EXPECT_EQ(doc->path_value(r, "NameX"), std::optional<std::string_view>("no"));
  EXPECT_EQ(doc->child_at_path(r, "Name//UserName"), kNoNode);
  EXPECT_EQ(doc->child_at_path(r, ""), kNoNode);
  EXPECT_FALSE(doc->path_value(r, "Name/Missing"));
}

// The raw tab in B becomes a space, as XML prescribes for attributes. Leading text joins decoded
// text and CDATA up to the first child element, with the CR LF turned into one line feed, so
// "tail" stays out.
TEST(XmlDocument, DecodesValuesAndTextOnlyWhereTheyDiffer) {
  const std::string text =
      "<!DOCTYPE R [<!ENTITY who \"Ana\">]>\r\n"
      "<R A=\"a&#x42;&lt;\" B=\"tab\there\" C=\"&who;\">x &amp; "
      "&who;\r\n<![CDATA[<raw>]]><E/>tail</R>";
  auto doc = Document::parse(text);
  ASSERT_TRUE(doc) << doc.error();
  NodeId r = doc->root();
  auto attrs = doc->attributes(r);
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_EQ(attrs[0].value, "aB<");
  EXPECT_EQ(attrs[1].value, "tab here");
  EXPECT_EQ(attrs[2].value, "Ana");
  EXPECT_EQ(slice(text, attrs[2].value_range), "&who;");
  EXPECT_EQ(doc->leading_text(r), std::optional<std::string>("x & Ana\n<raw>"));
  EXPECT_FALSE(doc->leading_text(doc->child_element(r, "E")));
}

TEST(XmlDocument, RefusesWhatItCannotRead) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns count from 1. The mismatch is reported at the name in the closing tag, column 9, and
  // the entity with markup at its declared value, not where the root uses it.
  const Case cases[] = {
      {"", "no element found at line 1, column 1"},
      {"JUNK\n", "syntax error at line 1, column 1"},
      {"<A><B></A>", "mismatched tag at line 1, column 9"},
      {"<A/><B/>", "junk after document element at line 1, column 5"},
      {"<!DOCTYPE A [<!ENTITY e \"<b/>\">]><A>&e;</A>",
       "entities that hold markup are not supported at line 1, column 25"},
  };
  for (const Case& c : cases) {
    auto doc = Document::parse(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_EQ(doc.error(), c.message) << c.text;
  }
  // The tags are never closed, but the depth limit is reached first and gives the message.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  auto doc = Document::parse(deep);
  ASSERT_FALSE(doc);
  EXPECT_TRUE(doc.error().starts_with("elements nest deeper than 4096 levels")) << doc.error();
}

// Each of the nine further levels repeats the one below ten times, so a9 would unfold to ten
// billion words from a short text.
TEST(XmlDocument, RefusesABillionLaughs) {
  std::string text = "<!DOCTYPE A [<!ENTITY a0 \"lol lol lol lol lol lol lol lol lol lol\">";
  for (int i = 1; i < 10; ++i) {
    text += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) text += "&a" + std::to_string(i - 1) + ";";
    text += "\">";
  }
  text += "]><A>&a9;</A>";
  EXPECT_FALSE(Document::parse(text));
}

// A text of the given size made of one piece repeated inside a root element.
std::string flood(std::string_view head, std::string_view piece, std::size_t size) {
  // The size includes the head and both root tags, and the result stays below it. With no head,
  // size 20 and the piece "<a/>", three pieces fit and the text has 19 bytes.
  std::string text(head);
  text += "<A>";
  while (text.size() + piece.size() + 4 < size) text += piece;
  return text + "</A>";
}

TEST(XmlDocument, RefusesFloodsOfTinyNodesBeforeTheyTakeTwiceTheText) {
  const std::size_t size = 4 * Document::kMinimumMemory;
  const std::string refusal = "too many elements for a set of this size at line 1, column ";
  struct Case {
    const char* what;
    std::string text;
  };
  std::string entities = "<!DOCTYPE A [";
  for (int i = 0; entities.size() < size; ++i)
    entities += "<!ENTITY e" + std::to_string(i) + " \"\">";
  const Case cases[] = {
      {"empty elements", flood("", "<a/>", size)},
      {"comments", flood("", "<!---->", size)},
      {"values that need decoding", flood("", "<a v=\"&#9;\"/>", size)},
      {"entity declarations", entities + "]><A/>"},
  };
  for (const Case& c : cases) {
    auto doc = Document::parse(c.text);
    ASSERT_FALSE(doc) << c.what;
    EXPECT_TRUE(doc.error().starts_with(refusal)) << c.what << ": " << doc.error();
  }
  // Live writes one small element per line; such text reads whatever its size.
  auto doc = Document::parse(flood("", "\n\t\t\t<Manual Value=\"0\" />", size));
  // Each piece here takes 24 bytes for its one element, against 4 for "<a/>", so the same size
  // holds far fewer nodes.
  EXPECT_TRUE(doc) << doc.error();
}

// Setting a value changes the first match, or adds the attribute where the element lacks it. A
// path that leads nowhere changes nothing, and the white space between elements is written back as
// it was.
TEST(XmlTree, ReadsEditsAndWritesAnElement) {
  const std::string text =
      "<Track Id=\"7\">\n\t<Name><EffectiveName Value=\"A &amp; B\" /></Name>\n"
      "\t<Name><EffectiveName Value=\"second\" /></Name>\n\t<Empty></Empty>\n</Track>";
  auto tree = parse_element_tree(text);
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->name, "Track");
  EXPECT_EQ(tree_value(*tree, "Name/EffectiveName"), std::optional<std::string>("A & B"));
  set_tree_value(*tree, "Name/EffectiveName", "Lead \"Vox\" <1>");
  set_tree_value(*tree, "Empty", "added");
  set_tree_value(*tree, "Missing/Step", "nothing");
  auto out = tree_text(*tree);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out,
            "<Track Id=\"7\">\n\t<Name><EffectiveName Value=\"Lead &quot;Vox&quot; &lt;1&gt;\" />"
            "</Name>\n\t<Name><EffectiveName Value=\"second\" /></Name>\n\t"
            "<Empty Value=\"added\" />\n</Track>");
  auto again = parse_element_tree(*out);
  ASSERT_TRUE(again);
  EXPECT_EQ(tree_value(*again, "Name/EffectiveName"),
            std::optional<std::string>("Lead \"Vox\" <1>"));
}

// Setting an attribute again replaces its value. A name with a space or a value that isn't UTF-8
// makes the writing fail.
TEST(XmlTree, KeepsLineBreaksInValuesAndRefusesUnwritableTrees) {
  ElementTree t;
  t.name = "A";
  t.set_attribute("Value", "one\ntwo\tthree");
  t.set_attribute("Value", "line\nbreak");
  ASSERT_EQ(t.attributes.size(), 1u);
  auto out = tree_text(t);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "<A Value=\"line&#10;break\" />");
  EXPECT_EQ(tree_value(*parse_element_tree(*out), ""), std::nullopt);
  EXPECT_EQ(parse_element_tree(*out)->find_attribute("Value")[0], "line\nbreak");

  ElementTree bad;
  bad.name = "A B";
  EXPECT_FALSE(tree_text(bad));
  ElementTree bytes;
  bytes.name = "A";
  bytes.set_attribute("Value", "\xff");
  EXPECT_FALSE(tree_text(bytes));
  EXPECT_FALSE(parse_element_tree("<A><B></A>"));
}

// A value written into a Live set must read back exactly: a raw tab or line feed would come back
// as a space, so a folder name holding one would name a folder that doesn't exist.
TEST(XmlEscaping, LiveValuesReadBackExactly) {
  struct Case {
    // An ampersand is escaped even when it already begins a reference, or "&amp;" would read back
    // as a bare "&". Apostrophes can stay, as the values stand in double quotes.
    std::string text, escaped;
  } cases[] = {
      {"Tom & Jerry <live> \"mix\"", "Tom &amp; Jerry &lt;live&gt; &quot;mix&quot;"},
      {"&amp;", "&amp;amp;"},
      {"Anna's", "Anna's"},
      {"D\u00e9j\u00e0 vu", "D\u00e9j\u00e0 vu"},
      {"/stems/a\tb\nc\rd.wav", "/stems/a&#9;b&#10;c&#13;d.wav"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_xml(c.text), c.escaped) << c.text;
    const std::string text = "<A Value=\"" + escape_xml(c.text) + "\" />";
    auto doc = Document::parse(text);
    ASSERT_TRUE(doc) << c.text;
    EXPECT_EQ(doc->attribute_value(doc->root(), "Value"), std::optional<std::string_view>(c.text));
    ElementTree t;
    t.name = "A";
    t.set_attribute("Value", c.text);
    auto written = tree_text(t);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, "<A Value=\"" + c.escaped + "\" />") << c.text;
  }
}

// The byte count in a message is the length of the sequence that was still good before the fault:
// "\xe2\x86(" breaks after 2. A surrogate's second byte is already wrong, so that gives 1. Text
// that ends inside a character is called incomplete instead.
TEST(Utf8, NamesTheFirstFault) {
  struct Case {
    std::string bytes;
    std::string message;  // empty: valid
  };
  const Case cases[] = {
      {"plain ascii text, long enough for the fast path", ""},
      {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8e\xb5", ""},
      {"abc\xff", "invalid utf-8 sequence of 1 bytes from index 3"},
      {"ab\xc3(", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xe2\x86(", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xf0\x9f\x8e(", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"0123456789\xe2\x86", "incomplete utf-8 byte sequence from index 10"},
      {"\xf0", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const Case& c : cases) {
    Status s = check_utf8(c.bytes);
    if (c.message.empty()) {
      EXPECT_TRUE(s) << c.bytes;
    } else {
      ASSERT_FALSE(s) << c.bytes;
      EXPECT_EQ(s.error(), c.message);
    }
  }
}

}  // namespace
}  // namespace dovrel::xml
