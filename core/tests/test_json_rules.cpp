/*
 * Pins down what parse_json_value accepts and how it words its refusals. A text must hold exactly
 * one JSON value with nothing but white space around it, and nesting is limited. Success gives a
 * parsed value, compared through its compact dump, and failure gives an error text.
 */
#include <gtest/gtest.h>

#include <string>

#include "json_rules.h"

using zandrel::parse_json_value;

TEST(JsonRules, AcceptsOneValueWithWhiteSpaceAround) {
  // For a repeated key the last value wins, so "a" ends up as 3, and the dump lists keys in sorted
  // order.
  struct Case { std::string text; std::string compact; } cases[] = {
      {" 7 ", "7"},
      {"\t\r\n{\"b\":1,\"a\":2,\"a\":3}\n", R"({"a":3,"b":1})"},
      {R"(["[{", "\"]}"])", R"(["[{","\"]}"])"},
  };
  for (const auto& c : cases) {
    auto value = parse_json_value(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error();
    EXPECT_EQ(value->dump(), c.compact);
  }
}

TEST(JsonRules, RefusesTrailingTextAndBadJsonWithTheReadersMessage) {
  for (std::string text : {"1 2", "{\"a\":1}x", "", "{,}", "[1,]"}) {
    auto value = parse_json_value(text);
    ASSERT_FALSE(value) << text;
    EXPECT_NE(value.error().find("parse_error"), std::string::npos) << value.error();
  }
}

TEST(JsonRules, RefusesANulByteThatTheReaderWouldTakeForTheEnd) {
  using namespace std::string_literals;
  struct Case { std::string text; std::string error; } cases[] = {
      {"1\0junk"s, "syntax error at line 1, column 2: a NUL byte is not JSON"},
      {"{\"a\":1}\0"s, "syntax error at line 1, column 8: a NUL byte is not JSON"},
      {"[1,\n2]\n\0{"s, "syntax error at line 3, column 1: a NUL byte is not JSON"},
  };
  for (const auto& c : cases) {
    auto value = parse_json_value(c.text);
    ASSERT_FALSE(value) << c.error;
    EXPECT_EQ(value.error(), c.error);
  }
}

TEST(JsonRules, NestsAtMostTheGivenDepth) {
  // Without a second argument 127 levels pass and 128 fail; passing 128 as the limit admits that
  // same text.
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(parse_json_value(nested(127)));
  EXPECT_FALSE(parse_json_value(nested(128)));
  EXPECT_TRUE(parse_json_value(nested(128), 128));
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_json_value("[\"" + std::string(500, '[') + "\"]"));
  // A hostile depth is refused without building a tree.
  EXPECT_FALSE(parse_json_value(std::string(1'000'000, '[')));
}
