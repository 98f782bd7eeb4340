/*
 * Exercises JSON writing, parsing and record reading end to end, using small local types beside
 * the real FileEntry and Turn records. A type's describe() or enum_names() drives both directions:
 * writers go to pretty text, compact text or a JsonValue, and readers come back from text, bytes
 * or a JsonValue. Failures are compared by exact message, and text failures also by line and
 * column. The tests share no mutable state and can run in any order; sample() and expect_fails()
 * supply the common record and the table loop.
 */
#include "records/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/file_entry.h"
#include "records/turn.h"

namespace dovrel::records {
namespace {

// Covers the field shapes a record can hold: plain string, optional, nested records, map of lists,
// double, and two defaulted fields. The two differ only on writing: an empty install drops its
// key, while an empty list is still written as [].
struct Sample {
  std::string name;
  std::optional<std::string> parent;
  std::vector<FileEntry> files;
  std::map<std::string, std::vector<std::string>> sets;
  double tempo = 0;
  std::string install;
  std::vector<std::string> empty;

  // Memberwise equality lets the round-trip tests compare whole records, so a field added here is
  // compared without further work there.
  bool operator==(const Sample&) const = default;

  // Pairs each key with a member pointer. The order given here is the order of keys in pretty and
  // compact text, so moving a field changes the expected strings below.
  static constexpr auto describe() {
    using R = Sample;
    return record<R>("Sample", field("name", &R::name), field("parent", &R::parent),
                     field("files", &R::files), field("sets", &R::sets), field("tempo", &R::tempo),
                     field("install", &R::install).defaulted().left_out_when_empty(),
                     field("empty", &R::empty).defaulted());
  }
};

// Values must stay in step with enum_names: Both is 2 and its name is at index 2.
enum class Pick { Target, Incoming, Both };
// The unnamed parameter carries no data; its type alone selects this overload for Pick.
constexpr std::array<std::string_view, 3> enum_names(Pick) {
  return {"target", "incoming", "both"};
}

// Leaves parent, sets, install and empty unset, so one record shows how null, {}, a dropped key
// and [] are written. The tempo is a whole number, which must still print as 120.0.
Sample sample() {
  Sample s;
  s.name = "A";
  s.files.push_back({"Samples/Kick.wav", "ab", 3});
  s.tempo = 120;
  return s;
}

TEST(RecordsLayout, PrettyCompactAndValueOfOneRecord) {
  const Sample s = sample();
  // The text writer keeps declared order and ends without a newline. There is no install key,
  // because that field is empty and marked to be left out.
  EXPECT_EQ(*to_pretty_json(s),
            "{\n"
            "  \"name\": \"A\",\n"
            "  \"parent\": null,\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"Samples/Kick.wav\",\n"
            "      \"hash\": \"ab\",\n"
            "      \"size\": 3\n"
            "    }\n"
            "  ],\n"
            "  \"sets\": {},\n"
            "  \"tempo\": 120.0,\n"
            "  \"empty\": []\n"
            "}");
  // Same keys in the same order as the pretty form, with no whitespace at all.
  EXPECT_EQ(*to_compact_json(s),
            "{\"name\":\"A\",\"parent\":null,\"files\":[{\"path\":\"Samples/Kick.wav\",\"hash\":"
            "\"ab\",\"size\":3}],\"sets\":{},\"tempo\":120.0,\"empty\":[]}");
  // Going through a JsonValue loses the declared order: keys come out sorted at each level, so
  // hash precedes path inside the file entry. The printed value also ends with a newline, unlike
  // to_pretty_json.
  EXPECT_EQ(print_json_value(*to_json_value(s)),
            "{\n"
            "  \"empty\": [],\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"hash\": \"ab\",\n"
            "      \"path\": \"Samples/Kick.wav\",\n"
            "      \"size\": 3\n"
            "    }\n"
            "  ],\n"
            "  \"name\": \"A\",\n"
            "  \"parent\": null,\n"
            "  \"sets\": {},\n"
            "  \"tempo\": 120.0\n"
            "}\n");
  // A key left out when empty is written once it holds something, in its declared place.
  Sample t = s;
  t.install = "i1";
  // Searching for the three neighbouring keys as one string proves position as well as presence:
  // install must sit directly between tempo and empty.
  EXPECT_NE(to_compact_json(t)->find("\"tempo\":120.0,\"install\":\"i1\",\"empty\""),
            std::string::npos);
  EXPECT_EQ(print_json_value(JsonValue()), "null\n");
}

TEST(RecordsLayout, ValueLayoutSortsKeysByByte) {
  JsonObject o;
  // Upper case sorts first because B is byte 0x42 and a is 0x61. An order that ignores case would
  // put a in front and change the output.
  o["a"] = JsonValue(1);
  o["B"] = JsonValue(2);
  o["base"] = JsonValue(3);
  o["branch"] = JsonValue(4);
  EXPECT_EQ(*to_compact_json(JsonValue(o)), "{\"B\":2,\"a\":1,\"base\":3,\"branch\":4}");
}

TEST(RecordsLayout, FloatsAreShortestWithFixedRanges) {
  // Fixed notation covers 1e15 and 0.00001, while 1e16 and 1e-6 switch to an exponent, so both
  // sides of each boundary are listed. Whole numbers keep a trailing .0, which marks them as
  // floats. NaN and the infinities have no JSON number form and become null.
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1.0"},
      {120.0, "120.0"},
      {44100.0, "44100.0"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {0.00001, "0.00001"},
      {0.000123, "0.000123"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1.0 / 3, "0.3333333333333333"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [d, text] : cases) {
    EXPECT_EQ(format_float(d), text) << text;
    // NaN and the infinities were written as null, so only finite values are read back as a
    // double.
    if (std::isfinite(d)) {
      auto back = from_json_text<double>(text);
      ASSERT_TRUE(back.ok()) << text;
      // Equality alone would miss a lost sign, since -0.0 == 0.0 is true.
      EXPECT_EQ(std::signbit(*back), std::signbit(d)) << text;
      EXPECT_EQ(*back, d) << text;
    }
  }
}

TEST(RecordsLayout, StringEscapes) {
  EXPECT_EQ(*to_compact_json(std::string("a/é\t\x1f\"\\\x7f\n\r\b\f\x01")),
            "\"a/é\\t\\u001f\\\"\\\\\x7f\\n\\r\\b\\f\\u0001\"");
}

TEST(RecordsRead, RoundTripsOfRecordsAndExtremes) {
  // Fills the fields sample() leaves empty, except the list named empty. A tempo of 0.1 has no
  // exact binary form, so equality after reading needs the written digits to identify the same
  // double.
  Sample s = sample();
  s.parent = "p";
  s.sets["Song.als"] = {"x", "y"};
  s.install = "i";
  s.tempo = 0.1;
  EXPECT_EQ(*from_json_text<Sample>(*to_pretty_json(s)), s);
  EXPECT_EQ(*from_json_bytes<Sample>(*to_compact_json(s)), s);
  EXPECT_EQ(*from_json_value<Sample>(*to_json_value(s)), s);

  // 2^64 - 1 must travel as an integer: a double has 53 bits of precision and would round it to
  // 2^64.
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(*to_compact_json(max), "18446744073709551615");
  EXPECT_EQ(*from_json_text<std::uint64_t>("18446744073709551615"), max);
}

TEST(RecordsRead, NumbersKeepTheirKind) {
  // An integer's kind depends on sign and range. 18446744073709551615 still fits an unsigned
  // 64-bit value, but one more becomes a Float. The smallest signed value stays Int. -0 becomes
  // Float because an integer cannot hold its sign, and 1e-400 underflows to zero without an error.
  auto v = *parse_json(
      "[18446744073709551615, 18446744073709551616, -9223372036854775808, -0, 1e-400, 2]");
  const auto& a = v.as_array();
  EXPECT_EQ(a[0].kind(), JsonValue::Kind::UInt);
  EXPECT_EQ(a[1].kind(), JsonValue::Kind::Float);
  EXPECT_EQ(a[2].kind(), JsonValue::Kind::Int);
  EXPECT_EQ(a[2].as_int(), std::numeric_limits<std::int64_t>::min());
  ASSERT_EQ(a[3].kind(), JsonValue::Kind::Float);
  EXPECT_TRUE(std::signbit(a[3].as_float()));
  EXPECT_EQ(a[4].as_float(), 0.0);
  // Non-negative integers are UInt even when they would fit a signed type, so code that switches
  // on kind cannot expect Int for a small number like 2.
  EXPECT_EQ(a[5].kind(), JsonValue::Kind::UInt);
}

TEST(RecordsRead, ObjectAndArrayForms) {
  // Unknown keys are skipped whatever they hold; members come in any order.
  auto f = from_json_text<FileEntry>(
      R"({"x":{"a":[1,{"b":null}],"c":"\u00e9"},"size":1,"hash":"b","path":"a"})");
  ASSERT_TRUE(f.ok()) << f.error().text();
  EXPECT_EQ(*f, (FileEntry{"a", "b", 1}));
  // The array form assigns by position in declared order: path, hash, size. Whitespace around the
  // document is accepted.
  EXPECT_EQ(*from_json_text<FileEntry>(R"(  ["a","b",1]  )"), (FileEntry{"a", "b", 1}));
  // A trailing field with a default may be missing from the array form.
  auto t = from_json_text<Turn>(R"(["Studio","ana",true,"2024-01-31T15:45:02.123+00:00"])");
  ASSERT_TRUE(t.ok()) << t.error().text();
  EXPECT_EQ(t->install, "");
  EXPECT_TRUE(t->holding);
  // Null for an optional value is none; a defaulted key that is absent takes its default.
  auto s = from_json_text<Sample>(R"({"name":"n","parent":null,"files":[],"sets":{},"tempo":1})");
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_FALSE(s->parent.has_value());
  // A repeated map key keeps the later value.
  auto m = from_json_text<std::map<std::string, int>>(R"({"a":1,"a":2})");
  // Maps differ from records here: a repeated record field is rejected with a duplicate field
  // error.
  EXPECT_EQ(m->at("a"), 2);
}

// One row of a failure table: the document to read and the complete error text, including the
// position when the reader reports one.
struct ReadCase {
  std::string input;
  std::string message;
};

// The reader is a template parameter, so lambdas returning different result types can share this
// loop. The fatal assertion comes before error() is used, and it ends only this function: later
// rows are skipped, but the calling test goes on.
void expect_fails(const std::vector<ReadCase>& cases, auto reader) {
  for (const auto& c : cases) {
    auto r = reader(c.input);
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().text(), c.message) << c.input;
  }
}

TEST(RecordsRead, RecordFailuresWithPositions) {
  // Columns count from 1 and usually name the last byte consumed. A missing field is noticed at
  // the closing brace, hence column 23 for a 23-byte object, and a duplicate at the closing quote
  // of the second key. A wrong scalar is reported at its end, but a wrong sequence just before its
  // bracket: in {"path":[]} the bracket is column 9 and the error says 8.
  expect_fails(
      {
          {R"({"path":"a","hash":"b"})", "missing field `size` at line 1 column 23"},
          {R"({"size":1})", "missing field `path` at line 1 column 10"},
          {R"(["a","b"])",
           "invalid length 2, expected struct FileEntry with 3 elements at line 1 column 9"},
          {R"(["a","b",1,2])", "trailing characters at line 1 column 12"},
          {R"(["a","b",1,])", "trailing comma at line 1 column 12"},
          {"null", "invalid type: null, expected struct FileEntry at line 1 column 4"},
          {R"("x")", "invalid type: string \"x\", expected struct FileEntry at line 1 column 3"},
          {R"({"path":"a","path":"b"})", "duplicate field `path` at line 1 column 18"},
          {R"({"path":"a","hash":"b","size":1} x)", "trailing characters at line 1 column 34"},
          {R"({"path":"a","hash":"b","size":-1})",
           "invalid value: integer `-1`, expected u64 at line 1 column 32"},
          {R"({"path":"a","hash":"b","size":1.5})",
           "invalid type: floating point `1.5`, expected u64 at line 1 column 33"},
          {R"({"path":"a","hash":"b","size":"1"})",
           "invalid type: string \"1\", expected u64 at line 1 column 33"},
          {R"({"path":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
          {R"({"path":[]})", "invalid type: sequence, expected a string at line 1 column 8"},
          {R"({"path":"a","hash":"b","size":1,})", "trailing comma at line 1 column 33"},
          {"{\n  \"path\": 1\n}",
           "invalid type: integer `1`, expected a string at line 2 column 11"},
          {R"({"path":"a","hash":"b","size":1)", "EOF while parsing an object at line 1 column 31"},
      },
      [](const std::string& s) { return from_json_text<FileEntry>(s); });
  // The expected count of 5 includes the defaulted install. Three elements fail because time, the
  // fourth, has no default.
  expect_fails({{R"(["m","u",true])",
                 "invalid length 3, expected struct Turn with 5 elements at line 1 column 14"}},
               [](const std::string& s) { return from_json_text<Turn>(s); });
  // 4294967296 is 2^32, one more than a 32-bit unsigned value can hold. It is a valid integer, so
  // the message says invalid value, not invalid type.
  expect_fails(
      {{R"({"a":4294967296})",
        "invalid value: integer `4294967296`, expected u32 at line 1 column 15"}},
      [](const std::string& s) { return from_json_text<std::map<std::string, std::uint32_t>>(s); });
}

TEST(RecordsRead, SyntaxFailuresWithPositions) {
  expect_fails(
      {
          {"", "EOF while parsing a value at line 1 column 0"},
          {"   ", "EOF while parsing a value at line 1 column 3"},
          {"[1,2", "EOF while parsing a list at line 1 column 4"},
          {"[1,", "EOF while parsing a value at line 1 column 3"},
          {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
          {"\"abc", "EOF while parsing a string at line 1 column 4"},
          {"{\"a\" 1}", "expected `:` at line 1 column 6"},
          {"[1 2]", "expected `,` or `]` at line 1 column 4"},
          {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
          {"nul", "EOF while parsing a value at line 1 column 3"},
          {"nulx", "expected ident at line 1 column 4"},
          {"x", "expected value at line 1 column 1"},
          {"{1:2}", "expected `\"` at line 1 column 2"},
          {"\"\\x\"", "invalid escape at line 1 column 3"},
          {"01", "invalid number at line 1 column 2"},
          {"-", "EOF while parsing a value at line 1 column 1"},
          {"-a", "invalid number at line 1 column 2"},
          {"1.", "EOF while parsing a value at line 1 column 2"},
          {"1.x", "invalid number at line 1 column 3"},
          {"1e", "EOF while parsing a value at line 1 column 2"},
          {"1e400", "number out of range at line 1 column 5"},
          {"\"a\x01\"",
           "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
          {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
          {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
          {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
          {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
          {"\"\\u12zz\"", "invalid escape at line 1 column 6"},
          {"[1,]", "trailing comma at line 1 column 4"},
          {"{\"a\":1,}", "trailing comma at line 1 column 8"},
          {"1 x", "trailing characters at line 1 column 3"},
      },
      [](const std::string& s) { return parse_json(s); });
  // A surrogate pair joins into one code point: 0x10000 + (0x3c << 10) + 0x3b5 = 0x1f3b5, which
  // takes four UTF-8 bytes.
  EXPECT_EQ(parse_json("\"\\ud83c\\udfb5\"")->as_string(), "\xF0\x9F\x8E\xB5");
}

TEST(RecordsRead, NestingLimit) {
  // 127 open levels are accepted and the 128th bracket is refused, so the error column equals the
  // depth reached.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json(ok).ok());
  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse_json(deep).error().text(), "recursion limit exceeded at line 1 column 128");
  // Values skipped under unknown keys take no levels.
  std::string skipped = "{\"x\":" + std::string(500, '[') + std::string(500, ']') +
                        ",\"path\":\"a\",\"hash\":\"b\",\"size\":1}";
  // Depth 500 is far past the limit, yet the read succeeds because x is not a FileEntry field.
  EXPECT_TRUE(from_json_text<FileEntry>(skipped).ok());
}

TEST(RecordsRead, BytesReaderChecksUtf8) {
  // The bad byte is column 2, but the error names column 3, the closing quote.
  EXPECT_EQ(from_json_bytes<std::string>("\"\xff\"").error().text(),
            "invalid unicode code point at line 1 column 3");
  // 0xc0 0xaf is an overlong encoding of a slash, which UTF-8 forbids even though its bits decode
  // to a character.
  EXPECT_EQ(from_json_bytes<std::string>("\"\xc0\xaf\"").error().message,
            "invalid unicode code point");
  EXPECT_EQ(*from_json_bytes<std::string>("\"S\xc3\xb6ng\""), "S\xc3\xb6ng");
  // The text reader is only given UTF-8 and does not look.
  EXPECT_TRUE(from_json_text<std::string>("\"\xff\"").ok());
}

// Strings are scanned several bytes at a time: a stop byte must be found wherever it falls in a
// word, and a byte that is not ASCII must be checked wherever it falls.
TEST(RecordsRead, StringsStopAndCheckAtEveryPlaceInAWord) {
  // The filler always totals 19 bytes, so the byte of interest moves through every offset from 0
  // to 19 and crosses word boundaries.
  for (std::size_t at = 0; at < 20; ++at) {
    const std::string before(at, 'a');
    const std::string after(19 - at, 'b');
    // The opening quote is column 1 and the filler takes the next at columns, so the special byte
    // is column at + 2. With at = 0 that is column 2.
    const std::string column = std::to_string(at + 2);
    EXPECT_EQ(*from_json_bytes<std::string>("\"" + before + "\\\"" + after + "\""),
              before + "\"" + after)
        << at;
    EXPECT_EQ(*from_json_bytes<std::string>("\"" + before + "\"  "), before) << at;
    EXPECT_EQ(from_json_bytes<std::string>("\"" + before + "\x1f" + after + "\"").error().text(),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  column)
        << at;
    // 0xc3 opens a two-byte sequence, but a b or the closing quote follows instead of a
    // continuation byte.
    EXPECT_FALSE(from_json_bytes<std::string>("\"" + before + "\xc3" + after + "\"").ok()) << at;
    EXPECT_EQ(*from_json_bytes<std::string>("\"" + before + "\xc3\xb6" + after + "\""),
              before + "\xc3\xb6" + after)
        << at;
    // A sequence cut short by an escape is ill-formed although the escape decodes well.
    EXPECT_FALSE(from_json_bytes<std::string>("\"" + before + "\xc3\\u00e9\"").ok()) << at;
    EXPECT_EQ(*from_json_bytes<std::string>("\"" + before + "\\u00e9" + after + "\""),
              before + "\xc3\xa9" + after)
        << at;
  }
}

TEST(RecordsRead, FromValueFailuresHaveNoPosition) {
  // Parsing is expected to succeed for each row, so the failure under test comes from the
  // conversion to Turn.
  auto turn_value = [](const std::string& text) {
    return from_json_value<Turn>(*parse_json(text));
  };
  // Too many elements has its own wording here, where the text reader reports trailing characters.
  // The last row shows that a default covers an absent key only: an explicit null for install is
  // still a type error.
  expect_fails(
      {
          {R"(["m","u",true,"t","i","extra"])",
           "invalid length 6, expected fewer elements in array"},
          {R"(["m","u",true])", "invalid length 3, expected struct Turn with 5 elements"},
          {R"({"machine":"m","user":"u","time":"t"})", "missing field `holding`"},
          {"null", "invalid type: null, expected struct Turn"},
          {R"({"machine":"m","user":"u","holding":1,"time":"t"})",
           "invalid type: integer `1`, expected a boolean"},
          {R"({"machine":"m","user":"u","holding":true,"time":"t","install":null})",
           "invalid type: null, expected a string"},
      },
      turn_value);
  EXPECT_TRUE(turn_value(R"({"machine":"m","user":"u","holding":true,"time":"t"})").ok());
}

TEST(RecordsRead, EnumerationsFromTextAndValue) {
  // A variant is read either from its name as a string or from a map with that name as its single
  // key and null as the value; writing uses the string form.
  EXPECT_EQ(*from_json_text<Pick>("\"both\""), Pick::Both);
  EXPECT_EQ(*from_json_text<Pick>("{\"target\":null}"), Pick::Target);
  EXPECT_EQ(*to_compact_json(Pick::Incoming), "\"incoming\"");
  auto pick_value = [](const std::string& text) {
    return from_json_value<Pick>(*parse_json(text));
  };
  EXPECT_EQ(*pick_value(R"({"target":null})"), Pick::Target);
  expect_fails(
      {
          {"\"Target\"", "unknown variant `Target`, expected one of `target`, `incoming`, `both`"},
          {R"({"target":null,"both":null})", "invalid value: map, expected map with a single key"},
          {R"({"target":1})", "invalid type: integer `1`, expected unit"},
          {"3", "invalid type: integer `3`, expected string or map"},
      },
      pick_value);
  // The text reader gives the same message and adds the position of the closing quote, column 8.
  EXPECT_EQ(
      from_json_text<Pick>("\"Target\"").error().text(),
      "unknown variant `Target`, expected one of `target`, `incoming`, `both` at line 1 column 8");
}

TEST(RecordsRead, OptionalRecordAtTheTop) {
  // Once the input starts with n, the optional reader commits to null. A misspelt or truncated
  // null is therefore a syntax error, not a type mismatch against FileEntry.
  EXPECT_FALSE(from_json_text<std::optional<FileEntry>>(" null ")->has_value());
  EXPECT_EQ(from_json_text<std::optional<FileEntry>>("nulx").error().message, "expected ident");
  EXPECT_EQ(from_json_text<std::optional<FileEntry>>("nu").error().message,
            "EOF while parsing a value");
}

TEST(RecordsWrite, PathsMustBeUtf8) {
  // A local type is enough to be written, since its layout comes from the static describe() alone.
  struct P {
    std::filesystem::path path;
    static constexpr auto describe() { return record<P>("P", field("path", &P::path)); }
  };
  EXPECT_EQ(*to_compact_json(P{"a/b.als"}), "{\"path\":\"a/b.als\"}");
  // The string is passed as raw bytes, and 0xff cannot occur in UTF-8. Writing therefore can fail,
  // and the result must be checked before use when a path comes from the file system.
  EXPECT_EQ(to_compact_json(P{std::string("a\xff")}).error().message,
            "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace dovrel::records
