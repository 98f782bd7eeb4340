// Shared checks of the record tests: the three layouts of one record, and tables of reads that
// must fail with an exact message.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/json.h"

namespace dovrel::records::testing {

// Pretty and compact layouts as written; the value layout as the command line prints it.
template <class T>
void expect_layouts(const T& v, const std::string& pretty, const std::string& compact,
                    const std::string& value) {
  EXPECT_EQ(*to_pretty_json(v), pretty);
  EXPECT_EQ(*to_compact_json(v), compact);
  EXPECT_EQ(print_json_value(*to_json_value(v)), value);
}

struct Failure {
  std::string input;
  std::string message;  // the JsonError text, position included
};

// Every input fails to read as T from text, and from bytes with the same message.
template <class T>
void expect_read_failures(const std::vector<Failure>& cases) {
  for (const auto& c : cases) {
    auto text = from_json_text<T>(c.input);
    ASSERT_FALSE(text.ok()) << c.input;
    EXPECT_EQ(text.error().text(), c.message) << c.input;
    auto bytes = from_json_bytes<T>(c.input);
    ASSERT_FALSE(bytes.ok()) << c.input;
    EXPECT_EQ(bytes.error().text(), c.message) << c.input;
  }
}

// Every input, parsed first, fails to read as T from the value with the given message (no
// position).
template <class T>
void expect_value_failures(const std::vector<Failure>& cases) {
  for (const auto& c : cases) {
    auto parsed = parse_json(c.input);
    ASSERT_TRUE(parsed.ok()) << c.input;
    auto r = from_json_value<T>(*parsed);
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().text(), c.message) << c.input;
  }
}

}  // namespace dovrel::records::testing
