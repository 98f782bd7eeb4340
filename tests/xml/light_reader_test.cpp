// The light pass against expat, the reference: it reads what Live writes to exactly expat's
// document, and hands back everything else, above all every text that expat refuses.
#include <gtest/gtest.h>

#include <string>

#include "support/same_document.h"
#include "xml/xml.h"

namespace dovrel::xml {
namespace {

TEST(LightReader, ReadsWhatLiveWritesToTheSameDocumentAsExpat) {
  const std::string cases[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton Creator=\"Live 12\">\n"
      "\t<LiveSet>\n\t\t<Tempo Value=\"120\" />\n\t</LiveSet>\n</Ableton>\n",
      "<?xml version=\"1.0\"?><A/>",
      "<A/>",
      // Either quote, the other one inside, spaces around "=", a closing tag with space.
      "<A x='say \"hi\"' y = \"it's\"\n\tz=\"\"></A \n>",
      // References and white space that values decode, beside values that need nothing.
      "<A a=\"a&#x42;&#67;&lt;&gt;&amp;&apos;&quot;\" b=\"tab\there\" c=\"cr\r\nlf\rx\ny\" "
      "d=\"plain\"/>",
      "<A><B v=\"&#10;&#9;&#13;\"/><C v=\"&#x1F3B9; &#233;\"/></A>",
      // Comments, instructions and CDATA inside and around the root, text with references.
      "<!-- before --><?pi before?>\n<A>x &amp; &#65; &#x10FFFF; > ]] ]><!-- - in - it -->"
      "<![CDATA[<not a tag> & ]] ]>]]><?target data ? > here?><?bare?></A><!----><?after?>\n",
      // Text beyond ASCII, and U+FFFD beside U+FFFE's lead byte in other forms.
      "<A name=\"Bässe \xEF\xBF\xBD\">\xE2\x80\x94 \xEF\xBC\xA1</A>",
      // Names with every ASCII name character.
      "<_a:b-c.9 x_:-.1=\"1\"><Z/></_a:b-c.9>",
  };
  for (const std::string& text : cases) {
    auto light = Document::parse_light(text);
    auto reference = Document::parse(text);
    ASSERT_TRUE(reference) << reference.error() << "\n" << text;
    ASSERT_TRUE(light) << text;
    EXPECT_EQ(testing::document_difference(*light, *reference), "") << text;
  }
}

TEST(LightReader, HandsBackWhatExpatReadsButItDoesNot) {
  const std::string cases[] = {
      "<!DOCTYPE A><A/>",
      "<!DOCTYPE A [<!ENTITY who \"Ana\">]><A v=\"&who;\"/>",
      "\xEF\xBB\xBF<A/>",
      "<?xml version='1.0'?><A/>",
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><A/>",
      "<?xml-stylesheet href=\"x\"?><A/>",
      "<Bässe/>",
      "<A B\xC3\xA4=\"1\"/>",
  };
  for (const std::string& text : cases) {
    EXPECT_TRUE(Document::parse(text)) << text;
    EXPECT_FALSE(Document::parse_light(text)) << text;
  }
}

TEST(LightReader, ReadsNothingThatExpatRefuses) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  for (int i = 0; i < 5000; ++i) deep += "</a>";
  std::string flood = "<A>";
  while (flood.size() < 4 * Document::kMinimumMemory) flood += "<a/>";
  flood += "</A>";
  const std::string cases[] = {
      "",
      " \n",
      "<?xml version=\"1.0\"?>",
      "JUNK",
      "<A>",
      "<A></B>",
      "<A><B></A></B>",
      "<A/><B/>",
      "<A/>junk",
      "x<A/>",
      "<A x=\"1\" x=\"2\"/>",
      "<A x=\"1\"y=\"2\"/>",
      "<A x=1/>",
      "<A x=\"1/>",
      "<A x=\"a<b\"/>",
      "<A x/>",
      "<A/ >",
      "<1A/>",
      "<A>&nbsp;</A>",
      "<A>&amp</A>",
      "<A>& </A>",
      "<A x=\"&bogus;\"/>",
      "<A>&#0;</A>",
      "<A>&#x1;</A>",
      "<A>&#xD800;</A>",
      "<A>&#x110000;</A>",
      "<A>&#xFFFE;</A>",
      "<A>&#;</A>",
      "<A>&#x;</A>",
      "<A>&#12a;</A>",
      "<A>]]></A>",
      "<A><!-- a -- b --></A>",
      "<A><!-- a ---></A>",
      "<A><!-- open</A>",
      "<A><![CDATA[ open</A>",
      "<A><!ELEMENT A></A>",
      "<A><?xml version=\"1.0\"?></A>",
      "<A><?XmL x?></A>",
      "<A><?pi</A>",
      "<A><?pi?x></A>",
      "<A><?></A>",
      std::string("<A>\x01</A>"),
      std::string("<A x=\"\x1f\"/>"),
      std::string("<A>\0</A>", 8),
      "<A>\xEF\xBF\xBE</A>",
      "<A x=\"\xEF\xBF\xBF\"/>",
      "<A><!--\xEF\xBF\xBE--></A>",
      deep,
      flood,
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(Document::parse(text)) << text.substr(0, 80);
    EXPECT_FALSE(Document::parse_light(text)) << text.substr(0, 80);
  }
}

}  // namespace
}  // namespace dovrel::xml
