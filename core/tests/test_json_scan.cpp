/*
 * Compares the quick check surely_json with the full nlohmann reader. A true result is a promise
 * that the reader accepts the text, while false only means that the quick check does not vouch for
 * it. The first test walks through a table of valid, undecided and broken texts, and the second
 * moves the critical characters through every offset of the scanned blocks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_scan.h"

using zandrel::surely_json;

namespace {

bool reader_accepts(const std::string& text) { return nlohmann::json::accept(text); }

}  // namespace

TEST(QuickJsonCheck, VouchesOnlyForWhatTheFullReaderAccepts) {
  // Every third level is an object and the others are arrays, so the first three open as {"k":[[
  // and close as ]]}. Closers are inserted at the front because the innermost level has to close
  // first.
  const std::string deep_mixed = [] {
    std::string open, close;
    for (int i = 0; i < 700; ++i) {  // past the levels kept without allocating
      open += i % 3 ? "[" : "{\"k\":";
      close.insert(0, i % 3 ? "]" : "}");
    }
    return open + "1" + close;
  }();
  struct Case { std::string text; bool sure; } cases[] = {
      {"{}", true},
      {" [1, 2] \t\r\n", true},
      {"42", true},
      {"-0", true},
      {"0.5e-7", true},
      {"1E+2", true},
      {"true", true},
      {"null", true},
      {R"("a\"b\\c\/\b\f\n\r\t")", true},
      {R"("\u00e9\uD83D\uDE00")", true},
      {"\"\xc3\xa9 raw UTF-8\"", true},
      {R"({"a":[1,{"b":null}],"c":true,"d":false,"e":""})", true},
      {"{ \"a\" : [ ] , \"b\" : { } }", true},
      {deep_mixed, true},
      {std::string(308, '9'), true},
      {"1e307", true},
      // Valid, but only the full reader can tell whether these fit a double.
      {"1.5e308", false},
      {std::string(309, '1'), false},
      {"0e400", false},
      // Broken.
      {"", false},
      {" ", false},
      {"{", false},
      {"[1,]", false},
      {"{\"a\"}", false},
      {"{\"a\":1,}", false},
      {"{,}", false},
      {"{1:2}", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"-", false},
      {"+1", false},
      {"1e", false},
      {"tru", false},
      {"truex", false},
      {"\"abc", false},
      {R"("a\x")", false},
      {R"("\u12")", false},
      {R"("\ud800")", false},
      {R"("\udc00")", false},
      {R"("\ud800\u0041")", false},
      {"\"a\tb\"", false},
      {"1 2", false},
      {"{}}", false},
      {"[1]]", false},
      {"{\"a\":1]", false},
      {"[1}", false},
      {"\xEF\xBB\xBF{}", false},
      {std::string("1\0 2", 4), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(surely_json(c.text), c.sure) << c.text.substr(0, 80);
    // The reader is asked only where the check said yes. A no proves nothing, as some of the
    // refused numbers are valid JSON.
    if (c.sure) {
      EXPECT_TRUE(reader_accepts(c.text)) << c.text.substr(0, 80);
    }
  }
}

// Strings are scanned sixteen bytes at a time: a quote, an escape or a control character
// counts wherever it falls in such a block, the last block short or not.
TEST(QuickJsonCheck, FindsWhatEndsAStringAtEveryPlaceInABlock) {
  // Up to 39 bytes before the special character put it at every offset of a sixteen-byte block, in
  // the first, second and third block. Up to 19 bytes after it vary how full the last block is.
  for (std::size_t before = 0; before < 40; ++before) {
    for (std::size_t after = 0; after < 20; ++after) {
      const std::string a(before, 'a'), b(after, 'b');
      // A raw newline, the control byte 0x1f, the unknown escape \q and a missing closing quote
      // must each be noticed; an escaped quote must not end the string.
      const std::vector<std::pair<std::string, bool>> texts = {
          {"[\"" + a + "\\\"" + b + "\"]", true},
          {"[\"" + a + "\\u0041" + b + "\"]", true},
          {"[\"" + a + "\"," + "\"" + b + "\"]", true},
          {"[\"" + a + "\n" + b + "\"]", false},
          {"[\"" + a + "\x1f" + b + "\"]", false},
          {"[\"" + a + "\\q" + b + "\"]", false},
          {"[\"" + a + b + "]", false},
      };
      for (const auto& [text, sure] : texts) {
        EXPECT_EQ(surely_json(text), sure) << text;
        // With no numbers near the limits of a double, both checks must agree here on the refusals
        // as well.
        EXPECT_EQ(reader_accepts(text), sure) << text;
      }
    }
  }
}
